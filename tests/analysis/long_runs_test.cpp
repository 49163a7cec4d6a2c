// What long analyses share: a known background subtracted from every limit
// of a curve and of toys (each limit the bits of the single limit with that
// background), the one check of a toy background model's expected count,
// and progress and cancellation (a stop from another thread ends a toy
// study with ul::Cancelled and writes no shard).
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "analysis/exclusion.hpp"
#include "analysis/request.hpp"
#include "analysis/toy_study.hpp"
#include "analysis/toys.hpp"
#include "scratch_dir.hpp"
#include "upperlim/upperlim.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ul::analysis;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

const LimitEngine& known_engine() {
  static const LimitEngine engine(LimitSettings{0.9, 1, UL_DATA_DIR, 2.5});
  return engine;
}

// A known background piling up at the low end of the observed variable.
const SignalShape& falling() {
  static const SignalShape s = TabulatedSpectrum({0.0, 1.0}, {2.0, 0.1});
  return s;
}

// ---------------------------------------------------------------------------
// Known background.

TEST(KnownBackground, EveryLimitOfACurveIsTheSingleLimitWithThatBackground) {
  const ToyEvents events = toy_values(draw_toy_uniforms(9.0, 6, 41, 1), BackgroundShape::histogram({0.0, 1.0}, {1.0}));
  const ul::Tables tables = ul::Tables::load(UL_DATA_DIR);
  const SignalShape flat = TabulatedCdf({0.0, 1.0}, {0.0, 1.0});
  const SignalShape rising = TabulatedSpectrum({0.0, 1.0}, {0.5, 1.5});
  for (std::size_t t = 0; t < events.size(); ++t) {
    const std::vector<double> x(events.toy(t).begin(), events.toy(t).end());
    const std::vector<std::size_t> one = {0, x.size()};
    const std::vector<double> known = grouped_fractions(falling(), x, one);
    const std::vector<std::vector<double>> signal = {grouped_fractions(flat, x, one),
                                                     grouped_fractions(rising, x, one)};
    const std::vector<std::span<const double>> lists(signal.begin(), signal.end());
    const std::vector<std::span<const double>> known_lists(2, known);
    for (int threads : {1, 2}) {
      const auto curve = compute_limits(known_engine(), lists, threads, {}, known_lists);
      for (std::size_t h = 0; h < 2; ++h) {
        const ul::Result one_limit = ul::upper_limit(signal[h], 2.5, known, ul::Options{}, tables);
        EXPECT_EQ(bits(curve[h].limit), bits(one_limit.limit)) << t << " " << h;
        EXPECT_EQ(curve[h].status, one_limit.status);
        EXPECT_EQ(curve[h].mub, 2.5);
      }
    }
    // Without the subtraction the limits differ: the background was used.
    const auto plain = compute_limits(LimitEngine(LimitSettings{0.9, 1, UL_DATA_DIR}), lists, 1);
    if (!x.empty()) {
      EXPECT_NE(plain[0].limit, compute_limits(known_engine(), lists, 1, {}, known_lists)[0].limit);
    }
  }
}

TEST(KnownBackground, ToysSubtractItAsTheSingleLimitDoes) {
  ToyStudy s;
  s.settings = known_engine().settings();
  s.toys = 40;
  s.seed = 5;
  s.background = 6.0;
  s.shape = "uniform";
  s.tables = tables_fingerprint(s.settings);
  s.known_background = "spectrum:falling";
  const BackgroundShape uniform = BackgroundShape::histogram({0.0, 1.0}, {1.0});
  const auto part = toy_limits(known_engine(), uniform, s, {0, 40}, 2, {}, &falling());
  const ToyEvents toys = toy_values(draw_toy_uniforms(6.0, 40, 5, 1), uniform);
  const std::vector<double> known = grouped_fractions(falling(), toys.values, toys.offsets);
  const ul::Tables tables = ul::Tables::load(UL_DATA_DIR);
  const auto& limits = part.values("limits.0");
  ASSERT_EQ(limits.size(), 40u);
  for (std::size_t t = 0; t < 40; ++t) {
    const std::span<const double> k(known.data() + toys.offsets[t], toys.offsets[t + 1] - toys.offsets[t]);
    EXPECT_EQ(bits(limits[t]), bits(ul::upper_limit(toys.toy(t), 2.5, k, ul::Options{}, tables).limit)) << t;
  }
  // The study names its known background: its shards never merge with those
  // of a study without one, or with another.
  ToyStudy without = s;
  without.settings.known_background = 0.0;
  EXPECT_NE(toy_config(s), toy_config(without));
  ToyStudy other = s;
  other.known_background = "spectrum:other";
  EXPECT_NE(toy_config(s), toy_config(other));
  // Toys that would subtract it with no distribution are refused.
  EXPECT_THROW((void)toy_limits(known_engine(), uniform, s, {0, 4}, 1), ul::ArgumentError);
}

TEST(KnownBackground, FractionsThatDoNotFitTheEventsAreRefused) {
  const std::vector<double> events = {0.2, 0.5};
  const std::vector<std::span<const double>> lists = {events};
  const std::vector<double> short_list = {0.3};
  const std::vector<double> decreasing = {0.6, 0.3};
  EXPECT_THROW((void)compute_limits(known_engine(), lists, 1), ul::ArgumentError);  // none given
  EXPECT_THROW((void)compute_limits(known_engine(), lists, 1, {}, std::vector<std::span<const double>>{short_list}),
               ul::ArgumentError);
  try {
    (void)compute_limits(known_engine(), lists, 1, {}, std::vector<std::span<const double>>{decreasing});
    FAIL() << "accepted";
  } catch (const ul::ArgumentError& e) {
    EXPECT_EQ(e.parameter(), "FB");
    EXPECT_NE(std::string(e.what()).find("event 2"), std::string::npos) << e.what();
  }
  // Fractions with no known background in the settings.
  const LimitEngine plain(LimitSettings{0.9, 1, UL_DATA_DIR});
  EXPECT_THROW((void)compute_limits(plain, lists, 1, {}, std::vector<std::span<const double>>{events}),
               ul::ArgumentError);
  // A known background that is no number is refused when the engine is made.
  EXPECT_THROW((void)LimitEngine(LimitSettings{0.9, 1, UL_DATA_DIR, -1.0}), ul::ArgumentError);
}

// ---------------------------------------------------------------------------
// The toys' background model.

struct RefusedCount {
  const char* name;
  double count;
};

class ToyBackgroundCheck : public ::testing::TestWithParam<RefusedCount> {};

// Counts whose toys would not fit a limit are refused at once (no toy is
// drawn: 1e12 would otherwise fill the memory), with what was given.
TEST_P(ToyBackgroundCheck, RefusesCountsNoToyCanHold) {
  const double count = GetParam().count;
  try {
    check_toy_background(count);
    FAIL() << "accepted";
  } catch (const ul::ArgumentError& e) {
    EXPECT_EQ(e.parameter(), "background");
    EXPECT_NE(std::string(e.what()).find("expected number of events a toy, " + number_text(count) + ","),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW((void)draw_toy_uniforms(count, 1000000, 1, 2), ul::ArgumentError);
}

INSTANTIATE_TEST_SUITE_P(Counts, ToyBackgroundCheck,
                         ::testing::Values(RefusedCount{"e12", 1e12}, RefusedCount{"e300", 1e300},
                                           RefusedCount{"inf", std::numeric_limits<double>::infinity()},
                                           RefusedCount{"nan", std::numeric_limits<double>::quiet_NaN()},
                                           RefusedCount{"negative", -1.0}, RefusedCount{"just_above", 593000.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ToyBackgroundCheck, TheLimitIsTenStandardDeviationsBelowTheMostALimitTakes) {
  // Closed form: b + 10 sqrt(b) + 10 <= 599999 holds at the limit and not one above it.
  const double most = max_toy_background();
  EXPECT_LE(most + 10.0 * std::sqrt(most) + 10.0, 599999.0);
  EXPECT_GT((most + 1) + 10.0 * std::sqrt(most + 1) + 10.0, 599999.0);
  EXPECT_NO_THROW(check_toy_background(most));
  EXPECT_NO_THROW(check_toy_background(0.0));
  EXPECT_THROW(check_toy_background(most + 1), ul::ArgumentError);
}

// ---------------------------------------------------------------------------
// Progress and cancellation.

ToyStudy plain_study(std::uint64_t toys) {
  ToyStudy s;
  s.settings = LimitSettings{0.9, 1, UL_DATA_DIR};
  s.toys = toys;
  s.seed = 3;
  s.background = 20.0;
  s.shape = "uniform";
  s.tables = tables_fingerprint(s.settings);
  return s;
}

TEST(Progress, AToyStudyCountsEveryLimitOfItsShard) {
  const LimitEngine engine(LimitSettings{0.9, 1, UL_DATA_DIR});
  const BackgroundShape uniform = BackgroundShape::histogram({0.0, 1.0}, {1.0});
  std::atomic<std::uint64_t> last_done{0};
  std::atomic<std::uint64_t> last_total{0};
  const ul::Progress p([&](std::uint64_t d, std::uint64_t t) {
    last_done = d;
    last_total = t;
  });
  const ToySplit split{1, 3, false, false, {}};
  const auto e = run_toy_study(engine, uniform, plain_study(3000), split, 2, nullptr, p);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->toys, 1000u);
  EXPECT_EQ(last_done.load(), 1000u);  // the final report
  EXPECT_EQ(last_total.load(), 1000u);
}

// A stop requested from another thread while a shard is computed ends the
// run with ul::Cancelled long before its end, and leaves no shard file.
TEST(Progress, AStoppedToyStudyWritesNoShard) {
  const ul::testing::ScratchDir dir;
  const LimitEngine engine(LimitSettings{0.9, 1, UL_DATA_DIR});
  const BackgroundShape uniform = BackgroundShape::histogram({0.0, 1.0}, {1.0});
  const ul::StopToken stop;
  const ul::Progress p({}, stop);
  std::thread stopper([&] {
    while (p.done() < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop.request_stop();
  });
  const ToySplit split{0, 1, true, false, dir.path() / "shards"};
  constexpr std::uint64_t kToys = 2'000'000;  // minutes of work: only a stop ends it soon
  EXPECT_THROW((void)run_toy_study(engine, uniform, plain_study(kToys), split, 2, nullptr, p), ul::Cancelled);
  stopper.join();
  EXPECT_LT(p.done(), 100000u);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path(), ec)) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
}

}  // namespace
