// DFREQ and DGAUSN against mpmath references (data/dfreq.txt, data/dgausn.txt,
// made by data/make_reference.py) and the C++ library's erfc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <random>
#include <string>

#include "io/console.hpp"
#include "numerics/normal.hpp"
#include "reference_data.hpp"
#include "tolerances.hpp"

namespace {

using ul::DFREQ;
using ul::DGAUSN;
using ul::test::load_reference;
using ul::test::rel_error;
using ul::test::WorstError;

constexpr double kEps = ul::testing::tol::kUlp;

// ------------------------------------------------------------------ DFREQ --

// Rounding of V*V is amplified by V*V in exp(-V*V), so the relative error
// allowed at x is (k + x^2) eps: a few eps near 0, about 1e-13 at x = -36.
double dfreq_bound(double x, double k) { return (k + x * x) * kEps; }

// One range of |x| served by one rational approximation.
struct DfreqRange {
  const char* name;
  double lo;  // |x| >= lo
  double hi;  // |x| < hi
  double k;   // allowed relative error (k + x^2) eps
};

class DfreqAccuracy : public ::testing::TestWithParam<DfreqRange> {};

TEST_P(DfreqAccuracy, MatchesMpmathOverRange) {
  const auto& c = GetParam();
  const auto rows = load_reference("dfreq.txt");
  ASSERT_GT(rows.size(), 600u) << "data/dfreq.txt missing or short";
  WorstError worst;
  int points = 0;
  for (const auto& r : rows) {
    const double x = r.args[0];
    if (std::fabs(x) < c.lo || std::fabs(x) >= c.hi) continue;
    if (r.ref < 1e-300) continue;  // subnormal or zero in double
    ++points;
    const double err = rel_error(DFREQ(x), r.ref);
    worst.add(err, r.args, DFREQ(x), r.ref);
    EXPECT_LE(err, dfreq_bound(x, c.k)) << "x = " << x;
  }
  std::cout << worst.describe(std::string("DFREQ ") + c.name + ", relative") << '\n';
  RecordProperty("worst_rel_error", std::to_string(worst.error));
  EXPECT_GT(points, 20);
}

// V = |x|/sqrt(2) < 0.5, 0.5 <= V < 4 and V >= 4; each range includes the
// doubles on both sides of its switch points.
INSTANTIATE_TEST_SUITE_P(Ranges, DfreqAccuracy,
                         ::testing::Values(DfreqRange{"|x|<0.707", 0.0, 0.7071067811865476, 16},
                                           DfreqRange{"0.707<=|x|<5.657", 0.7071067811865476, 5.656854249492381, 16},
                                           DfreqRange{"|x|>=5.657", 5.656854249492381, 1e9, 16}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST(Dfreq, DenseSweepAgainstStdErfc) {
  // 0.5 erfc(-x/sqrt 2) from the C library (within an ulp or two, plus the
  // rounding of x/sqrt 2, which is amplified as in DFREQ) as a second, dense
  // reference between the mpmath points.
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> u(-37.5, 8.0);
  WorstError worst;
  for (int i = 0; i < 200000; ++i) {
    const double x = u(gen);
    const double ref = 0.5 * std::erfc(-x / std::sqrt(2.0));
    const double err = rel_error(DFREQ(x), ref);
    worst.add(err, {x}, DFREQ(x), ref);
    ASSERT_LE(err, 2 * dfreq_bound(x, 16)) << "x = " << x;
  }
  std::cout << worst.describe("DFREQ vs std::erfc, x in [-37.5, 8], relative") << '\n';
}

TEST(Dfreq, SpecialValues) {
  EXPECT_EQ(DFREQ(0.0), 0.5);
  EXPECT_EQ(DFREQ(-0.0), 0.5);
  EXPECT_NEAR(DFREQ(1.0), 0.8413447460685429, 2 * kEps);
  EXPECT_NEAR(DFREQ(-1.96), 0.0249978951482204, 1e-16);
  // Underflow far in the lower tail, 1 in the upper.
  EXPECT_EQ(DFREQ(-40.0), 0.0);
  EXPECT_EQ(DFREQ(40.0), 1.0);
  EXPECT_GT(DFREQ(-38.0), 0.0);
}

TEST(Dfreq, SymmetricToRounding) {
  for (double x : {0.1, 0.7, 0.70710678118654757, 1.5, 3.0, 5.6568542494923806, 6.0, 8.0}) {
    EXPECT_NEAR(DFREQ(x) + DFREQ(-x), 1.0, kEps) << "x = " << x;
  }
}

// ----------------------------------------------------------------- DGAUSN --

TEST(Dgausn, MatchesMpmathLowerHalf) {
  // For P <= 0.5 the residual of the correction step is exact enough for an
  // error of a few units of 1e-15: relative for |x| >= 1, absolute below
  // (near P = 0.5 the deviate is tiny and only its absolute error is
  // meaningful).
  const auto rows = load_reference("dgausn.txt");
  ASSERT_GT(rows.size(), 150u) << "data/dgausn.txt missing or short";
  WorstError worst;
  for (const auto& r : rows) {
    const double p = r.args[0];
    if (p > 0.5) continue;
    const double x = DGAUSN(p);
    worst.add(std::fabs(x - r.ref) / std::max(1.0, std::fabs(r.ref)), r.args, x, r.ref);
  }
  std::cout << worst.describe("DGAUSN p<=0.5, error in x / max(1,|x|)") << '\n';
  EXPECT_LE(worst.error, 5e-15);
}

TEST(Dgausn, MatchesMpmathUpperHalf) {
  // For P > 0.5 the residual P - DFREQ(T) is a difference of numbers near 1,
  // so the result is as good as an absolute error of a few eps in P allows:
  // the measure is the backward error |x - x_ref| * phi(x_ref).
  const auto rows = load_reference("dgausn.txt");
  WorstError backward;
  WorstError relative;  // error in x / max(1, |x|), for P up to 0.999
  for (const auto& r : rows) {
    const double p = r.args[0];
    if (p <= 0.5) continue;
    const double x = DGAUSN(p);
    const double density = std::exp(-0.5 * r.ref * r.ref) / std::sqrt(2.0 * std::numbers::pi);
    backward.add(std::fabs(x - r.ref) * density, r.args, x, r.ref);
    if (p <= 0.999) relative.add(std::fabs(x - r.ref) / std::max(1.0, std::fabs(r.ref)), r.args, x, r.ref);
  }
  std::cout << backward.describe("DGAUSN p>0.5, backward error in p") << '\n'
            << relative.describe("DGAUSN 0.5<p<=0.999, error in x / max(1,|x|)") << '\n';
  EXPECT_LE(backward.error, 4 * kEps);
  EXPECT_LE(relative.error, 4e-14);
}

TEST(Dgausn, SpecialValues) {
  ul::io::ConsoleCapture capture;
  EXPECT_EQ(DGAUSN(0.5), 0.0);
  EXPECT_NEAR(DGAUSN(0.975), 1.959963984540054, 4e-15);
  EXPECT_NEAR(DGAUSN(0.025), -1.959963984540055, 4e-15);
  EXPECT_NEAR(DGAUSN(1e-300), -37.047096299361199, 1e-13);
  EXPECT_EQ(capture.text(), "") << "no line for arguments inside (0, 1)";
}

TEST(Dgausn, DeepTailDownToTheSmallestSubnormal) {
  // Where Phi(T) underflows and exp(T^2/2) overflows: finite, increasing,
  // and on the 50-digit inverse of make_reference.py (dgausn.txt).
  ul::io::ConsoleCapture capture;
  EXPECT_NEAR(DGAUSN(4.9e-324), -38.46740561714434625, 1e-13);  // the smallest subnormal
  EXPECT_NEAR(DGAUSN(1e-320), -38.26912534303265102, 1e-13);
  double previous = -1e300;
  for (double p = 4.9e-324; p < 1e-300; p = p * 3.0 + 4.9e-324) {
    const double x = DGAUSN(p);
    ASSERT_TRUE(std::isfinite(x)) << "p = " << p;
    EXPECT_GE(x, previous) << "p = " << p;
    previous = x;
  }
  EXPECT_EQ(capture.text(), "");
}

struct OutOfRange {
  double p;
  const char* line;
};

class DgausnOutOfRange : public ::testing::TestWithParam<OutOfRange> {};

TEST_P(DgausnOutOfRange, WritesLineAndReturnsZero) {
  ul::io::ConsoleCapture capture;
  EXPECT_EQ(DGAUSN(GetParam().p), 0.0);
  EXPECT_EQ(capture.text(), GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(Arguments, DgausnOutOfRange,
                         ::testing::Values(OutOfRange{0.0, "ARGUMENT P = 0.00000000D+00 NOT IN RANGE\n"},
                                           OutOfRange{1.0, "ARGUMENT P = 1.00000000D+00 NOT IN RANGE\n"},
                                           OutOfRange{-0.5, "ARGUMENT P =-5.00000000D-01 NOT IN RANGE\n"},
                                           OutOfRange{1.5, "ARGUMENT P = 1.50000000D+00 NOT IN RANGE\n"}));

}  // namespace
