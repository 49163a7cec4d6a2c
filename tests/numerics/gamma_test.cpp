// GAMDIS, ALGAMA/ALOGAM and GAMMA against mpmath references (data/gamdis.txt,
// data/algama.txt, data/gamma.txt, made by data/make_reference.py) and
// Boost.Math / the C++ library where a dense sweep is useful.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/math/special_functions/gamma.hpp>
#include <cmath>
#include <iostream>
#include <numbers>
#include <string>

#include "io/console.hpp"
#include "numerics/gamma.hpp"
#include "reference_data.hpp"
#include "tolerances.hpp"

namespace {

using ul::ALGAMA;
using ul::ALOGAM;
using ul::GAMDIS;
using ul::GAMMA;
using ul::test::load_reference;
using ul::test::rel_error;
using ul::test::WorstError;

constexpr double kEps = ul::testing::tol::kUlp;

// ----------------------------------------------------------------- GAMDIS --

// The method GAMDIS uses at (x, a): the switch value is -ln 2 (single
// precision) / ln x below x = 0.25 and x + 0.25 above.
enum class Method { Series, ContinuedFraction, TaylorSmallA, TaylorLargeA };

Method method_at(double x, double a) {
  const double alpha = x < 0.25 ? -0.6931471824645996 / std::log(x) : x + 0.25;
  if (a > alpha) return Method::Series;
  if (x > 1.5) return Method::ContinuedFraction;
  return a < 0.5 ? Method::TaylorSmallA : Method::TaylorLargeA;
}

struct GamdisBranch {
  const char* name;
  Method method;
  double bound;  // worst relative error allowed
};

class GamdisAccuracy : public ::testing::TestWithParam<GamdisBranch> {};

TEST_P(GamdisAccuracy, MatchesMpmathInBranch) {
  const auto& c = GetParam();
  const auto rows = load_reference("gamdis.txt");
  ASSERT_GT(rows.size(), 400u) << "data/gamdis.txt missing or short";
  WorstError worst;
  for (const auto& r : rows) {
    const double x = r.args[0];
    const double a = r.args[1];
    if (method_at(x, a) != c.method) continue;
    const double got = GAMDIS(x, a);
    worst.add(rel_error(got, r.ref), r.args, got, r.ref);
  }
  std::cout << worst.describe(std::string("GAMDIS ") + c.name + ", relative") << '\n';
  RecordProperty("worst_rel_error", std::to_string(worst.error));
  EXPECT_GT(worst.points, 15);
  EXPECT_LE(worst.error, c.bound);
}

// The series stop at a relative term size of 1e-5 (P and the continued
// fraction) or 5e-7 (Taylor), so the truncation error is of that order.
INSTANTIATE_TEST_SUITE_P(Branches, GamdisAccuracy,
                         ::testing::Values(GamdisBranch{"series for P", Method::Series, 3e-5},
                                           GamdisBranch{"continued fraction for Q", Method::ContinuedFraction, 1e-5},
                                           GamdisBranch{"Taylor series for Q, A<0.5", Method::TaylorSmallA, 2e-7},
                                           GamdisBranch{"Taylor series for Q, A>=0.5", Method::TaylorLargeA, 2e-7}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST(Gamdis, PoissonTailsAgainstBoost) {
  // The callers' use: GAMDIS(mu, m + 1) = P(count >= m + 1) for a Poisson
  // mean mu, on a dense grid of mu up to 60 and m up to 60.
  WorstError worst;
  for (int m = 0; m <= 60; ++m) {
    for (double mu = 0.005; mu <= 60.0; mu += 0.0137) {
      const double a = m + 1.0;
      const double ref = boost::math::gamma_p(a, mu);
      if (ref < 1e-300) continue;
      const double got = GAMDIS(mu, a);
      worst.add(rel_error(got, ref), {mu, a}, got, ref);
    }
  }
  std::cout << worst.describe("GAMDIS(mu, m+1) vs boost gamma_p, relative") << '\n';
  EXPECT_LE(worst.error, 3e-5);
}
TEST(Gamdis, PoissonTailsWithinTheirErrorOfTheSmallerTail) {
  // The sound-limit checks bound GAMDIS(mu, m + 1) by the exact tail P
  // within 5e-5 min(P, 1 - P) + 1e-14 (its series stop at a relative term
  // of 1e-5 of P or of 1 - P): for m up to 60 and mu from 1 to 60, the
  // range they use, against boost.
  double worst = 0.0;
  for (int m = 0; m <= 60; ++m) {
    for (double mu = 1.0; mu <= 60.0; mu += 0.00731) {
      const double a = m + 1.0;
      const double p = boost::math::gamma_p(a, mu);
      const double q = boost::math::gamma_q(a, mu);
      const double got = GAMDIS(mu, a);
      worst = std::max(worst, (std::fabs(got - p) - 1e-14) / std::min(p, q));
    }
  }
  std::cout << "largest error of GAMDIS(mu, m + 1) beyond 1e-14, relative to min(P, 1 - P): " << worst << '\n';
  EXPECT_LT(worst, 3e-5);
}

TEST(Gamdis, IncreasesInMuWithinItsErrorForTheSearchsShapes) {
  // The sound-limit checks bound GAMDIS(x, m + 1) from below at every x from
  // a point on by its value there less 1e-4 relative (the probability of an
  // interval holding the whole expectation rises with mu; the series stop
  // at a relative 1e-5): for m up to 200 and mu from 1.6 to 54.5, the range
  // they use, every value is at least the largest one before it so lowered.
  double worst = 0.0;
  for (int m = 0; m <= 200; ++m) {
    const double a = m + 1.0;
    double largest = 0.0;
    for (double mu = 1.6; mu <= 54.5; mu += 0.00625) {
      const double g = GAMDIS(mu, a);
      if (largest > 0.0) worst = std::max(worst, (largest - g) / largest);
      largest = std::max(largest, g);
    }
  }
  std::cout << "largest relative fall of GAMDIS(mu, m + 1) below an earlier value: " << worst << '\n';
  EXPECT_LT(worst, 1e-4);
}

TEST(Gamdis, ClosedFormsAndStoppingTolerance) {
  ul::io::ConsoleCapture capture;
  // Continued fraction, stopping after its first pass: 1 - e^-2 to rounding.
  EXPECT_NEAR(GAMDIS(2.0, 1.0), -std::expm1(-2.0), 4 * kEps);
  // Series for P, stopped by the 1e-5 tolerance about 1.6e-7 below 1 - e^-0.5.
  const double exact = -std::expm1(-0.5);
  EXPECT_NEAR(GAMDIS(0.5, 1.0), 0.393469278, 5e-10);
  EXPECT_NEAR((GAMDIS(0.5, 1.0) - exact) / exact, -1.6e-7, 0.1e-7);
  EXPECT_EQ(capture.text(), "");
}

TEST(Gamdis, ZeroUpperLimitIsZeroForAnyShape) {
  ul::io::ConsoleCapture capture;
  for (double a : {-1.0, 0.0, 0.5, 2.0, 1e6}) EXPECT_EQ(GAMDIS(0.0, a), 0.0) << "A = " << a;
  EXPECT_EQ(capture.text(), "") << "A is not examined when X = 0";
}

struct GamdisFailure {
  double x;
  double a;
  const char* line;
};

class GamdisFailureLine : public ::testing::TestWithParam<GamdisFailure> {};

TEST_P(GamdisFailureLine, WritesLineAndReturnsZero) {
  const auto& c = GetParam();
  ul::io::ConsoleCapture capture;
  EXPECT_EQ(GAMDIS(c.x, c.a), 0.0);
  EXPECT_EQ(capture.text(), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GamdisFailureLine,
    ::testing::Values(GamdisFailure{-1.0, 2.0, "ILLEGAL ARGUMENT(S) X = -0.10000000E+01  A =  0.20000000E+01\n"},
                      GamdisFailure{1.0, 0.0, "ILLEGAL ARGUMENT(S) X =  0.10000000E+01  A =  0.00000000E+00\n"},
                      GamdisFailure{1.0, -0.5, "ILLEGAL ARGUMENT(S) X =  0.10000000E+01  A = -0.50000000E+00\n"},
                      // The series for P needs more than its 300 terms.
                      GamdisFailure{10000.0, 10010.0,
                                    "PROBLEMS WITH CONVERGENCE, X =  0.10000000E+05  A =  0.10010000E+05\n"}));

// ----------------------------------------------------------------- ALGAMA --

struct AlgamaRange {
  const char* name;
  double lo;     // x > lo
  double hi;     // x <= hi
  double bound;  // worst |error| / max(1, |ln Gamma|)
};

class AlgamaAccuracy : public ::testing::TestWithParam<AlgamaRange> {};

TEST_P(AlgamaAccuracy, MatchesMpmathInRange) {
  // Relative error, measured as absolute where |ln Gamma| < 1 (around the
  // zeros at 1 and 2 a relative measure has no meaning).
  const auto& c = GetParam();
  const auto rows = load_reference("algama.txt");
  ASSERT_GT(rows.size(), 800u) << "data/algama.txt missing or short";
  WorstError worst;
  for (const auto& r : rows) {
    const double x = r.args[0];
    if (x <= c.lo || x > c.hi) continue;
    const double got = ALGAMA(x);
    worst.add(std::fabs(got - r.ref) / std::max(1.0, std::fabs(r.ref)), r.args, got, r.ref);
    EXPECT_EQ(ALOGAM(x), got) << "the two entry points differ at x = " << x;
  }
  std::cout << worst.describe(std::string("ALGAMA ") + c.name + ", error/max(1,|lnG|)") << '\n';
  RecordProperty("worst_error", std::to_string(worst.error));
  EXPECT_GT(worst.points, 10);
  EXPECT_LE(worst.error, c.bound);
}

INSTANTIATE_TEST_SUITE_P(Ranges, AlgamaAccuracy,
                         ::testing::Values(AlgamaRange{"0<x<=0.5", 0.0, 0.5, 1e-13},
                                           AlgamaRange{"0.5<x<=1.5", 0.5, 1.5, 1e-13},
                                           AlgamaRange{"1.5<x<=4", 1.5, 4.0, 1e-13},
                                           AlgamaRange{"4<x<=12", 4.0, 12.0, 1e-13},
                                           AlgamaRange{"x>12", 12.0, 1e308, 1e-14}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST(Algama, ExactZerosAndKnownValues) {
  EXPECT_EQ(ALGAMA(1.0), 0.0);
  EXPECT_EQ(ALGAMA(2.0), 0.0);
  EXPECT_EQ(ALOGAM(1.0), 0.0);
  EXPECT_NEAR(ALGAMA(0.5), 0.5 * std::log(std::numbers::pi), 2e-15);
  // Both sides of the switch to the asymptotic form at 12.
  EXPECT_NEAR(ALGAMA(12.0), std::log(39916800.0), 1e-12 * std::log(39916800.0));
  EXPECT_NEAR(ALGAMA(12.000001), std::lgamma(12.000001), 1e-12 * std::lgamma(12.000001));
}

TEST(Algama, NonPositiveArgumentWritesLine) {
  ul::io::ConsoleCapture capture;
  EXPECT_EQ(ALGAMA(0.0), 0.0);
  EXPECT_EQ(ALOGAM(-2.5), 0.0);
  EXPECT_EQ(capture.text(),
            "NON-POSITIVE ARGUMENT  X =    0.000000E+00\n"
            "NON-POSITIVE ARGUMENT  X =   -2.500000E+00\n");
}

TEST(Algama, DenseSweepAgainstStdLgamma) {
  // std::lgamma as a second reference between the mpmath points.
  WorstError worst;
  for (double x = 0.0013; x < 200.0; x *= 1.0007) {
    const double ref = std::lgamma(x);
    worst.add(std::fabs(ALGAMA(x) - ref) / std::max(1.0, std::fabs(ref)), {x}, ALGAMA(x), ref);
  }
  std::cout << worst.describe("ALGAMA vs std::lgamma on (0.0013, 200)") << '\n';
  EXPECT_LE(worst.error, 1e-13);
}

// ------------------------------------------------------------------ GAMMA --

struct GammaRange {
  const char* name;
  double lo;     // x >= lo
  double hi;     // x <= hi
  double bound;  // worst relative error allowed
};

class GammaAccuracy : public ::testing::TestWithParam<GammaRange> {};

TEST_P(GammaAccuracy, MatchesMpmathInRange) {
  const auto& c = GetParam();
  const auto rows = load_reference("gamma.txt");
  ASSERT_GT(rows.size(), 1800u) << "data/gamma.txt missing or short";
  WorstError worst;
  for (const auto& r : rows) {
    const double x = r.args[0];
    if (x < c.lo || x > c.hi) continue;
    const double got = GAMMA(x);
    worst.add(rel_error(got, r.ref), r.args, got, r.ref);
  }
  std::cout << worst.describe(std::string("GAMMA ") + c.name + ", relative") << '\n';
  RecordProperty("worst_rel_error", std::to_string(worst.error));
  EXPECT_GT(worst.points, 10);
  EXPECT_LE(worst.error, c.bound);
}

// On [3, 4] only the Chebyshev series; elsewhere the recurrence adds one
// rounding per step.
INSTANTIATE_TEST_SUITE_P(Ranges, GammaAccuracy,
                         ::testing::Values(GammaRange{"3<=x<=4", 3.0, 4.0, 4 * kEps},
                                           GammaRange{"0<x<3", 0.0, 2.9999999999, 6 * kEps},
                                           GammaRange{"4<x<=30", 4.0000000001, 30.0, 8 * kEps},
                                           GammaRange{"30<x<=171.6", 30.0000001, 171.62, 24 * kEps}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST(Gamma, KnownValuesAndOverflow) {
  EXPECT_NEAR(GAMMA(0.5), std::sqrt(std::numbers::pi), 2 * kEps * std::sqrt(std::numbers::pi));
  EXPECT_NEAR(GAMMA(4.0), 6.0, 4 * 6.0 * kEps);
  EXPECT_NEAR(GAMMA(3.0), 2.0, 4 * 2.0 * kEps);
  EXPECT_NEAR(GAMMA(1.0), 1.0, 4 * kEps);
  EXPECT_EQ(GAMMA(172.0), HUGE_VAL);
  EXPECT_EQ(GAMMA(1e12), HUGE_VAL);
}

TEST(Gamma, NonPositiveArgumentWritesLine) {
  ul::io::ConsoleCapture capture;
  EXPECT_EQ(GAMMA(0.0), 0.0);
  EXPECT_EQ(GAMMA(-3.0), 0.0);
  EXPECT_EQ(capture.text(),
            "ARGUMENT IS NEGATIVE =         0.0E+00\n"
            "ARGUMENT IS NEGATIVE =        -3.0E+00\n");
}

}  // namespace
