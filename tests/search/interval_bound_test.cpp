// The one-interval lower bound of fup that the sound-limit checks take for
// fup where it is positive, on the shipped tables:
// - the table lookups refuse their arguments (status 2, which makes fup
//   abandon its evaluation) exactly where Lookups::conf_lev_refuses says, and
//   the bound gives none there;
// - the bound of every interval is at most fup at every mu looked at (the
//   points of the blend band 44-54.5 above all), and the largest of them is
//   fup, on lists from a fixed-seed generator;
// - the bound gives none where fup's loop over m stops before the interval
//   (also with a known background, where f depends on mu) and where f(m) is
//   not above fmin;
// - limits, status words, extra roots, the reported interval and the record
//   left behind are the same with the bound as without it, with fewer
//   evaluations of fup, also with the limits computed on two threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "search/limit_search.hpp"
#include "search/upper_lim.hpp"
#include "shipped_tables.hpp"
#include "statistic/context.hpp"
#include "table_store.hpp"
#include "tables/lookups.hpp"
#include "upperlim/status.hpp"
#include "upperlim/upperlim.hpp"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---- Event lists -----------------------------------------------------------

enum class Kind { uniform, lumped, known };

// FC[0..N+1] = 0, N sorted fractions, 1: uniform signal, or 40 % of the
// events in a narrow window (an unknown background lump) on top of it.
std::vector<double> event_list(std::mt19937_64& rng, std::int64_t N, Kind kind) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double centre = u(rng);
  const double width = 0.02 + 0.15 * u(rng);
  std::vector<double> FC{0.0};
  for (std::int64_t i = 0; i < N; ++i) {
    double x = u(rng);
    if (kind == Kind::lumped && u(rng) < 0.4) x = std::clamp(centre - width / 2 + width * u(rng), 0.0, 1.0);
    FC.push_back(x);
  }
  std::sort(FC.begin() + 1, FC.end());
  FC.push_back(1.0);
  return FC;
}

// f(m) by the definition, for the checks below: the largest FC[i+m+1] - FC[i].
std::vector<double> fractions_by_definition(const std::vector<double>& FC) {
  const auto N = static_cast<std::int64_t>(FC.size()) - 2;
  std::vector<double> f(static_cast<std::size_t>(N + 1), 0.0);
  for (std::int64_t m = 0; m <= N; ++m) {
    for (std::int64_t i = 0; i + m + 1 <= N + 1; ++i) {
      f[static_cast<std::size_t>(m)] = std::max(
          f[static_cast<std::size_t>(m)], FC[static_cast<std::size_t>(i + m + 1)] - FC[static_cast<std::size_t>(i)]);
    }
  }
  return f;
}

// An experiment: the events and, for Kind::known, a known background of muB
// events uniform on [a, b] (FB its cumulative fraction at each event).
struct Experiment {
  std::vector<double> FC;
  std::vector<double> FB;
  double muB = 0.0;
  [[nodiscard]] std::int64_t N() const { return static_cast<std::int64_t>(FC.size()) - 2; }
};

Experiment experiment(std::mt19937_64& rng, std::int64_t N, Kind kind) {
  Experiment e;
  e.FC = event_list(rng, N, kind);
  if (kind == Kind::known) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double a = 0.5 * u(rng);
    const double b = a + 0.1 + 0.4 * u(rng);
    e.muB = 0.5 + 8.0 * u(rng);
    for (double x : e.FC) e.FB.push_back(std::clamp((x - a) / (b - a), 0.0, 1.0));
  }
  return e;
}

double upper_bracket(std::int64_t N) { return ul::detail::upper_bracket(N); }

// One search context on the shipped tables for the test program; its records
// hold the last list searched.
ul::detail::SearchContext& context() {
  static const ul::testing::TablesIn tables(UL_DATA_DIR);
  static ul::detail::SearchContext ctx = tables.context();
  return ctx;
}

// The search on that context; its records then hold the list's f (or the
// copies of FC and FB), N, CL and Ifmin, as the sound-limit checks see them.
double search(Experiment e, double CL, std::int64_t Ifmin, std::int64_t& status) {
  return ul::detail::upper_lim(context(), CL, Ifmin, e.N(), e.FC.data(), e.muB, e.FB.empty() ? nullptr : e.FB.data(),
                               status);
}
void load_list(const Experiment& e, double CL, std::int64_t Ifmin) {
  std::int64_t status = 0;
  (void)search(e, CL, Ifmin, status);
}

// ---- The refusal of the table lookups --------------------------------------

struct RefusalCase {
  const char* name;
  double mu;
  bool refused;  // status 2 for every m >= 0 and every x (by the lookups' definition)
};

class LookupRefusal : public ul::testing::ShippedTablesTest<::testing::TestWithParam<RefusalCase>> {};

TEST_P(LookupRefusal, StatusTwoExactlyWherePredicted) {
  const RefusalCase& k = GetParam();
  const ul::Lookups lookups = context().lookups;
  EXPECT_EQ(ul::Lookups::conf_lev_refuses(k.mu), k.refused);
  const double scale = std::isfinite(k.mu) && k.mu != 0.0 ? std::fabs(k.mu) : 1.0;
  for (std::int64_t m = 0; m <= 60; ++m) {
    for (double x : {-1.0, 0.0, 1e-3 * scale, 0.3 * scale, 0.9 * scale, 0.999995 * scale, scale, 1.2 * scale, kNaN}) {
      std::int64_t s_new = -1;
      std::int64_t s_old = -1;
      (void)lookups.ConfLevNew(m, x, k.mu, s_new);
      (void)lookups.ConfLev(m, x, k.mu, s_old);
      EXPECT_EQ(s_new == 2, k.refused) << "ConfLevNew m " << m << ", x " << x;
      EXPECT_EQ(s_old == 2, k.refused) << "ConfLev m " << m << ", x " << x;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, LookupRefusal,
    ::testing::Values(RefusalCase{"minus_infinity", -kInf, true}, RefusalCase{"minus_one", -1.0, true},
                      RefusalCase{"smallest_negative", -std::numeric_limits<double>::denorm_min(), true},
                      RefusalCase{"minus_zero", -0.0, false}, RefusalCase{"zero", 0.0, false},
                      RefusalCase{"below_the_tables", 0.5, false}, RefusalCase{"fine_table", 5.0, false},
                      RefusalCase{"band_start", 44.0, false}, RefusalCase{"in_the_band", 49.95, false},
                      RefusalCase{"below_the_switch", 54.49, false}, RefusalCase{"above_the_tables", 80.0, false},
                      RefusalCase{"not_a_number", kNaN, false}),
    [](const auto& i) { return std::string(i.param.name); });

// ---- The bound against fup -------------------------------------------------

struct ListCase {
  const char* name;
  double CL;
  std::int64_t Ifmin;
  Kind kind;
  std::uint64_t seed;
};

void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

const std::vector<ListCase> kListCases = {
    {"cl080_fmin0_uniform", 0.80, 1, Kind::uniform, 101},  {"cl090_fmin0_uniform", 0.90, 1, Kind::uniform, 102},
    {"cl095_fmin0_uniform", 0.95, 1, Kind::uniform, 103},  {"cl099_fmin0_uniform", 0.99, 1, Kind::uniform, 104},
    {"cl090_fmin01_uniform", 0.90, 5, Kind::uniform, 105}, {"cl099_fmin01_uniform", 0.99, 5, Kind::uniform, 106},
    {"cl080_fmin0_lumped", 0.80, 1, Kind::lumped, 107},    {"cl090_fmin0_lumped", 0.90, 1, Kind::lumped, 108},
    {"cl095_fmin01_lumped", 0.95, 5, Kind::lumped, 109},   {"cl099_fmin0_lumped", 0.99, 1, Kind::lumped, 110},
    {"cl080_fmin0_known", 0.80, 1, Kind::known, 111},      {"cl090_fmin0_known", 0.90, 1, Kind::known, 112},
    {"cl090_fmin01_known", 0.90, 5, Kind::known, 113},     {"cl099_fmin0_known", 0.99, 1, Kind::known, 114},
};

class IntervalBound : public ul::testing::ShippedTablesTest<::testing::TestWithParam<ListCase>> {
 protected:
  void TearDown() override {
    context().interval_bound = true;
    context().observer = {};
    ul::testing::ShippedTablesTest<::testing::TestWithParam<ListCase>>::TearDown();
  }
};

// The mu looked at: every tabulated point of the band (0.1 apart from 44 to
// 54.5) and the mid-points between them, a coarse grid from 1 to the upper
// bracket, and the points just above the discontinuities of fup.
std::vector<double> points_looked_at(std::int64_t N) {
  std::vector<double> mus;
  for (int k = 0; k <= 105; ++k) {
    mus.push_back(44.0 + 0.1 * k);
    if (k < 105) mus.push_back(44.05 + 0.1 * k);
  }
  for (double mu = 1.0; mu < upper_bracket(N); mu += 0.37) mus.push_back(mu);
  const ul::detail::FupGrid grid = ul::detail::fup_grid(context().lookups);
  for (double d : grid.discontinuities()) mus.push_back(d * (1.0 + ul::detail::kJustAbove));
  return mus;
}

TEST_P(IntervalBound, NeverAboveFupAndItsLargestIsFup) {
  const ListCase& k = GetParam();
  std::mt19937_64 rng(k.seed);
  std::uniform_int_distribution<std::int64_t> n_of(20, 60);
  ul::detail::SearchContext& ctx = context();
  std::int64_t positive = 0;
  std::int64_t compared = 0;
  for (int list = 0; list < 12; ++list) {
    const std::int64_t N = n_of(rng);
    const Experiment e = experiment(rng, N, k.kind);
    load_list(e, k.CL, k.Ifmin);
    const std::int64_t last = ul::detail::fup_last_interval(ctx);
    for (double mu : points_looked_at(N)) {
      if (mu < e.muB) continue;  // the search looks only above the known background
      const double f = ul::detail::fup(ctx, mu, 1);
      ASSERT_NE(ctx.c.istat, 5) << "mu " << mu;  // no evaluation abandoned at a positive mu
      const double critical = context().lookups.CMaxinf(k.CL, k.Ifmin, mu);
      double largest = -kInf;
      for (std::int64_t m = 0; m <= N; ++m) {
        const double b = ul::detail::fup_interval_bound(ctx, mu, m, last);
        if (std::isinf(b)) continue;
        ++compared;
        ASSERT_LE(b, f) << "N " << N << ", mu " << mu << ", m " << m;
        largest = std::max(largest, b);
        if (b > 0) ++positive;
      }
      // CMax is the largest interval probability whenever that is positive
      // (else fup's CMax stays 0): the largest bound is fup itself.
      if (largest + critical > 0) {
        EXPECT_EQ(largest, f) << "N " << N << ", mu " << mu;
      } else {
        EXPECT_EQ(f, -critical) << "N " << N << ", mu " << mu;
      }
    }
  }
  EXPECT_GT(compared, 100000);
  EXPECT_GT(positive, 1000);  // the bound must decide checks, or it proves nothing
}

TEST_P(IntervalBound, SameSearchWithoutIt) {
  const ListCase& k = GetParam();
  std::mt19937_64 rng(k.seed + 1000);
  std::uniform_int_distribution<std::int64_t> n_of(20, 60);
  ul::detail::SearchContext& ctx = context();
  std::int64_t calls = 0;
  ctx.observer = [&calls](double, std::int32_t, double) { ++calls; };
  std::int64_t calls_with = 0;
  std::int64_t calls_without = 0;
  for (int list = 0; list < 40; ++list) {
    const std::int64_t N = n_of(rng);
    const Experiment e = experiment(rng, N, k.kind);
    struct Outcome {
      double limit;
      std::int64_t status, istat, mmax, ncalls;
      std::array<std::int64_t, 3> endpoints;
      std::array<double, 3> extra;
      std::array<double, 10> prob;
      std::array<double, 10> f;  // f(0..9) that the last evaluation left
    };
    const auto run = [&](bool bound) {
      ctx.interval_bound = bound;
      ctx.u.ExtraRoots = {0.0, -9.0, -9.0};
      Outcome o{};
      calls = 0;
      o.limit = search(e, k.CL, k.Ifmin, o.status);
      (bound ? calls_with : calls_without) += calls;
      o.istat = ctx.c.istat;
      o.mmax = ctx.c.mmax;
      o.ncalls = ctx.c.ncalls;
      o.endpoints = ctx.u.Endpoints;
      o.extra = ctx.u.ExtraRoots;
      o.prob = ctx.c.prob;
      std::copy_n(ctx.c.f.begin(), 10, o.f.begin());
      return o;
    };
    const Outcome off = run(false);
    const Outcome on = run(true);
    SCOPED_TRACE("list " + std::to_string(list) + ", N " + std::to_string(N));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(on.limit), std::bit_cast<std::uint64_t>(off.limit))
        << on.limit << " vs " << off.limit;
    EXPECT_EQ(on.status, off.status);
    EXPECT_EQ(on.istat, off.istat);
    EXPECT_EQ(on.mmax, off.mmax);
    EXPECT_EQ(on.ncalls, off.ncalls);
    EXPECT_EQ(on.endpoints, off.endpoints);
    for (std::size_t i = 1; i <= 2; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(on.extra[i]), std::bit_cast<std::uint64_t>(off.extra[i])) << i;
    }
    // prob[m] of an interval whose f(m) was not above fmin at the last
    // evaluation keeps an older value; with a known background f depends on
    // mu, and which evaluation came last differs (not part of the result).
    const double fmin = ctx.c.fmin[static_cast<std::size_t>(k.Ifmin)];
    for (std::size_t m = 0; m < 10; ++m) {
      if (e.muB != 0.0 && !(on.f[m] > fmin && off.f[m] > fmin)) continue;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(on.prob[m]), std::bit_cast<std::uint64_t>(off.prob[m])) << m;
    }
  }
  // The bound stands in for fup at some checks of these lists.
  EXPECT_LT(calls_with, calls_without);
  RecordProperty("fup_with_bound", static_cast<int>(calls_with));
  RecordProperty("fup_without_bound", static_cast<int>(calls_without));
}

INSTANTIATE_TEST_SUITE_P(Shipped, IntervalBound, ::testing::ValuesIn(kListCases),
                         [](const auto& i) { return std::string(i.param.name); });

// ---- Where the bound gives none --------------------------------------------

class IntervalBoundDeclines : public ul::testing::ShippedTablesTest<> {};

// At a negative mu every interval's lookup refuses its arguments and fup
// abandons its evaluation (0, istat 5): no interval's probability bounds
// that, and the bound gives none.
TEST_F(IntervalBoundDeclines, WhereTheLookupsRefuse) {
  std::mt19937_64 rng(7);
  const Experiment e = experiment(rng, 35, Kind::uniform);
  load_list(e, 0.9, 1);
  ul::detail::SearchContext& ctx = context();
  const std::int64_t last = ul::detail::fup_last_interval(ctx);
  for (double mu : {-1.0, -47.3, -1e-12}) {
    EXPECT_EQ(ul::detail::fup(ctx, mu, 1), 0.0) << mu;
    EXPECT_EQ(ctx.c.istat, 5) << mu;
    for (std::int64_t m = 0; m <= 35; ++m) {
      EXPECT_EQ(ul::detail::fup_interval_bound(ctx, mu, m, last), -kInf) << "mu " << mu << ", m " << m;
    }
  }
}

// fup's loop over m stops at the first interval whose f(m) reaches 1 (here
// an event at fraction 0, so f(N - 1) = 1): no bound from the intervals
// beyond it; and none from intervals with f(m) not above fmin, nor from an m
// outside 0..N.
TEST_F(IntervalBoundDeclines, WhereFupDoesNotLookAtTheInterval) {
  std::mt19937_64 rng(8);
  Experiment e = experiment(rng, 30, Kind::uniform);
  e.FC[1] = 0.0;
  const std::vector<double> f = fractions_by_definition(e.FC);
  ASSERT_EQ(f[29], 1.0);
  load_list(e, 0.9, 7);  // fmin 0.5
  ul::detail::SearchContext& ctx = context();
  const std::int64_t last = ul::detail::fup_last_interval(ctx);
  EXPECT_EQ(last, 29);
  for (double mu : {30.0, 47.55, 60.0}) {
    EXPECT_EQ(ul::detail::fup_interval_bound(ctx, mu, 30, last), -kInf);
    EXPECT_EQ(ul::detail::fup_interval_bound(ctx, mu, 31, last), -kInf);
    EXPECT_EQ(ul::detail::fup_interval_bound(ctx, mu, -1, last), -kInf);
    int below = 0;
    for (std::int64_t m = 0; m <= 29; ++m) {
      const double b = ul::detail::fup_interval_bound(ctx, mu, m, last);
      if (!(f[static_cast<std::size_t>(m)] > 0.5)) {
        EXPECT_EQ(b, -kInf) << "m " << m;
        ++below;
      } else {
        EXPECT_TRUE(std::isfinite(b)) << "m " << m;
      }
    }
    EXPECT_GT(below, 0);
  }
}

// With a known background f depends on mu: the first event at fraction 0 of
// both the signal and the background gives f(N - 1) = t + (1 - t) = 1 at
// mu = 2 muB (t = 1/2, exact), so fup stops at N - 1 there and the bound of
// m = N is none, whatever `last` says; below N - 1 it bounds as usual.
TEST_F(IntervalBoundDeclines, WhereABackgroundStopsFupEarlier) {
  std::mt19937_64 rng(9);
  Experiment e = experiment(rng, 30, Kind::known);
  e.FC[1] = 0.0;
  e.FB[1] = 0.0;
  e.muB = 20.0;
  load_list(e, 0.9, 1);
  ul::detail::SearchContext& ctx = context();
  const double mu = 40.0;
  const double f = ul::detail::fup(ctx, mu, 1);
  ASSERT_EQ(ctx.c.f[29], 1.0);
  EXPECT_EQ(ul::detail::fup_interval_bound(ctx, mu, 30, 31), -kInf);
  const double b = ul::detail::fup_interval_bound(ctx, mu, 29, 31);
  ASSERT_TRUE(std::isfinite(b));
  EXPECT_LE(b, f);
  for (std::int64_t m = 0; m < 29; ++m) EXPECT_LE(ul::detail::fup_interval_bound(ctx, mu, m, 31), f) << m;
}

// ---- On two threads (also run under ThreadSanitizer) -----------------------

class IntervalBoundConcurrency : public ul::testing::ShippedTablesTest<> {
 protected:
  void TearDown() override {
    context().interval_bound = true;
    ul::testing::ShippedTablesTest<>::TearDown();
  }
};

// The search with the bound on two threads (each its own workspace) gives
// the bits of the full evaluations on a context of the test's.
TEST_F(IntervalBoundConcurrency, TwoThreadsGiveTheBitsWithoutTheBound) {
  std::mt19937_64 rng(10);
  std::uniform_int_distribution<std::int64_t> n_of(20, 60);
  const Kind kinds[] = {Kind::uniform, Kind::lumped, Kind::known};
  std::vector<Experiment> experiments;
  std::vector<ul::LimitInput> inputs;
  for (int k = 0; k < 90; ++k) {
    const Experiment e = experiment(rng, n_of(rng), kinds[k % 3]);
    ul::LimitInput in;
    in.fractions.assign(e.FC.begin() + 1, e.FC.end() - 1);
    in.background = e.muB;
    if (!e.FB.empty()) in.background_fractions.assign(e.FB.begin() + 1, e.FB.end() - 1);
    experiments.push_back(e);
    inputs.push_back(std::move(in));
  }
  ul::Options options;
  options.cl = 0.9;
  const ul::Tables tables = ul::Tables::load(kShippedData);
  const std::vector<ul::Result> threaded = ul::upper_limits(inputs, options, tables, 2);
  ASSERT_EQ(threaded.size(), inputs.size());
  context().interval_bound = false;
  for (std::size_t k = 0; k < experiments.size(); ++k) {
    std::int64_t status = 0;
    const double limit = search(experiments[k], 0.9, 1, status);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(threaded[k].limit), std::bit_cast<std::uint64_t>(limit)) << k;
    EXPECT_EQ(threaded[k].status, status) << k;
    if ((status & ul::status::kBackgroundOnly) != ul::status::kBackgroundOnly) {
      EXPECT_EQ(threaded[k].endpoints[0], context().u.Endpoints[1]) << k;
      EXPECT_EQ(threaded[k].endpoints[1], context().u.Endpoints[2]) << k;
    }
  }
}

}  // namespace
