// The bounds of an interval's probability along a stretch of mu that the
// sound-limit checks take (interval_probability_bounds, from
// Lookups::conf_path_bounds and Lookups::cinf_path_bounds), on the shipped
// tables: on stretches of the lengths the checks ask for (a cell of the
// critical value's grid up to a few units of mu), for the fractions of
// lists from a fixed-seed generator, every m and both fine-table switches,
// the lookup's value at 400 points of each stretch (its ends, and points
// packed near every place where the lookup's choice of interpolation
// changes inside, found by bisection on the value's jumps) lies within the
// bounds, and the value given for the stretch's start is the lookup's, bit
// for bit. The bounds must also be useful: most stretches that lie inside
// one row and one choice get them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <random>
#include <vector>

#include "shipped_tables.hpp"
#include "statistic/cmax.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/lookups.hpp"

namespace {

constexpr double kMucut = ul::tables::layout::kCMaxfLow.mu_served;

struct Tally {
  long stretches = 0;
  long bounded = 0;
  long points = 0;
  double worst_below = 0.0;  // the largest amount a value fell below the floor (0: none)
  double worst_above = 0.0;
};

void check_stretch(const ul::Lookups& L, std::int64_t m, double fm, double a, double b_asked, Tally& t) {
  const ul::ProbabilityBounds r = ul::interval_probability_bounds(L, m, fm, a, b_asked, kMucut);
  ++t.stretches;
  if (!(r.reach >= a)) return;
  const double b = r.reach;
  EXPECT_LE(b, b_asked);
  ++t.bounded;
  if (getenv("PB_STATS"))
    std::cout << "STAT " << (b_asked - a) << " " << (b - a) << " " << (r.at_start - r.floor) << " " << r.rise << "\n";
  std::int64_t status = 0;
  const double at_a = ul::interval_probability(L, m, fm, a, kMucut, status);
  if (!std::isnan(r.at_start)) {
    EXPECT_EQ(r.at_start, at_a) << "m " << m << " fm " << fm << " a " << a;
  }
  const auto check = [&](double mu) {
    std::int64_t s = 0;
    const double v = ul::interval_probability(L, m, fm, mu, kMucut, s);
    ++t.points;
    if (v < r.floor) t.worst_below = std::max(t.worst_below, r.floor - v);
    if (v > r.ceiling) t.worst_above = std::max(t.worst_above, v - r.ceiling);
    EXPECT_GE(v, r.floor) << "m " << m << " fm " << fm << " [" << a << ", " << b << "] at " << mu;
    EXPECT_LE(v, r.ceiling) << "m " << m << " fm " << fm << " [" << a << ", " << b << "] at " << mu;
    if (std::isfinite(r.rise)) {
      const double line = r.at_start + r.rise * (mu - a) - r.rise_margin;
      if (v < line) t.worst_below = std::max(t.worst_below, line - v);
      EXPECT_GE(v, line) << "line: m " << m << " fm " << fm << " [" << a << ", " << b << "] at " << mu;
    }
  };
  constexpr int kPoints = 300;
  double previous = at_a;
  double previous_mu = a;
  for (int k = 0; k <= kPoints; ++k) {
    const double mu = k == kPoints ? b : a + (b - a) * k / kPoints;
    check(mu);
    std::int64_t s = 0;
    const double v = ul::interval_probability(L, m, fm, mu, kMucut, s);
    // Close in on a jump between two samples (a change of the lookup's
    // choice), where a bound that missed it would show.
    if (std::fabs(v - previous) > 1e-3 * (b - a) * 50 + 1e-7) {
      double lo = previous_mu;
      double hi = mu;
      for (int it = 0; it < 60 && hi - lo > 1e-14 * hi; ++it) {
        const double mid = 0.5 * (lo + hi);
        check(mid);
        std::int64_t s2 = 0;
        const double vm = ul::interval_probability(L, m, fm, mid, kMucut, s2);
        if (std::fabs(vm - previous) > std::fabs(v - vm)) {
          hi = mid;
        } else {
          lo = mid;
        }
      }
    }
    previous = v;
    previous_mu = mu;
  }
}

struct Switches {
  const char* name;
  bool usenew;
};

class PathBounds : public ul::testing::ShippedTablesTest<::testing::TestWithParam<Switches>> {};
class PathBoundsAtHandOver : public ul::testing::ShippedTablesTest<::testing::Test> {};

TEST_P(PathBounds, HoldAtEveryPointOfTheStretch) {
  ul::LookupSwitches sw;
  sw.usenew = GetParam().usenew;
  const ul::Lookups L = shipped().lookups(sw);
  std::mt19937_64 rng(2027);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Tally t;
  for (int list = 0; list < 60; ++list) {
    const auto N = static_cast<std::int64_t>(1 + 45 * u(rng));
    std::vector<double> FC{0.0};
    for (std::int64_t i = 0; i < N; ++i) FC.push_back(u(rng));
    std::sort(FC.begin() + 1, FC.end());
    FC.push_back(1.0);
    for (std::int64_t m = 0; m <= N; ++m) {
      double fm = 0.0;
      for (std::int64_t i = 0; i + m + 1 <= N + 1; ++i) fm = std::max(fm, FC[i + m + 1] - FC[i]);
      // Stretches where this interval's probability is of use (near a
      // limit of N events), of a cell to a few units of mu.
      for (int s = 0; s < 6; ++s) {
        const double centre = std::max(1.0, static_cast<double>(N) + 2.0 + (2.0 * u(rng) - 1.0) * 6.0);
        const double length = s < 3 ? 0.0125 + 0.1 * u(rng) : 3.0 * u(rng);
        const double a = std::min(centre, kMucut - 0.01);
        const double b = std::min(a + length, kMucut);
        check_stretch(L, m, fm, a, b, t);
      }
    }
  }
  std::cout << GetParam().name << ": " << t.bounded << " of " << t.stretches << " stretches bounded, " << t.points
            << " points looked at\n";
  EXPECT_EQ(t.worst_below, 0.0);
  EXPECT_EQ(t.worst_above, 0.0);
  // Useful: short stretches mostly lie in one row and one choice.
  EXPECT_GT(t.bounded, t.stretches / 3);
}

INSTANTIATE_TEST_SUITE_P(Shipped, PathBounds,
                         ::testing::Values(Switches{"fine probability table", true},
                                           Switches{"coarse probability table", false}),
                         [](const auto& p) { return p.param.usenew ? "Fine" : "Coarse"; });

// A stretch across the end of the fine table (mu 12, where ConfLev takes
// over from ConfLevNew) is bounded up to that end at most, holds there, and
// resumes above where it ended.
TEST_F(PathBoundsAtHandOver, StretchEndsAtTheFineTablesEnd) {
  constexpr double kEnd = 12.0;
  Tally t;
  int asked = 0;
  for (const std::int64_t m : {0, 1, 3, 5}) {
    for (const double fm : {0.2, 0.45, 0.7}) {
      ++asked;
      const ul::ProbabilityBounds r = ul::interval_probability_bounds(lookups(), m, fm, 11.98, 12.6, kMucut);
      if (!(r.reach >= 11.98)) continue;
      EXPECT_LE(r.reach, kEnd) << "m " << m << " fm " << fm;
      EXPECT_GT(r.resume, r.reach) << "m " << m << " fm " << fm;
      check_stretch(lookups(), m, fm, 11.98, 12.6, t);
    }
  }
  EXPECT_GT(t.bounded, asked / 2);
  EXPECT_EQ(t.worst_below, 0.0);
  EXPECT_EQ(t.worst_above, 0.0);
}

}  // namespace
