// Limits computed on many threads at once: the same bits as one after
// another, for signal-only and known-background event lists with N from 0
// to 10,000, on the shipped tables; search contexts of the core on two
// threads; tables loaded from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "table_store.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "upperlim/upperlim.hpp"

namespace {

// The shipped tables; UL_TEST_DATA_DIR replaces the directory (the test that
// checks that missing tables fail these tests points it at an empty one).
const std::filesystem::path kData = [] {
  const char* d = std::getenv("UL_TEST_DATA_DIR");
  return std::filesystem::path(d != nullptr && *d != '\0' ? d : UL_DATA_DIR);
}();

// The shipped tables; a missing or malformed file fails every test here.
const ul::Tables& shipped() {
  static const ul::Tables t = ul::Tables::load(kData);
  return t;
}

// Event lists: N log-uniform in 1..10,000 (and some 0), signal spread over
// the range, a lump of unknown background in a narrow window, and for some
// lists a known background uniform in its own window.
std::vector<ul::LimitInput> event_lists(std::size_t count, std::uint64_t seed, bool known_background,
                                        std::int64_t n_max) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<ul::LimitInput> out;
  out.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    ul::LimitInput in;
    std::int64_t n = 0;
    if (k % 50 != 0) n = static_cast<std::int64_t>(std::exp(u(rng) * std::log(static_cast<double>(n_max))));
    if (k == 1) n = n_max;
    const double c = u(rng);
    const double w = 0.01 + 0.2 * u(rng);
    for (std::int64_t i = 0; i < n; ++i) {
      double x = u(rng);
      if (u(rng) < 0.4) x = std::clamp(c - w / 2 + w * u(rng), 0.0, 1.0);
      in.fractions.push_back(x);
    }
    std::sort(in.fractions.begin(), in.fractions.end());
    if (known_background) {
      // Known background uniform on [a, b]: its cumulative fraction at x.
      const double a = 0.5 * u(rng);
      const double b = a + 0.1 + 0.4 * u(rng);
      in.background = 0.2 + 8.0 * u(rng);
      for (double x : in.fractions) in.background_fractions.push_back(std::clamp((x - a) / (b - a), 0.0, 1.0));
    }
    out.push_back(std::move(in));
  }
  return out;
}

// Bit for bit: the limit, the status word, the interval, the extra roots
// and the console lines.
void expect_same(const ul::Result& a, const ul::Result& b, std::size_t index) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(a.limit), std::bit_cast<std::uint64_t>(b.limit))
      << "entry " << index << ": " << a.limit << " vs " << b.limit;
  EXPECT_EQ(a.status, b.status) << "entry " << index;
  EXPECT_EQ(a.endpoints, b.endpoints) << "entry " << index;
  ASSERT_EQ(a.extra_roots.size(), b.extra_roots.size()) << "entry " << index;
  for (std::size_t k = 0; k < a.extra_roots.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a.extra_roots[k]), std::bit_cast<std::uint64_t>(b.extra_roots[k]))
        << "entry " << index;
  }
  EXPECT_EQ(a.console, b.console) << "entry " << index;
}

struct Batch {
  const char* name;
  std::size_t count;
  bool known_background;
  std::int64_t n_max;
  std::uint64_t seed;
};

class Concurrency : public ::testing::TestWithParam<Batch> {};

TEST_P(Concurrency, ThreadsGiveTheSerialBits) {
  const Batch& b = GetParam();
  const auto inputs = event_lists(b.count, b.seed, b.known_background, b.n_max);
  ul::Options options;
  // Serial, on one workspace reused for every entry (a computation must not
  // depend on what the workspace computed before).
  std::vector<ul::Result> serial;
  ul::Workspace w;
  for (const auto& in : inputs) {
    serial.push_back(w.upper_limit(in.fractions, in.background, in.background_fractions, options, shipped()));
  }
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const auto batch = ul::upper_limits(inputs, options, shipped(), threads);
    ASSERT_EQ(batch.size(), serial.size());
    for (std::size_t i = 0; i < serial.size(); ++i) expect_same(batch[i], serial[i], i);
  }
  // Some of the limits must be of the interesting kinds, or the test proves little.
  const auto with = [&](std::int64_t bits) {
    return std::count_if(serial.begin(), serial.end(), [&](const ul::Result& r) { return (r.status & bits) != 0; });
  };
  const auto large =
      std::count_if(inputs.begin(), inputs.end(), [](const auto& in) { return in.fractions.size() >= 55; });
  EXPECT_GT(large, 0);
  RecordProperty("limits", static_cast<int>(serial.size()));
  RecordProperty("multiple_roots", static_cast<int>(with(ul::status::kTwoOrThreeRoots)));
}

INSTANTIATE_TEST_SUITE_P(Batches, Concurrency,
                         ::testing::Values(Batch{"signal_small", 2000, false, 300, 11},
                                           Batch{"signal_large", 200, false, 10000, 12},
                                           Batch{"background_small", 800, true, 200, 13},
                                           Batch{"background_large", 6, true, 10000, 14}),
                         [](const ::testing::TestParamInfo<Batch>& i) { return std::string(i.param.name); });

// The core itself on two threads: each thread its own search context on one
// set of loaded tables, computing limits and evaluating fup in turn, gives
// the bits of one context that computes everything serially (records, the
// reported interval and the extra roots included).
TEST(CoreContexts, TwoThreadsGiveTheSerialBits) {
  const auto inputs = event_lists(240, 23, false, 400);
  const auto bg = event_lists(60, 24, true, 120);
  std::vector<const ul::LimitInput*> all;
  for (const auto& in : inputs) all.push_back(&in);
  for (const auto& in : bg) all.push_back(&in);
  struct Out {
    double limit = 0.0;
    std::int64_t status = 0;
    std::array<std::int64_t, 3> endpoints{};
    std::array<double, 3> extra{};
    double fup_at_twice = 0.0;  // fup at twice the limit, after it
    std::int64_t mmax = 0;
  };
  const auto compute = [&](ul::detail::SearchContext& ctx, std::size_t k) {
    const ul::LimitInput& in = *all[k];
    const auto N = static_cast<std::int64_t>(in.fractions.size());
    std::vector<double> FC(in.fractions.size() + 2, 0.0);
    std::copy(in.fractions.begin(), in.fractions.end(), FC.begin() + 1);
    std::vector<double> FB(FC.size(), 0.0);
    std::copy(in.background_fractions.begin(), in.background_fractions.end(), FB.begin() + 1);
    const double CL = k % 3 == 0 ? 0.9 : k % 3 == 1 ? 0.8 : 0.99;
    const std::int64_t Ifmin = 1 + static_cast<std::int64_t>(k % 7);
    // Every computation from the state of a fresh context, as a workspace
    // starts it (what a context keeps from the last one depends on the order).
    ctx.c.clear_scalars();
    ctx.u = {};
    Out o;
    o.limit = ul::detail::upper_lim(ctx, CL, Ifmin, N, FC.data(), in.background, FB.data(), o.status);
    o.endpoints = ctx.u.Endpoints;
    o.extra = ctx.u.ExtraRoots;
    if (N > 0) o.fup_at_twice = ul::detail::fup(ctx, 2.0 * o.limit + in.background + 1.0, 1);
    o.mmax = ctx.c.mmax;
    return o;
  };
  const ul::Lookups lookups(shipped().store(), ul::LookupSwitches{});
  std::vector<Out> serial(all.size());
  {
    ul::detail::SearchContext ctx{lookups};
    ctx.fraction_threads = 1;
    for (std::size_t k = 0; k < all.size(); ++k) serial[k] = compute(ctx, k);
  }
  std::vector<Out> threaded(all.size());
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < 2; ++t) {
    pool.emplace_back([&, t] {
      ul::detail::SearchContext ctx{lookups};
      ctx.fraction_threads = 1;
      for (std::size_t k = t; k < all.size(); k += 2) threaded[k] = compute(ctx, k);
    });
  }
  for (auto& th : pool) th.join();
  for (std::size_t k = 0; k < all.size(); ++k) {
    EXPECT_EQ(std::bit_cast<std::uint64_t>(threaded[k].limit), std::bit_cast<std::uint64_t>(serial[k].limit)) << k;
    EXPECT_EQ(threaded[k].status, serial[k].status) << k;
    EXPECT_EQ(threaded[k].endpoints, serial[k].endpoints) << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(threaded[k].extra[1]), std::bit_cast<std::uint64_t>(serial[k].extra[1]))
        << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(threaded[k].extra[2]), std::bit_cast<std::uint64_t>(serial[k].extra[2]))
        << k;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(threaded[k].fup_at_twice),
              std::bit_cast<std::uint64_t>(serial[k].fup_at_twice))
        << k;
    EXPECT_EQ(threaded[k].mmax, serial[k].mmax) << k;
  }
}

// Tables loaded on eight threads at once, explicitly and through one store
// that loads each file when a lookup first needs it (as the batch program's
// does): every thread sees complete tables.
TEST(TableLoading, FromEightThreadsAtOnce) {
  const std::vector<double> events = {0.05, 0.2, 0.21, 0.22, 0.6, 0.9};
  const ul::Result expected = ul::upper_limit(events, ul::Options{}, shipped());
  std::int64_t st = 0;
  const double conf_expected = ul::testing::TablesIn(kData).lookups().ConfLev(3, 2.5, 7.0, st);

  const ul::testing::TablesIn lazy(kData);
  std::vector<ul::Result> results(8);
  std::vector<double> conf(8);
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < 8; ++t) {
    pool.emplace_back([&, t] {
      const ul::Tables mine = ul::Tables::load(kData);
      results[t] = ul::upper_limit(events, ul::Options{}, mine);
      std::int64_t s = 0;
      conf[t] = lazy.lookups().ConfLev(3, 2.5, 7.0, s);  // the shared store loads CLtable.txt once
    });
  }
  for (auto& th : pool) th.join();
  for (std::size_t t = 0; t < 8; ++t) {
    expect_same(results[t], expected, t);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(conf[t]), std::bit_cast<std::uint64_t>(conf_expected)) << t;
  }
}

}  // namespace
