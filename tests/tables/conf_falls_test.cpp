// The falls of an interval's probability along mu at a fixed fraction
// (Lookups::conf_down_jumps) on the shipped tables, against a fine scan of
// the lookup itself: every fall the scan sees must be one that is reported,
// and every one reported must be a fall of the lookup, bracketed tightly.
// Steps of the scan where the incomplete gamma function (the last point of
// the interpolation) steps by its own truncation, or where the table's row
// changes, are not falls of the interpolation and are left out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "numerics/gamma.hpp"
#include "table_store.hpp"
#include "tables/lookups.hpp"

namespace {

struct FallCase {
  const char* name;
  std::int64_t m;
  double fm;
  double a;
  double b;
};

void PrintTo(const FallCase& c, std::ostream* os) { *os << c.name; }

// The shipped tables, loaded as the lookups need them.
const ul::Lookups& shipped() {
  static const ul::testing::TablesIn tables(UL_DATA_DIR);
  return tables.lookups();
}

class ConfFalls : public ::testing::TestWithParam<FallCase> {};

double value(std::int64_t m, double fm, double mu) {
  std::int64_t status = 0;
  return shipped().ConfLevNew(m, fm * mu, mu, status);
}

// A row boundary of either table (or the hand-over at 12) in [lo, hi].
bool row_boundary_in(double lo, double hi) {
  for (const double scale : {10.0, 20.0}) {
    if (std::floor(scale * std::log(lo)) != std::floor(scale * std::log(hi))) return true;
  }
  return lo <= 12.0 && hi >= 12.0;
}

TEST_P(ConfFalls, EveryFallOfTheLookupIsReportedAndNothingElse) {
  const FallCase& k = GetParam();
  std::array<ul::ConfDownJump, 256> out{};
  const std::size_t n = shipped().conf_down_jumps(k.m, k.fm, k.a, k.b, out, 0);
  ASSERT_LE(n, out.size());
  ASSERT_GE(n, 1u) << "each case holds at least one fall";
  for (std::size_t j = 0; j < n; ++j) {
    const ul::ConfDownJump& f = out[j];
    EXPECT_GT(f.below, k.a);
    EXPECT_LT(f.above, k.b);
    EXPECT_LT(f.below, f.above);
    EXPECT_LE(f.above - f.below, 1e-11 * f.above);
    if (j > 0) {
      EXPECT_GE(f.below, out[j - 1].above);
    }
    EXPECT_EQ(f.before, value(k.m, k.fm, f.below));
    EXPECT_EQ(f.after, value(k.m, k.fm, f.above));
    EXPECT_LT(f.after, f.before);
  }
  // The scan: a step whose change lies below the mean of its neighbours'
  // by more than 1e-6 holds a fall.
  const int steps = 40000;
  const double h = (k.b - k.a) / steps;
  std::vector<double> v(steps + 1);
  std::vector<double> g(steps + 1);
  for (int i = 0; i <= steps; ++i) {
    const double mu = k.a + h * i;
    v[static_cast<std::size_t>(i)] = value(k.m, k.fm, mu);
    g[static_cast<std::size_t>(i)] = ul::GAMDIS(mu, static_cast<double>(k.m + 1));
  }
  int seen = 0;
  for (int i = 1; i + 2 <= steps; ++i) {
    const auto d = [&](const std::vector<double>& y, int s) {
      return y[static_cast<std::size_t>(s + 1)] - y[static_cast<std::size_t>(s)];
    };
    const double lo = k.a + h * i;
    const double hi = lo + h;
    if (!(d(v, i) < 0.5 * (d(v, i - 1) + d(v, i + 1)) - 1e-6)) continue;
    if (row_boundary_in(lo, hi)) continue;
    if (std::fabs(d(g, i) - 0.5 * (d(g, i - 1) + d(g, i + 1))) > 1e-9) continue;
    ++seen;
    bool reported = false;
    for (std::size_t j = 0; j < n; ++j) reported = reported || (out[j].above > lo && out[j].below < hi);
    EXPECT_TRUE(reported) << "a fall of " << d(v, i) << " in [" << lo << ", " << hi << "] is not reported";
  }
  EXPECT_GE(seen, 1);
}

INSTANTIATE_TEST_SUITE_P(Shipped, ConfFalls,
                         ::testing::Values(
                             // The largest gap of a list lost at CL 0.8: C_0 falls by 1.1e-4 at 15.867,
                             // from above the critical value to below it.
                             FallCase{"empty_interval_near_15_9", 0, 0.313243, 15.80, 15.95},
                             // The fine table (m up to 5, mu up to 12), where the falls are largest.
                             FallCase{"one_event_fine_table", 1, 0.44142, 2.2, 2.5},
                             FallCase{"five_events_fine_table", 5, 0.68778, 4.0, 5.0},
                             // Across the hand-over from the fine table to the coarse one at 12.
                             FallCase{"three_events_across_12", 3, 0.60, 11.0, 13.0},
                             // The coarse table, at m where only it serves, below and in the band.
                             FallCase{"six_events_coarse_table", 6, 0.32, 40.0, 48.0},
                             FallCase{"ten_events_near_the_switch", 10, 0.38, 48.0, 54.5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Arguments without falls: fractions at which the lookup gives an edge value,
// an m beyond the coarse table (the Poisson probability), an empty range.
TEST(ConfFallsNone, WhereTheLookupIsSmooth) {
  std::array<ul::ConfDownJump, 8> out{};
  const ul::Lookups& lookups = shipped();
  EXPECT_EQ(lookups.conf_down_jumps(0, 0.999995, 2.0, 50.0, out, 0), 0u);
  EXPECT_EQ(lookups.conf_down_jumps(0, 0.0, 2.0, 50.0, out, 0), 0u);
  EXPECT_EQ(lookups.conf_down_jumps(51, 0.9, 2.0, 50.0, out, 0), 0u);
  EXPECT_EQ(lookups.conf_down_jumps(0, 0.3, 16.0, 15.0, out, 0), 0u);
  // A full output is reported as such.
  std::array<ul::ConfDownJump, 1> one{};
  EXPECT_EQ(lookups.conf_down_jumps(0, 0.313243, 1.0, 54.0, one, 0), one.size() + 1);
}

}  // namespace
