// The sound limit: the smallest mu above which the objective stays positive
// up to the upper end, from a root of it, through objectives of known shape
// (jumps at given points, exactly-zero stretches, downward crossings), and
// the list of discontinuities of fup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "search/limit_search.hpp"

namespace {

using ul::detail::Objective;
using ul::detail::sound_limit;
using ul::detail::SoundLimit;

// Tolerance of the root searches at x, and the limit's allowed distance above
// the true crossing: the search stops within it, the probe above the root
// looks two of them away.
double tol(double x) { return (std::fabs(x) + 1.0) * ul::detail::kSearchEps; }

struct Shape {
  const char* name;
  // Piecewise objective: value at mu.
  double (*f)(double);
  double root;                 // the root the search starts from
  double upper;                // upper end of the search
  std::vector<double> breaks;  // discontinuities handed to the rule
  bool raised;                 // expected
  double limit;                // expected limit (the last upward crossing); 0 for a failed search
  double fell_at;              // expected point of the fall (0: not raised)
  bool failed;
};

// A jump down at 20 after a crossing at 5: three crossings, up, down (the
// jump), up at 25. The rule must take 25.
double jump_at_20(double mu) { return mu <= 20.0 ? mu - 5.0 : mu - 25.0; }
// Two jumps, at 20 and 30, each falling below zero again.
double jumps_at_20_and_30(double mu) {
  if (mu <= 20.0) return mu - 5.0;
  if (mu <= 30.0) return mu - 24.0;
  return mu - 33.0;
}
// A jump at 20 that stays positive: one crossing.
double harmless_jump(double mu) { return mu <= 20.0 ? mu - 5.0 : mu - 15.0; }
// Exactly zero from 3.89 to 4.35 (statistic and critical value on the same
// atom): only mu > 4.35 are excluded.
double plateau(double mu) {
  if (mu < 3.89) return mu - 3.89;
  if (mu <= 4.35) return 0.0;
  return mu - 4.35;
}
// Continuous, three crossings: up at 5, down at 7, up at 9.
double cubic(double mu) { return (mu - 5.0) * (mu - 7.0) * (mu - 9.0); }
// A peak of the critical value at a tabulated point (53.0) just above the
// root: fup dips below zero there alone.
double peak_at_a_node(double mu) { return mu == 53.0 ? -1e-6 : mu - 52.9875; }
// On an atom's curve: up at 5, then positive but within 1e-3 of zero
// (below kNearZero) up to 5.5, below zero (by 2e-5) from 5.5 to 5.6, far
// beyond the window above the root, and clearly positive from 5.6.
double along_an_atom(double mu) {
  if (mu < 5.0) return mu - 5.0;
  if (mu < 5.5) return 2e-4;
  if (mu < 5.6) return -2e-5;
  return mu - 5.59;
}
// Falls at 20 and never comes back before the upper end.
double never_back(double mu) { return mu <= 20.0 ? mu - 5.0 : -1.0; }

class SoundLimitShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(SoundLimitShapes, LastUpwardCrossing) {
  const Shape& s = GetParam();
  std::vector<double> looked_at;
  const Objective F = [&](const double& mu, const std::int32_t&) {
    looked_at.push_back(mu);
    return s.f(mu);
  };
  const SoundLimit r = sound_limit(F, s.root, s.upper, s.breaks);
  EXPECT_EQ(r.raised, s.raised);
  EXPECT_EQ(r.failed, s.failed);
  EXPECT_EQ(r.lower_root, s.root);
  if (s.failed) {
    EXPECT_EQ(r.limit, 0.0);
    return;
  }
  // The limit is at or above the crossing, within the search's tolerance.
  EXPECT_GE(r.limit, s.limit - tol(s.limit)) << r.limit;
  EXPECT_LE(r.limit, s.limit + 2.0 * tol(s.limit)) << r.limit;
  if (s.raised) {
    EXPECT_NEAR(r.fell_at, s.fell_at, 3.0 * tol(s.fell_at));
  }
  // Definition: positive everywhere above the limit (a grid to the upper end).
  for (double mu = r.limit + 2.0 * tol(r.limit); mu < s.upper; mu += 0.01) EXPECT_GT(s.f(mu), 0.0) << mu;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SoundLimitShapes,
    ::testing::Values(Shape{"jump_below_zero", jump_at_20, 5.0, 60.0, {3.0, 20.0, 40.0}, true, 25.0, 20.0, false},
                      Shape{"two_jumps", jumps_at_20_and_30, 5.0, 60.0, {20.0, 30.0}, true, 33.0, 30.0, false},
                      Shape{"jump_staying_positive", harmless_jump, 5.0, 60.0, {20.0}, false, 5.0, 0.0, false},
                      Shape{"root_above_the_jump", jump_at_20, 25.0, 60.0, {20.0}, false, 25.0, 0.0, false},
                      Shape{
                          "exactly_zero_stretch_from_its_lower_end", plateau, 3.89, 10.0, {}, true, 4.35, 3.89, false},
                      Shape{"exactly_zero_stretch_from_inside", plateau, 4.1, 10.0, {}, true, 4.35, 4.1, false},
                      Shape{"downward_root", cubic, 7.0, 20.0, {}, true, 9.0, 7.0, false},
                      Shape{"fall_on_an_atom_beyond_the_window", along_an_atom, 5.0, 20.0, {}, true, 5.6, 5.5, false},
                      Shape{"dip_at_a_tabulated_point", peak_at_a_node, 52.9875, 70.0, {54.5}, true, 53.0, 53.0, false},
                      Shape{"no_return_before_the_upper_end", never_back, 5.0, 60.0, {20.0}, true, 0.0, 20.0, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SoundLimit, LooksOnlyBetweenTheRootAndTheUpperEnd) {
  std::vector<double> looked_at;
  const Objective F = [&](const double& mu, const std::int32_t& flag) {
    looked_at.push_back(mu);
    EXPECT_EQ(flag, 1);
    return mu - 5.0;
  };
  const std::vector<double> breaks = {2.0, 4.0, 10.0, 20.0, 30.0, 60.0};
  const SoundLimit r = sound_limit(F, 5.0, 25.0, breaks);
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(r.limit, 5.0);
  // The probe just above the root; the tabulated points of the critical
  // value (steps of 0.0125 below 12) up to 0.1 above the root; then 10 and
  // 20 just above themselves; nothing below the root, nothing at or above
  // the upper end.
  ASSERT_EQ(looked_at.size(), 1u + 7u + 2u);
  EXPECT_NEAR(looked_at[0], 5.0 + 2.0 * tol(5.0), 1e-12);
  for (int k = 1; k <= 7; ++k) EXPECT_NEAR(looked_at[static_cast<std::size_t>(k)], 5.0 + 0.0125 * k, 1e-12) << k;
  EXPECT_GT(looked_at[8], 10.0);
  EXPECT_LT(looked_at[8], 10.0 * (1.0 + 1e-8));
  EXPECT_GT(looked_at[9], 20.0);
  EXPECT_LT(looked_at[9], 20.0 * (1.0 + 1e-8));
}

TEST(SoundLimit, PositiveLowerBoundSparesTheObjective) {
  // F = mu - 5 and a lower bound F - 0.05: F is evaluated only where the
  // bound is not positive (the probe and the tabulated points up to 5.05),
  // the bound at every point looked at (probe, 7 tabulated points, 10 and 20).
  int f_calls = 0;
  int bound_calls = 0;
  const Objective F = [&](const double& mu, const std::int32_t&) {
    ++f_calls;
    return mu - 5.0;
  };
  const Objective lower = [&](const double& mu, const std::int32_t&) {
    ++bound_calls;
    return mu - 5.05;
  };
  const std::vector<double> breaks = {10.0, 20.0};
  const SoundLimit r = sound_limit(F, 5.0, 25.0, ul::detail::fup_grid(breaks), lower);
  EXPECT_FALSE(r.raised);
  EXPECT_EQ(r.limit, 5.0);
  EXPECT_EQ(f_calls, 1 + 4);
  EXPECT_EQ(bound_calls, 1 + 7 + 2);
}

// The second lower bound, `bound`, decides a check only as F would: a sign
// where only the sign counts, and on the tabulated points near the limit
// only where it reaches kNearZero (below that the walk follows the points
// beyond the window). F: up at 20.05, 2e-3 up to 20.15 (above kNearZero),
// -1 from there to 20.25, 1 above. At 20.1 F stays above kNearZero, so the
// walk stops at the window's end and never sees the dip; a bound of 5e-4
// there (positive, below kNearZero) must not make it go on to 20.2.
double near_zero_then_dip(double mu) {
  if (mu < 20.05) return mu - 20.05;
  if (mu < 20.15) return 2e-3;
  if (mu < 20.25) return -1.0;
  return 1.0;
}

struct BoundCase {
  const char* name;
  double below_F;  // bound = F - below_F (infinity: no bound anywhere)
  int f_calls;     // evaluations of F with the bound
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class SoundLimitBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(SoundLimitBound, SameLimitAsWithoutIt) {
  const BoundCase& k = GetParam();
  int f_calls = 0;
  const Objective F = [&](const double& mu, const std::int32_t&) {
    ++f_calls;
    return near_zero_then_dip(mu);
  };
  const Objective bound = [&](const double& mu, const std::int32_t&) {
    return std::isinf(k.below_F) ? -HUGE_VAL : near_zero_then_dip(mu) - k.below_F;
  };
  const auto grid = ul::detail::fup_grid(std::span<const double>{});
  const SoundLimit plain = sound_limit(F, 20.05, 30.0, grid);
  EXPECT_FALSE(plain.raised);
  EXPECT_EQ(plain.limit, 20.05);
  f_calls = 0;
  const SoundLimit with = sound_limit(F, 20.05, 30.0, grid, {}, bound);
  EXPECT_EQ(with.raised, plain.raised);
  EXPECT_EQ(with.limit, plain.limit);
  EXPECT_EQ(with.fell_at, plain.fell_at);
  EXPECT_EQ(f_calls, k.f_calls);
}

INSTANTIATE_TEST_SUITE_P(Bounds, SoundLimitBound,
                         ::testing::Values(BoundCase{"none", HUGE_VAL, 2},            // the probe and 20.1
                                           BoundCase{"below_near_zero", 1.5e-3, 1},   // the sign of the probe only
                                           BoundCase{"above_near_zero", 0.5e-3, 0}),  // both checks
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(SoundLimit, TabulatedPointsOfAGrid) {
  // Without the third table the low table serves mu below 12 (steps of
  // 0.025 up to 6, of 0.05 up to 12); above its end the main table's listed
  // mu, then none.
  const std::vector<double> main_mu = {54.5, 56.0, 58.0, 70.0};
  ul::detail::FupGrid g = ul::detail::fup_grid(std::span<const double>{});
  g.third_table = false;
  g.main_mu = main_mu;
  struct {
    double mu, next;
  } cases[] = {{1.6, 1.625},  {5.99, 6.0},  {6.0, 6.05},  {11.97, 12.0}, {12.0, 12.1},
               {54.45, 54.5}, {54.5, 56.0}, {56.0, 58.0}, {60.0, 70.0}};
  for (const auto& c : cases) EXPECT_NEAR(g.next_node(c.mu), c.next, 1e-12) << c.mu;
  EXPECT_TRUE(std::isinf(g.next_node(70.0)));
  // The grid's own points, where the block position rounds either way:
  // always the next one strictly above.
  for (int n = 300; n < 722; ++n) {
    const double x = (n - 177) / 10.0;
    EXPECT_GT(g.next_node(x), x) << x;
    EXPECT_NEAR(g.next_node(x), x + 0.1, 1e-12) << x;
    EXPECT_NEAR(g.next_node(std::nextafter(x, 0.0)), x, 1e-12) << x;
  }
}

TEST(SoundLimit, TabulatedPointsOfTheCriticalValue) {
  struct {
    double mu, next;
  } cases[] = {{1.6, 1.6125}, {5.0, 5.0125}, {5.00625, 5.0125}, {11.99, 12.0}, {12.0, 12.1},
               {12.05, 12.1}, {53.0, 53.1},  {52.95, 53.0},     {54.45, 54.5}};
  for (const auto& c : cases) EXPECT_NEAR(ul::detail::next_table_node(c.mu), c.next, 1e-12) << c.mu;
  EXPECT_TRUE(std::isinf(ul::detail::next_table_node(54.5)));
  EXPECT_TRUE(std::isinf(ul::detail::next_table_node(100.0)));
  EXPECT_DOUBLE_EQ(ul::detail::node_window(5.0), 0.1);
  EXPECT_DOUBLE_EQ(ul::detail::node_window(50.0), 0.25);
}

TEST(SoundLimit, DiscontinuitiesOfFup) {
  const auto d = ul::detail::layout_discontinuities();
  ASSERT_FALSE(d.empty());
  EXPECT_TRUE(std::is_sorted(d.begin(), d.end()));
  EXPECT_EQ(std::adjacent_find(d.begin(), d.end()), d.end());  // no duplicates
  const auto has = [&](double x) {
    return std::any_of(d.begin(), d.end(), [&](double v) { return std::fabs(v - x) <= 1e-12 * x; });
  };
  // The switches of the statistic and of the critical-value tables (the end
  // of the main table comes from the loaded file, not from its layout).
  EXPECT_TRUE(has(12.0));
  EXPECT_TRUE(has(54.5));
  EXPECT_FALSE(has(20000.0));
  // 49 rows of the finer table below 12, the 15 rows of the coarser one
  // from 12 to 54.5 (below 12 its rows are every other row of the finer
  // one), 12 and 54.5.
  EXPECT_EQ(d.size(), 49u + 15u + 2u);
  // The row boundaries of the two probability tables below 54.5 (the rows
  // of the coarser table are every other row of the finer one below 12).
  for (int k = 1; k < 50; ++k) EXPECT_TRUE(has(std::exp(k / 20.0))) << k;
  for (int k = 1; k < 40; ++k) EXPECT_TRUE(has(std::exp(k / 10.0))) << k;
  EXPECT_FALSE(has(std::exp(4.0)));  // 54.598: fup uses Cinf there
  // Each is where the row index of its table changes: just below and just above differ.
  for (int k = 1; k < 40; ++k) {
    const double x = std::exp(k / 10.0);
    EXPECT_EQ(static_cast<int>(10.0 * std::log(x * (1.0 + ul::detail::kJustAbove)) + 1.0), k + 1) << k;
    EXPECT_EQ(static_cast<int>(10.0 * std::log(x * (1.0 - ul::detail::kJustAbove)) + 1.0), k) << k;
  }
  for (int k = 1; k < 50; ++k) {
    const double x = std::exp(k / 20.0);
    EXPECT_EQ(static_cast<int>(20.0 * std::log(x * (1.0 + ul::detail::kJustAbove)) + 1.0), k + 1) << k;
  }
}

}  // namespace

namespace {

// An abrupt fall between two tabulated points, below the band's end: F is up
// at 15.8 and 2e-4 (within kFallWindow of zero) up to 15.867, then -1e-4 up
// to 15.88 and 2e-4 above. The points the walk looks at (15.85, 15.9, ...)
// all lie where F is positive; only the points just above the falls, which
// `falls` gives, see the stretch. `height` scales F above zero: at 100 times
// it lies beyond kFallWindow everywhere the walk looks, and the falls are
// looked for only between the root (where F is zero) and the first point.
struct FallCase {
  const char* name;
  double height;
  bool with_falls;
  bool raised;
  int fall_calls;  // calls of `falls`
};

void PrintTo(const FallCase& c, std::ostream* os) { *os << c.name; }

class SoundLimitFalls : public ::testing::TestWithParam<FallCase> {};

TEST_P(SoundLimitFalls, LooksJustAboveTheFallsNearZero) {
  const FallCase& k = GetParam();
  const auto shape = [&k](double mu) {
    if (mu < 15.8) return mu - 15.8;
    if (mu >= 15.867 && mu < 15.88) return -1e-4;
    return 2e-4 * k.height;
  };
  const Objective F = [&](const double& mu, const std::int32_t&) { return shape(mu); };
  int fall_calls = 0;
  const ul::detail::FallPoints falls = [&](double a, double b, std::span<double> out) -> std::size_t {
    ++fall_calls;
    std::size_t n = 0;
    for (const double q : {15.867 * (1.0 + 1e-12), 15.88 * (1.0 + 1e-12)}) {
      if (q > a && q < b && n < out.size()) out[n++] = q;
    }
    return n;
  };
  auto grid = ul::detail::fup_grid(std::span<const double>{});
  grid.band_to = 20.0;
  const SoundLimit r = sound_limit(F, 15.8, 30.0, grid, {}, {}, k.with_falls ? falls : ul::detail::FallPoints{});
  EXPECT_EQ(r.raised, k.raised);
  if (k.raised) {
    EXPECT_GE(r.limit, 15.88);
    EXPECT_LE(r.limit, 15.88 + 2.0 * tol(15.88));
    EXPECT_GT(r.fell_at, 15.867);
    EXPECT_LT(r.fell_at, 15.88);
  } else {
    EXPECT_EQ(r.limit, 15.8);
  }
  EXPECT_EQ(fall_calls, k.fall_calls);
}

INSTANTIATE_TEST_SUITE_P(Falls, SoundLimitFalls,
                         ::testing::Values(FallCase{"unseen_without_the_falls", 1.0, false, false, 0},
                                           // (15.8, 15.85) and (15.85, 15.9); from the new limit 15.88 on, F stays
                                           // within the window: both halves of every cell up to 20.
                                           FallCase{"found_with_them", 1.0, true, true, 2 + 2 + 82},
                                           FallCase{"not_looked_for_far_from_zero", 100.0, true, false, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
