// The plain entry points over the default instance: UpperLim and fup give
// the bits of the core (a search context of the test's on the same tables)
// and of the public surface on many lists, and fill fupcom and upperlimcom as
// records that UpperLim and fup share: each call writes what it computes,
// leaves the rest as an earlier call left it, and takes a caller's own
// writes to the records into account.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/default_instance.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "scratch_dir.hpp"
#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "statistic/interval_fractions.hpp"
#include "synthetic_tables.hpp"
#include "table_store.hpp"
#include "upperlim/upperlim.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kData = UL_DATA_DIR;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// An event list with its two end points, as UpperLim takes it, and a known
// background (0: none) with its fractions.
struct List {
  std::vector<double> FC;
  double muB = 0.0;
  std::vector<double> FB;
  [[nodiscard]] std::int64_t N() const { return static_cast<std::int64_t>(FC.size()) - 2; }
};

// N log-uniform up to n_max (some 0), 40 % of the events in a narrow lump;
// with a background, one uniform on a window of its own.
std::vector<List> lists(std::size_t count, std::uint64_t seed, std::int64_t n_max, bool background) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<List> out;
  for (std::size_t k = 0; k < count; ++k) {
    List l;
    const std::int64_t n =
        k % 40 == 0 ? 0 : static_cast<std::int64_t>(std::exp(u(rng) * std::log(static_cast<double>(n_max))));
    const double c = u(rng);
    const double w = 0.01 + 0.2 * u(rng);
    l.FC.push_back(0.0);
    for (std::int64_t i = 0; i < n; ++i) {
      double x = u(rng);
      if (u(rng) < 0.4) x = std::clamp(c - w / 2 + w * u(rng), 0.0, 1.0);
      l.FC.push_back(x);
    }
    std::sort(l.FC.begin() + 1, l.FC.end());
    l.FC.push_back(1.0);
    l.FB.assign(l.FC.size(), 0.0);
    if (background) {
      const double a = 0.5 * u(rng);
      const double b = a + 0.1 + 0.4 * u(rng);
      l.muB = 0.2 + 8.0 * u(rng);
      for (std::size_t i = 1; i + 1 < l.FC.size(); ++i) l.FB[i] = std::clamp((l.FC[i] - a) / (b - a), 0.0, 1.0);
    }
    out.push_back(std::move(l));
  }
  return out;
}

// fupcom and upperlimcom against the records of a context, field by field
// (f and the copies over the elements the call may have written: none of f
// for no events).
void expect_records_equal(const ul::detail::SearchContext& ctx, std::int64_t N, bool background,
                          const std::string& where) {
  const ul::detail::SearchRecords& c = ctx.c;
  EXPECT_EQ(ul::fupcom.N, c.N) << where;
  EXPECT_EQ(bits(ul::fupcom.CL), bits(c.CL)) << where;
  EXPECT_EQ(ul::fupcom.Ifmin, c.Ifmin) << where;
  EXPECT_EQ(bits(ul::fupcom.mucut), bits(c.mucut)) << where;
  EXPECT_EQ(ul::fupcom.ncalls, c.ncalls) << where;
  EXPECT_EQ(ul::fupcom.istat, c.istat) << where;
  EXPECT_EQ(bits(ul::fupcom.muB), bits(c.muB)) << where;
  EXPECT_EQ(ul::fupcom.mmax, c.mmax) << where;
  EXPECT_EQ(0, std::memcmp(ul::fupcom.fmin.data(), c.fmin.data(), sizeof c.fmin)) << where;
  EXPECT_EQ(0, std::memcmp(ul::fupcom.prob.data(), c.prob.data(), sizeof c.prob)) << where;
  const auto n = static_cast<std::size_t>(N);
  if (N > 0) {
    EXPECT_EQ(0, std::memcmp(ul::fupcom.f.data(), c.f.data(), (n + 1) * sizeof(double))) << where;
  }
  if (background) {
    EXPECT_EQ(0, std::memcmp(ul::fupcom.FCcopy.data(), c.FCcopy.data(), (n + 2) * sizeof(double))) << where;
    EXPECT_EQ(0, std::memcmp(ul::fupcom.FBcopy.data(), c.FBcopy.data(), (n + 2) * sizeof(double))) << where;
  }
  EXPECT_EQ(ul::upperlimcom.Endpoints, ctx.u.Endpoints) << where;
  EXPECT_EQ(bits(ul::upperlimcom.ExtraRoots[1]), bits(ctx.u.ExtraRoots[1])) << where;
  EXPECT_EQ(bits(ul::upperlimcom.ExtraRoots[2]), bits(ctx.u.ExtraRoots[2])) << where;
}

// The records as at program start.
void clear_records() {
  static const ul::FupCommon zero{};
  ul::fupcom = zero;
  ul::upperlimcom = {};
}

class DefaultInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kData / "CMaxf.txt")) GTEST_SKIP() << "tables not shipped";
    ul::detail::reset_default_tables(kData);
    clear_records();
  }
  void TearDown() override { ul::detail::reset_default_tables(); }
};

// One after another on the default instance and on a context of the test's
// (both keep their records from call to call), at several CL and Ifmin and
// with the fine tables switched off and on again: the same limits, status
// words and records, bit for bit.
TEST_F(DefaultInstance, SameBitsAndRecordsAsTheCore) {
  std::vector<List> all = lists(400, 31, 3000, false);
  const std::vector<List> small = lists(300, 32, 60, false);
  const std::vector<List> bg = lists(120, 33, 150, true);
  all.insert(all.end(), small.begin(), small.end());
  all.insert(all.end(), bg.begin(), bg.end());
  const ul::testing::TablesIn tables(kData);
  ul::detail::SearchContext ctx = tables.context();
  const double cls[] = {0.9, 0.8, 0.95, 0.99, 0.995};
  std::size_t multiple = 0;
  for (const bool fine : {true, false, true}) {
    ul::usenewcmax(fine ? 1 : 0);
    ul::usenewconfl(fine);
    ctx.lookups = tables.lookups(ul::LookupSwitches{fine, fine});
    for (std::size_t k = 0; k < all.size(); ++k) {
      const List& l = all[k];
      const double CL = cls[k % 5];
      const std::int64_t Ifmin = 1 + static_cast<std::int64_t>(k % 7);
      List plain = l;
      List core = l;
      std::int64_t s_plain = 0;
      std::int64_t s_core = 0;
      const double a = ul::UpperLim(CL, Ifmin, l.N(), plain.FC.data(), l.muB, plain.FB.data(), s_plain);
      const double b = ul::detail::upper_lim(ctx, CL, Ifmin, l.N(), core.FC.data(), l.muB, core.FB.data(), s_core);
      const std::string where = "list " + std::to_string(k) + (fine ? "" : ", fine tables off");
      ASSERT_EQ(bits(a), bits(b)) << where << ": " << a << " vs " << b;
      EXPECT_EQ(s_plain, s_core) << where;
      expect_records_equal(ctx, l.N(), l.muB != 0.0, where);
      if ((s_plain & (ul::status::kTwoOrThreeRoots | ul::status::kMovedAboveLaterCrossing)) != 0) ++multiple;
    }
  }
  // Lists that leave extra roots, or the records that keep them prove little.
  EXPECT_GT(multiple, 5u);
}

// The plain entry point UpperLim (the default instance, its records
// fupcom/upperlimcom) and the public surface give the same bits.
TEST_F(DefaultInstance, SameBitsAsThePublicSurface) {
  const ul::Tables shipped = ul::Tables::load(kData);
  const auto inputs = lists(300, 21, 3000, false);
  const auto bg = lists(100, 22, 150, true);
  ul::Options options;
  std::size_t index = 0;
  for (const auto* set : {&inputs, &bg}) {
    for (List l : *set) {
      const std::vector<double> fractions(l.FC.begin() + 1, l.FC.end() - 1);
      const std::vector<double> bg_fractions(l.FB.begin() + 1, l.FB.end() - 1);
      // A fresh run's records, as the public surface starts from.
      ul::upperlimcom = {};
      ul::fupcom.mmax = 0;
      std::int64_t status = 0;
      const double limit = ul::UpperLim(0.9, 1, l.N(), l.FC.data(), l.muB, l.FB.data(), status);
      const ul::Result r = ul::upper_limit(fractions, l.muB, bg_fractions, options, shipped);
      EXPECT_EQ(bits(limit), bits(r.limit)) << index;
      EXPECT_EQ(status, r.status) << index;
      if ((status & ul::status::kBackgroundOnly) != ul::status::kBackgroundOnly) {
        EXPECT_EQ(ul::upperlimcom.Endpoints[1], r.endpoints[0]) << index;
        EXPECT_EQ(ul::upperlimcom.Endpoints[2], r.endpoints[1]) << index;
      }
      ++index;
    }
  }
}

// What a call leaves from an earlier one: ExtraRoots after a limit without
// extra roots (and after one for no events), prob of an interval the last
// evaluation skipped; and what a call rewrites every time (mucut, muB,
// fmin) while N, CL and Ifmin follow the root search only.
TEST_F(DefaultInstance, RecordsKeepWhatACallDoesNotWrite) {
  // fup falls back below zero above its first crossing (status 512), which
  // leaves the root it moved from and the point where fup fell back.
  std::vector<double> moved{0.0, 0.039675, 0.115407, 0.163524, 0.984419, 1.0};
  std::int64_t status = 0;
  (void)ul::UpperLim(0.99, 1, 4, moved.data(), 0.0, nullptr, status);
  ASSERT_NE(status & ul::status::kMovedAboveLaterCrossing, 0) << status;
  const auto extra = ul::upperlimcom.ExtraRoots;
  ASSERT_GT(extra[1], 0.0);
  ASSERT_GT(extra[2], extra[1]);

  ul::fupcom.N = 77;
  ul::fupcom.CL = 0.5;
  ul::fupcom.Ifmin = 3;
  ul::fupcom.mucut = -1.0;
  ul::fupcom.fmin = {};
  std::vector<double> none{0.0, 0.0};
  const double zero = ul::UpperLim(0.9, 1, 0, none.data(), 4.0, none.data(), status);
  EXPECT_EQ(zero, std::log(1.0 / (1.0 - 0.9)));
  EXPECT_EQ(ul::upperlimcom.Endpoints[1], 0);
  EXPECT_EQ(ul::upperlimcom.Endpoints[2], 0);
  EXPECT_EQ(bits(ul::upperlimcom.ExtraRoots[1]), bits(extra[1]));
  EXPECT_EQ(bits(ul::upperlimcom.ExtraRoots[2]), bits(extra[2]));
  EXPECT_EQ(ul::fupcom.N, 77);  // no root search: N, CL and Ifmin as they were
  EXPECT_EQ(ul::fupcom.CL, 0.5);
  EXPECT_EQ(ul::fupcom.Ifmin, 3);
  EXPECT_EQ(ul::fupcom.mucut, 54.5);  // rewritten on every call
  EXPECT_EQ(ul::fupcom.muB, 4.0);
  EXPECT_EQ(ul::fupcom.fmin[2], 0.009999999776482582);

  // Forty evenly spread events at fmin 0.5: the short intervals m = 0..9
  // never pass the fmin test, so their prob values stay as they were.
  std::vector<double> even{0.0};
  for (int i = 1; i <= 40; ++i) even.push_back((i - 0.5) / 40.0);
  even.push_back(1.0);
  ul::fupcom.prob.fill(-3.0);
  (void)ul::UpperLim(0.9, 7, 40, even.data(), 0.0, nullptr, status);
  EXPECT_EQ(status & (ul::status::kTwoOrThreeRoots | ul::status::kMovedAboveLaterCrossing), 0) << status;
  for (double p : ul::fupcom.prob) EXPECT_EQ(p, -3.0);
  EXPECT_EQ(ul::fupcom.N, 40);
  EXPECT_EQ(ul::fupcom.Ifmin, 7);
  EXPECT_EQ(bits(ul::upperlimcom.ExtraRoots[1]), bits(extra[1]));  // still the first call's
  EXPECT_EQ(bits(ul::upperlimcom.ExtraRoots[2]), bits(extra[2]));
}

// The argument checks that come after the set-up of the records leave that
// set-up in them; the check of N comes before anything is written.
TEST_F(DefaultInstance, ArgumentStopsLeaveTheSetUpWritten) {
  std::vector<double> FC{0.7, 0.3, 0.6, 0.7};
  std::vector<double> FB{0.9, 0.2, 0.4, 0.9};
  ul::fupcom.mucut = -1.0;
  ul::fupcom.muB = -1.0;
  std::int64_t status = -5;
  const ul::io::ConsoleCapture quiet;
  EXPECT_THROW(ul::UpperLim(0.9, 1, 600000, FC.data(), 2.0, FB.data(), status), ul::ProgramStop);
  EXPECT_EQ(ul::fupcom.mucut, -1.0);
  EXPECT_EQ(ul::fupcom.muB, -1.0);
  EXPECT_EQ(FC[0], 0.7);
  EXPECT_THROW(ul::UpperLim(0.7, 1, 2, FC.data(), 2.0, FB.data(), status), ul::ProgramStop);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(ul::fupcom.mucut, 54.5);
  EXPECT_EQ(ul::fupcom.muB, 2.0);
  EXPECT_EQ(FC[0], 0.0);
  EXPECT_EQ(FC[3], 1.0);
  EXPECT_EQ(FB[0], 0.0);
  EXPECT_EQ(FB[3], 1.0);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(ul::fupcom.FCcopy[i], FC[i]) << i;
    EXPECT_EQ(ul::fupcom.FBcopy[i], FB[i]) << i;
  }
}

// fup reads everything but mu from fupcom: records set by hand give the
// value of the core's fup on the same records; flag 1 starts the call count
// and a further call adds one; an N outside the arrays is refused.
TEST_F(DefaultInstance, FupTakesItsInputsFromTheRecords) {
  std::vector<double> first{0.0, 0.1, 0.4, 0.5, 1.0};
  std::int64_t status = 0;
  (void)ul::UpperLim(0.9, 1, 3, first.data(), 0.0, nullptr, status);

  // Another list's statistic written into the records by hand.
  std::vector<double> FC{0.0};
  for (int i = 1; i <= 25; ++i) FC.push_back(std::pow(i / 26.0, 1.5));
  FC.push_back(1.0);
  const ul::testing::TablesIn tables(kData);
  ul::detail::SearchContext ctx = tables.context();
  ul::detail::set_up_statistic(ctx, 0.95, 2, 25, FC.data(), 0.0, nullptr);
  std::copy_n(ctx.c.f.begin(), 26, ul::fupcom.f.begin());
  ul::fupcom.N = 25;
  ul::fupcom.CL = 0.95;
  ul::fupcom.Ifmin = 2;
  for (double mu : {3.0, 17.3, 47.0, 54.5, 80.0}) {
    const double plain = ul::fup(mu, 1);
    const double core = ul::detail::fup(ctx, mu, 1);
    EXPECT_EQ(bits(plain), bits(core)) << mu;
    EXPECT_EQ(ul::fupcom.mmax, ctx.c.mmax) << mu;
    EXPECT_EQ(0, std::memcmp(ul::fupcom.prob.data(), ctx.c.prob.data(), sizeof ctx.c.prob)) << mu;
    EXPECT_EQ(ul::fupcom.ncalls, 1);
  }
  (void)ul::fup(20.0, 2);
  (void)ul::fup(21.0, 3);
  EXPECT_EQ(ul::fupcom.ncalls, 3);

  ul::fupcom.N = 600000;
  EXPECT_THROW(ul::fup(20.0, 1), ul::ArgumentError);
  ul::fupcom.N = -1;
  EXPECT_THROW(ul::fup(20.0, 1), ul::ArgumentError);
}

// With a known background fup recomputes f for its mu up to the m where its
// loop stops, into fupcom; the values above it stay as they were.
TEST_F(DefaultInstance, FupWritesTheBackgroundFractionsItComputes) {
  std::vector<double> fc{0.0}, fb{0.0};
  for (int i = 1; i <= 299; ++i) {
    fc.push_back(i / 300.0);
    fb.push_back(std::pow(i / 300.0, 2.0));
  }
  fc.push_back(1.0);  // the last event at 1 in both: the loop stops at m = N - 1
  fb.push_back(1.0);
  fc.push_back(1.0);
  fb.push_back(1.0);
  std::int64_t status = 0;
  (void)ul::UpperLim(0.9, 1, 300, fc.data(), 2.0, fb.data(), status);
  ul::fupcom.f[300] = -7.0;
  for (double mu : {5.0, 80.0}) {
    (void)ul::fup(mu, 1);
    for (std::int64_t m = 0; m < 300; ++m) {
      ASSERT_EQ(ul::fupcom.f[static_cast<std::size_t>(m)],
                ul::interval_fraction_background(fc.data(), fb.data(), 300, m, 2.0 / mu))
          << "m=" << m << " mu=" << mu;
    }
    EXPECT_EQ(ul::fupcom.f[300], -7.0);
  }
}

// The background-only exit leaves Endpoints as they were (on tables whose
// critical value is CL everywhere, where one event at 0.999 carrying all the
// background's share is excluded at the lower bracket).
TEST(DefaultInstanceSynthetic, BackgroundOnlyExitLeavesEndpoints) {
  ul::testing::ScratchDir dir;
  ul::testing::write_synthetic_tables(dir.path());
  ul::detail::reset_default_tables(dir.path());
  ul::upperlimcom.Endpoints = {0, 7, 8};
  std::vector<double> FC{0.0, 0.999, 1.0};
  std::vector<double> FB{0.0, 0.999, 1.0};
  std::int64_t status = 0;
  EXPECT_EQ(ul::UpperLim(0.9, 1, 1, FC.data(), 3.0, FB.data(), status), 0.0);
  EXPECT_EQ(status, 192);
  EXPECT_EQ(ul::upperlimcom.Endpoints[1], 7);
  EXPECT_EQ(ul::upperlimcom.Endpoints[2], 8);
  ul::detail::reset_default_tables();
}

}  // namespace
