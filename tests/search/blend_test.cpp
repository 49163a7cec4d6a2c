// The statistic across the switch to the large-mu form: the weight of the
// blend at the ends of its band and inside it, the probability of one
// interval there against the two forms it blends, the status a search acts
// on, and the continuity of fup at the switch with the shipped tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "search/upper_lim.hpp"
#include "shipped_tables.hpp"
#include "statistic/cmax.hpp"
#include "statistic/context.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tolerances.hpp"

namespace {

namespace tol = ul::testing::tol;
constexpr double kSwitch = ul::tables::layout::kCMaxfLow.mu_served;  // 54.5
constexpr double kFrom = ul::kBlendFrom;                             // start of the band

struct WeightCase {
  const char* name;
  double mu;
  double mucut;
  double expected;
};

class BlendWeight : public ::testing::TestWithParam<WeightCase> {};

TEST_P(BlendWeight, IsLinearAcrossTheBandAndFlatOutside) {
  const WeightCase& c = GetParam();
  EXPECT_NEAR(ul::blend_weight(c.mu, c.mucut), c.expected, tol::kRoundoff) << c.mu;
  EXPECT_EQ(ul::finite_form_enters(c.mu, c.mucut), c.expected < 1.0);
}

// Closed-form weights: 0 up to the start of the band, (mu - from)/(cut - from)
// inside, 1 from the switch on; with a cut at or below the band's start no
// band at all (a cut of 0: the large-mu form everywhere).
INSTANTIATE_TEST_SUITE_P(
    Ends, BlendWeight,
    ::testing::Values(WeightCase{"far_below", 20.0, kSwitch, 0.0}, WeightCase{"band_start", kFrom, kSwitch, 0.0},
                      WeightCase{"just_inside_the_start", kFrom + 1e-9, kSwitch, 1e-9 / (kSwitch - kFrom)},
                      WeightCase{"quarter", kFrom + 0.25 * (kSwitch - kFrom), kSwitch, 0.25},
                      WeightCase{"middle", 0.5 * (kFrom + kSwitch), kSwitch, 0.5},
                      WeightCase{"just_below_the_switch", kSwitch - 1e-9, kSwitch, 1.0 - 1e-9 / (kSwitch - kFrom)},
                      WeightCase{"switch", kSwitch, kSwitch, 1.0}, WeightCase{"above", 60.0, kSwitch, 1.0},
                      WeightCase{"no_band_below_a_low_cut", 11.0, 12.0, 0.0},
                      WeightCase{"no_band_at_a_low_cut", 12.0, 12.0, 1.0},
                      WeightCase{"cut_zero_at_the_switch", kSwitch, 0.0, 1.0},
                      WeightCase{"cut_zero_small_mu", 2.0, 0.0, 1.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class ShippedTables : public ul::testing::ShippedTablesTest<> {};

struct ProbabilityCase {
  const char* name;
  std::int64_t m;
  double fm;
  double mu;
};

class BlendedProbability : public ShippedTables, public ::testing::WithParamInterface<ProbabilityCase> {};

TEST_P(BlendedProbability, IsTheWeightedSumOfBothForms) {
  const ProbabilityCase& c = GetParam();
  const double x = c.fm * c.mu;
  std::int64_t s_finite = -1, s_large = -1, s = -1;
  const double finite = lookups().ConfLevNew(c.m, x, c.mu, s_finite);
  const double large = lookups().Cinf((static_cast<double>(c.m) - x) / std::sqrt(x), c.fm, s_large);
  const double p = ul::interval_probability(lookups(), c.m, c.fm, c.mu, kSwitch, s);
  // The weight from its closed form, not from the code under test.
  const double w = c.mu <= kFrom ? 0.0 : c.mu >= kSwitch ? 1.0 : (c.mu - kFrom) / (kSwitch - kFrom);
  if (w == 0.0) {
    EXPECT_EQ(p, finite);
  } else if (w == 1.0) {
    EXPECT_EQ(p, large);
  } else {
    EXPECT_NEAR(p, (1.0 - w) * finite + w * large, tol::kRoundoff);
  }
  // The status a search acts on: ConfLevNew's wherever it enters, Cinf's
  // from the switch on.
  EXPECT_EQ(s, w < 1.0 ? s_finite : s_large);
  // The two forms differ here, so the blend is not one of them in the band.
  if (w > 0.0 && w < 1.0) {
    EXPECT_GT(std::fabs(finite - large), 1e-3) << "a case that cannot tell the forms apart";
  }
}

// Intervals of every kind across the band: short ones of few events, the
// interval of all events (f = 1) and a large empty one.
INSTANTIATE_TEST_SUITE_P(AcrossTheBand, BlendedProbability,
                         ::testing::Values(ProbabilityCase{"below_the_band", 3, 0.08, 40.0},
                                           ProbabilityCase{"band_start", 3, 0.08, kFrom},
                                           ProbabilityCase{"inside_few_events", 3, 0.2, 47.0},
                                           ProbabilityCase{"inside_many_events", 30, 0.5, 50.0},
                                           ProbabilityCase{"inside_all_events", 52, 1.0, 52.0},
                                           ProbabilityCase{"inside_empty", 0, 0.1, 53.0},
                                           ProbabilityCase{"just_below_the_switch", 10, 0.2, kSwitch - 1e-7},
                                           ProbabilityCase{"switch", 10, 0.2, kSwitch},
                                           ProbabilityCase{"above", 10, 0.2, 56.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ShippedTables, AConfLevNewRejectionInTheBandIsPassedOnUnblended) {
  // A negative count: ConfLevNew returns -1 with status 2, which makes fup
  // abandon its evaluation; in the band that value comes back as it is.
  std::int64_t s = 0;
  EXPECT_EQ(ul::interval_probability(lookups(), -1, 0.3, 50.0, kSwitch, s), -1.0);
  EXPECT_EQ(s, 2);
}

struct StatusCase {
  const char* name;
  double mu;
};

class CinfStatusInFup : public ShippedTables, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(CinfStatusInFup, DoesNotAbandonTheEvaluation) {
  // One event at 0.999: the empty interval below it holds 0.999 mu, so its
  // deviate y = -sqrt(0.999 mu) lies below the range of Cinf's table (status
  // 2, value 1) at and just below the switch. That status is Cinf's, not a
  // rejection by ConfLevNew: the evaluation goes on, CMax is 1.
  std::vector<double> FC{0.0, 0.999, 1.0};
  std::int64_t status = 0;
  ul::detail::SearchContext ctx = shipped().context();
  (void)ul::detail::upper_lim(ctx, 0.9, 1, 1, FC.data(), 0.0, nullptr, status);
  const double mu = GetParam().mu;
  const double r = ul::detail::fup(ctx, mu, 1);
  EXPECT_NE(ctx.c.istat, 5);
  EXPECT_NEAR(r, 1.0 - lookups().CMaxinf(0.9, 1, mu), tol::kRoundoff + 0.01 * (1.0 - ul::blend_weight(mu, kSwitch)));
  EXPECT_EQ(ctx.c.ncalls, 1);
}

INSTANTIATE_TEST_SUITE_P(AtAndBelowTheSwitch, CinfStatusInFup,
                         ::testing::Values(StatusCase{"switch", kSwitch}, StatusCase{"in_the_band", 54.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ShippedTables, FupIsContinuousAtTheSwitch) {
  // Random pure-signal lists of about 54.5 events: fup just below and just
  // above the switch. CMax is continuous there (the blend reaches the
  // large-mu form at the switch); what is left is the step of the critical
  // value from the low table's block at 54.5 to the main table's, two Monte
  // Carlo estimates of the same quantile (1.6e6 and 1e6 experiments: at CL
  // 0.9 errors of about 1e-4 in c each). Before the blend the median
  // jump was 0.05 and one list in ten jumped by more than 0.25.
  std::mt19937_64 rng(31337);
  std::poisson_distribution<int> count(kSwitch);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double crit_step =
      std::fabs(lookups().CMaxinf(0.9, 1, kSwitch * (1 + 1e-12)) - lookups().CMaxinf(0.9, 1, kSwitch));
  EXPECT_LT(crit_step, 2e-3);
  double worst = 0.0;
  ul::detail::SearchContext ctx = shipped().context();
  for (int list = 0; list < 300; ++list) {
    const int n = count(rng);
    std::vector<double> FC{0.0};
    for (int k = 0; k < n; ++k) FC.push_back(u(rng));
    std::sort(FC.begin() + 1, FC.end());
    FC.push_back(1.0);
    std::int64_t status = 0;
    (void)ul::detail::upper_lim(ctx, 0.9, 1, n, FC.data(), 0.0, nullptr, status);
    const double below = ul::detail::fup(ctx, kSwitch * (1 - 1e-12), 1);
    const double above = ul::detail::fup(ctx, kSwitch * (1 + 1e-12), 1);
    worst = std::max(worst, std::fabs(above - below));
  }
  EXPECT_LE(worst, crit_step + 1e-9) << "CMax jumps at the switch";
}

TEST_F(ShippedTables, MainTableStaysAboveTheAtomJustPastTheSwitch) {
  // At CL 0.9 and fmin 0 the critical value at the node 54.5 is the atom
  // a_42, the probability of the whole range holding 42 events: every
  // experiment with at most 42 events has CMax at or below it. Just past
  // the node the level stays in that atom while a_42(mu) rises, so a chord
  // to the next node that falls below the atom curve excludes all of them
  // (the main table before its first cell was checked densely covered
  // 0.898 at 54.55, 2.7 combined errors below CL, and lay below the curve
  // from 54.501 on). The table keeps the chord above the curve up to the
  // next checked point, 54.52.
  constexpr std::int64_t kAtom = 42;
  const auto atom = [](double mu) {
    std::int64_t status = 0;
    const double a = ul::interval_probability(lookups(), kAtom, 1.0, mu, kSwitch, status);
    EXPECT_EQ(status, 0) << "mu = " << mu;
    return a;
  };
  for (int k = 0; k <= 40; ++k) {
    const double mu = kSwitch + 0.0005 * k;
    EXPECT_GT(lookups().CMaxinf(0.9, 1, mu), atom(mu)) << "mu = " << mu;
  }
}

}  // namespace
