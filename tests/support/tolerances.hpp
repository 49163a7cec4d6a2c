// The tolerances of the tests, named once. Each rung says what it allows; a
// test picks the rung that matches the source of the difference it expects
// (and a multiple of a rung where it states why), never a bare literal.
#pragma once

#include <limits>

namespace ul::testing::tol {

/// One unit in the last place of a double near 1.
inline constexpr double kUlp = std::numeric_limits<double>::epsilon();
/// The rounding of a few operations on values of order 1.
inline constexpr double kRoundoff = 1e-15;
/// The rounding of a long series or a value near 1e2 (a few hundred ulps).
inline constexpr double kSeries = 1e-13;
/// The rounding of an interpolation worked out by hand on the fixture tables
/// (a dozen operations on values of order 1 read from the files' decimals).
inline constexpr double kHandWorked = 1e-12;
/// A root located by a search stopped at a tolerance of 1e-9 or better.
inline constexpr double kRoot = 1e-9;
/// A value that passed through single precision (2^-24 relative, about
/// 6e-8, on values of order 1).
inline constexpr double kSingle = 1e-7;
/// A value written to five decimals (a table file, a worked example).
inline constexpr double kFiveDecimals = 1e-5;
/// One step of the small-mu scan for further roots of the limit search, and
/// the two steps within which the scan places a crossing.
inline constexpr double kScanStep = 0.01;
inline constexpr double kScanSteps = 2 * kScanStep;

}  // namespace ul::testing::tol
