// C_0(x, mu), the largest-empty-interval distribution, against 80-digit
// mpmath values (data/largest_gap_reference.txt, made by
// data/make_largest_gap_reference.py) and its own limiting cases.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tablegen/largest_gap.hpp"
#include "tolerances.hpp"

namespace ul::tablegen {
namespace {

struct Reference {
  double mu, x, value;
};

std::vector<Reference> load_reference() {
  std::ifstream in(std::string(UL_TEST_SOURCE_DIR) + "/data/largest_gap_reference.txt");
  std::vector<Reference> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    Reference r{};
    s >> r.mu >> r.x >> r.value;
    out.push_back(r);
  }
  return out;
}

TEST(LargestGap, AgreesWithHighPrecisionReference) {
  // Relative error; the sum cancels from terms near e^mu (1e23 at mu = 54.6)
  // to values as small as 1e-16, which 50 digits still give to 1e-9.
  const auto refs = load_reference();
  ASSERT_GE(refs.size(), 20U);
  double worst = 0.0;
  for (const auto& r : refs) {
    const double v = largest_gap_cdf(r.x, r.mu);
    const double rel = std::abs(v - r.value) / r.value;
    const double tol = r.value > 1e-8 ? ul::testing::tol::kCancellingSum : ul::testing::tol::kCancelledSum;
    EXPECT_LE(rel, tol) << "mu " << r.mu << " x " << r.x << ": " << v << " vs " << r.value;
    if (r.value > 1e-8) worst = std::max(worst, rel);
  }
  RecordProperty("worst_relative_error", std::to_string(worst));
}

struct TwoTermCase {
  double mu, x;
};

class LargestGapTwoTerms : public ::testing::TestWithParam<TwoTermCase> {};

TEST_P(LargestGapTwoTerms, IsOneMinusExpTimesOnePlusMuMinusX) {
  // For mu/2 <= x < mu only one interval can be that long: 1 - e^{-x}(1 + mu - x).
  const auto [mu, x] = GetParam();
  EXPECT_NEAR(largest_gap_cdf(x, mu), 1.0 - std::exp(-x) * (1.0 + mu - x), ul::testing::tol::kRoundoff);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargestGapTwoTerms,
                         ::testing::Values(TwoTermCase{1.0, 0.5}, TwoTermCase{1.0, 0.9}, TwoTermCase{4.0, 2.0},
                                           TwoTermCase{12.18249, 7.0}, TwoTermCase{54.59815, 30.0},
                                           TwoTermCase{54.59815, 54.5}));

TEST(LargestGap, FullSumJoinsTheTwoTermFormAtHalfMu) {
  // Just below mu/2 the third term enters with zero weight: the 50-digit sum
  // and the two-term form meet continuously.
  for (double mu : {1.0, 7.3, 33.0, 54.59815}) {
    const double x = 0.5 * mu;
    const double below = largest_gap_cdf(x * (1.0 - 1e-12), mu);
    EXPECT_NEAR(below, 1.0 - std::exp(-x) * (1.0 + mu - x), ul::testing::tol::kAcrossAStep) << mu;
  }
}

TEST(LargestGap, LimitsAtTheEndsOfTheRange) {
  for (double mu : {0.5, 3.0, 54.59815}) {
    EXPECT_EQ(largest_gap_cdf(0.0, mu), 0.0);
    EXPECT_EQ(largest_gap_cdf(mu * 1.0000001, mu), 1.0);
    // Just below mu: every experiment with at least one event, 1 - e^{-mu}.
    EXPECT_NEAR(largest_gap_cdf(mu * (1 - 1e-13), mu), -std::expm1(-mu), ul::testing::tol::kArgumentError);
  }
}

TEST(LargestGap, QuantileInvertsTheDistribution) {
  for (double mu : {1.0, 5.0, 54.59815}) {
    for (double p : {0.01, 0.3, 0.6, 0.9, 0.9999}) {
      if (p >= -std::expm1(-mu)) continue;
      const double x = largest_gap_quantile(p, mu);
      EXPECT_NEAR(largest_gap_cdf(x, mu), p, ul::testing::tol::kArgumentError) << mu << " " << p;
    }
  }
  EXPECT_THROW((void)largest_gap_quantile(0.7, 1.0), std::domain_error);  // above 1 - e^{-1}
}

}  // namespace
}  // namespace ul::tablegen
