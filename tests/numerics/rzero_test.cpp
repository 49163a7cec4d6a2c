// RZERO: the call sequence and flags, the counting limit, the failure exits
// and the accuracy of the roots found, on functions with known zeros.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <numbers>
#include <vector>

#include "io/console.hpp"
#include "numerics/rzero.hpp"

namespace {

using ul::RZERO;

// Runs RZERO on functions whose zeros are known and checks the root, the tolerance, the console
// text and the exact calls made. A Recorder wraps the function and run hands it to RZERO by
// reference, so the arguments and flags can be read afterwards. A successful search evaluates one
// end with flag 1, the other end and the inner points with flag 2, and the returned zero with flag
// 3, and gives r = (|x0| + 1) eps. A failed search gives x0 = 0 and an r that is not positive,
// writes a line and makes no call with flag 3.
constexpr double kEpsSingle = 9.999999747378752e-05;  // the limit search's tolerance
const char* const kSameSign = " ***** Modified RZERO ... F(A) AND F(B) HAVE THE SAME SIGN\n";
const char* const kTooMany = " ***** Modified RZERO ... TOO MANY FUNCTION CALLS\n";

// Records every call of the function: its argument and flag.
struct Recorder {
  std::function<double(double)> f;
  std::vector<double> xs;
  std::vector<std::int32_t> flags;
  // The call is stored before f runs, so the last entry is the point whose value ended a failed
  // search.
  double operator()(const double& x, const std::int32_t& flag) {
    xs.push_back(x);
    flags.push_back(flag);
    return f(x);
  }
};

// The start values show whether RZERO wrote its results: -99 lies outside the brackets used here,
// and the failure tests expect x0 to be exactly 0.
struct Result {
  double x0 = -99.0;
  double r = -99.0;
};

// rec has to be a reference; with a copy the caller's lists would stay empty.
Result run(Recorder& rec, double a, double b, double eps, std::int32_t mxf) {
  Result res;
  RZERO(a, b, res.x0, res.r, eps, mxf, rec);
  return res;
}

TEST(Rzero, SquareRootOfTwoWorkedCase) {
  ul::io::ConsoleCapture capture;
  Recorder rec{[](double x) { return x * x - 2.0; }, {}, {}};
  const Result res = run(rec, 0.0, 2.0, kEpsSingle, 500);
  EXPECT_NEAR(res.x0, std::sqrt(2.0), res.r);
  EXPECT_NEAR(res.x0, 1.41421356, 1e-8);
  // With x0 = 1.41421356 this is 2.41421356 * 1e-4, about 2.414e-4.
  EXPECT_DOUBLE_EQ(res.r, (res.x0 + 1.0) * kEpsSingle);
  EXPECT_NEAR(res.r, 2.414e-4, 1e-7);
  // Two calls for the ends, four inside the bracket and the final one. The list fixes the number
  // of steps, so a change in how RZERO picks its points shows up here.
  EXPECT_EQ(rec.flags, (std::vector<std::int32_t>{1, 2, 2, 2, 2, 2, 3}));
  EXPECT_EQ(rec.xs.front(), 0.0);
  EXPECT_EQ(rec.xs[1], 2.0);
  EXPECT_EQ(rec.xs.back(), res.x0) << "the final call is made at the zero returned";
  EXPECT_EQ(capture.text(), "");
}

TEST(Rzero, ReversedBracketBehavesTheSame) {
  Recorder fwd{[](double x) { return x * x - 2.0; }, {}, {}};
  // Copied before either run, so both recorders start with empty lists.
  Recorder rev = fwd;
  const Result a = run(fwd, 0.0, 2.0, kEpsSingle, 500);
  const Result b = run(rev, 2.0, 0.0, kEpsSingle, 500);
  EXPECT_EQ(a.x0, b.x0);
  EXPECT_EQ(a.r, b.r);
  // Equal arguments in equal order mean that the ends are sorted before the first call.
  EXPECT_EQ(fwd.xs, rev.xs);
  EXPECT_EQ(fwd.flags, rev.flags);
}

TEST(Rzero, NoCountedCallsAllowed) {
  // MXF = 0: the midpoint evaluation exceeds the limit and does not narrow
  // the bracket.
  ul::io::ConsoleCapture capture;
  Recorder rec{[](double x) { return x * x - 2.0; }, {}, {}};
  const Result res = run(rec, 0.0, 2.0, kEpsSingle, 0);
  // Minus half the width of the bracket reached, here still the full [0, 2]. The two calls at the
  // ends do not count towards the limit.
  EXPECT_EQ(res.r, -1.0);
  EXPECT_EQ(res.x0, 0.0);
  EXPECT_EQ(rec.flags, (std::vector<std::int32_t>{1, 2, 2}));
  EXPECT_EQ(rec.xs[2], 1.0);
  EXPECT_EQ(capture.text(), kTooMany);
}

TEST(Rzero, TooManyCallsReportsBracketReached) {
  ul::io::ConsoleCapture capture;
  Recorder rec{[](double x) { return std::cbrt(x - 0.3); }, {}, {}};
  const Result res = run(rec, 0.0, 1.0, 1e-15, 3);
  EXPECT_LT(res.r, 0.0);
  // The full bracket [0, 1] would give -0.5, so a value closer to zero proves that it shrank.
  EXPECT_GT(res.r, -0.5) << "the bracket has been narrowed by the calls made";
  EXPECT_EQ(res.x0, 0.0);
  EXPECT_EQ(rec.flags.back(), 2) << "no final call after a failure";
  EXPECT_EQ(capture.text(), kTooMany);
}

// F is zero at both ends, which does not count as the same sign. The ends are still evaluated
// separately, and with no width left the search goes straight to the final call.
TEST(Rzero, EqualEndsWithZeroThere) {
  ul::io::ConsoleCapture capture;
  Recorder rec{[](double x) { return x - 1.0; }, {}, {}};
  const Result res = run(rec, 1.0, 1.0, kEpsSingle, 500);
  EXPECT_EQ(res.x0, 1.0);
  EXPECT_EQ(res.r, 2.0 * kEpsSingle);
  EXPECT_EQ(rec.flags, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(capture.text(), "");
}

TEST(Rzero, EqualEndsWithoutZeroGivesZeroTolerance) {
  ul::io::ConsoleCapture capture;
  Recorder rec{[](double x) { return x - 1.0; }, {}, {}};
  const Result res = run(rec, 3.0, 3.0, kEpsSingle, 500);
  EXPECT_EQ(res.x0, 0.0);
  // The zero still marks a failure, which is why the tests of success ask for r > 0.
  EXPECT_EQ(res.r, 0.0) << "minus twice the width, which is zero";
  EXPECT_EQ(rec.flags, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(capture.text(), kSameSign);
}

TEST(Rzero, SameSignAtBothEnds) {
  ul::io::ConsoleCapture capture;
  Recorder rec{[](double x) { return x * x + 1.0; }, {}, {}};
  const Result res = run(rec, 0.5, 2.0, kEpsSingle, 500);
  EXPECT_EQ(res.x0, 0.0);
  // Minus twice the width: -2 * (2.0 - 0.5).
  EXPECT_EQ(res.r, -3.0);
  EXPECT_EQ(rec.flags, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(capture.text(), kSameSign);
}

TEST(Rzero, ZeroAtLowerEndIsFound) {
  Recorder rec{[](double x) { return x; }, {}, {}};
  const Result res = run(rec, 0.0, 1.0, kEpsSingle, 500);
  // Needed because x0 = 0 is also what a failure returns; only the sign of r tells the two apart.
  EXPECT_GT(res.r, 0.0);
  EXPECT_LE(std::fabs(res.x0), res.r);
  EXPECT_EQ(rec.flags.back(), 3);
}

TEST(Rzero, AcceptsPlainFunctionPointer) {
  // A lambda without captures converts to a function pointer, so this checks that RZERO needs
  // nothing beyond a callable taking the argument and the flag.
  double (*f)(const double&, const std::int32_t&) = [](const double& x, const std::int32_t&) {
    return std::cos(x) - x;
  };
  double x0 = 0.0;
  double r = 0.0;
  RZERO(0.0, 1.0, x0, r, 1e-12, 100, f);
  EXPECT_GT(r, 0.0);
  EXPECT_NEAR(x0, 0.73908513321516064, r);
}

// Functions with known zeros, chosen to drive every path: smooth roots the
// parabola finds quickly, a triple root and a near-step where it often
// leaves the bracket or has no real root and bisection takes over.
struct RootCase {
  const char* name;
  double (*f)(double);
  double a;
  double b;
  double root;
  // Scales the tolerance as (|x0| + 1) eps, so it is absolute near zero and relative for large
  // roots.
  double eps;
};

class RzeroRoots : public ::testing::TestWithParam<RootCase> {};

TEST_P(RzeroRoots, RootWithinReturnedTolerance) {
  const auto& c = GetParam();
  ul::io::ConsoleCapture capture;
  Recorder rec{c.f, {}, {}};
  const Result res = run(rec, c.a, c.b, c.eps, 500);
  ASSERT_GT(res.r, 0.0) << capture.text();
  EXPECT_EQ(res.r, (std::fabs(res.x0) + 1.0) * c.eps);
  // The side-step test guarantees a sign change within R of X0 (a little
  // more for the triple root, where F is flat at the level of rounding).
  EXPECT_LE(std::fabs(res.x0 - c.root), 2.0 * res.r) << c.name;
  EXPECT_EQ(rec.flags.front(), 1);
  EXPECT_EQ(rec.flags.back(), 3);
  EXPECT_EQ(rec.xs.back(), res.x0);
  for (std::size_t i = 1; i + 1 < rec.flags.size(); ++i) EXPECT_EQ(rec.flags[i], 2);
  for (double x : rec.xs) {
    EXPECT_GE(x, std::min(c.a, c.b));
    EXPECT_LE(x, std::max(c.a, c.b));
  }
  std::cout << "RZERO " << c.name << ": " << rec.xs.size() << " calls, |x0 - root| = " << std::fabs(res.x0 - c.root)
            << ", R = " << res.r << '\n';
  EXPECT_EQ(capture.text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Functions, RzeroRoots,
    ::testing::Values(
        RootCase{"cos(x)-x", [](double x) { return std::cos(x) - x; }, 0.0, 1.0, 0.73908513321516064, 1e-10},
        RootCase{"exp(x)-2", [](double x) { return std::exp(x) - 2.0; }, -1.0, 3.0, std::numbers::ln2, 1e-12},
        RootCase{"(x-0.3)^3", [](double x) { return (x - 0.3) * (x - 0.3) * (x - 0.3); }, 0.0, 1.0, 0.3, 1e-6},
        RootCase{"tanh(50(x-0.7))", [](double x) { return std::tanh(50.0 * (x - 0.7)); }, 0.0, 1.0, 0.7, kEpsSingle},
        RootCase{"1/x-3 (pole near end)", [](double x) { return 1.0 / x - 3.0; }, 0.01, 10.0, 1.0 / 3.0, 1e-9},
        RootCase{"x^2-2 reversed", [](double x) { return x * x - 2.0; }, 2.0, 0.0, std::numbers::sqrt2, kEpsSingle}),
    [](const auto& param) { return std::to_string(param.index); });

// Non-finite values of F: the search ends with a line and a negative R
// instead of running on NaN comparisons or returning a NaN as a root.
struct NonFiniteCase {
  const char* name;
  double (*f)(double);
  double a;
  double b;
};

class RzeroNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

TEST_P(RzeroNonFinite, FailsWithNegativeTolerance) {
  const auto& c = GetParam();
  ul::io::ConsoleCapture capture;
  Recorder rec{c.f, {}, {}};
  // The call limit is far above the 60 calls accepted below, so running out of calls cannot pass
  // for stopping at the non-finite value.
  const Result res = run(rec, c.a, c.b, kEpsSingle, 1000000);
  EXPECT_LT(res.r, 0.0) << c.name;
  EXPECT_EQ(res.x0, 0.0);
  EXPECT_LE(rec.xs.size(), 60u) << "stops at the first non-finite value";
  EXPECT_NE(rec.flags.back(), 3) << "no final call after a failure";
  EXPECT_NE(capture.text().find(" ***** Modified RZERO ... F(X) NOT FINITE AT X ="), std::string::npos)
      << capture.text();
}

// Namespace-scope constants can be used in a lambda without a capture, which keeps the lambdas
// below convertible to the plain function pointer in NonFiniteCase.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Functions, RzeroNonFinite,
    ::testing::Values(
        NonFiniteCase{"NaN everywhere", [](double) { return kNaN; }, 0.0, 2.0},
        NonFiniteCase{"NaN at the lower end", [](double x) { return x == 0.0 ? kNaN : x - 1.0; }, 0.0, 2.0},
        NonFiniteCase{"NaN inside the bracket", [](double x) { return x > 0.9 && x < 1.2 ? kNaN : x - 1.0; }, 0.0, 2.0},
        NonFiniteCase{"infinity at the upper end", [](double x) { return x == 2.0 ? kInf : x - 1.0; }, 0.0, 2.0},
        NonFiniteCase{"NaN with equal ends", [](double) { return kNaN; }, 1.0, 1.0}),
    [](const auto& param) { return std::to_string(param.index); });

}  // namespace
