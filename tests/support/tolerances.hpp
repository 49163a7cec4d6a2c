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

// ---- The table generator and validator --------------------------------------

/// An alternating sum of terms as large as e^mu (about 1e23 at mu = 54.6)
/// that cancels to a value above 1e-8, relative: a few tens of ulps.
inline constexpr double kCancellingSum = 1e-14;
/// The same sum where it cancels to 1e-8 or below, relative: about nine
/// digits survive the cancellation.
inline constexpr double kCancelledSum = 1e-9;
/// A distribution function at an argument known to 1e-13 relative or better
/// (a bisected quantile, a point just inside an end of the range): the
/// argument's error times the density, for arguments up to 54.6.
inline constexpr double kArgumentError = 1e-12;
/// Two forms of one function compared across a relative step of 1e-12 in
/// the argument (up to 27): the step times the slope plus the rounding of the
/// long form.
inline constexpr double kAcrossAStep = 1e-10;
/// A table node written to five decimals, measured against the closed form
/// by one Newton step: half a unit of the last decimal (5e-6), with room for
/// the step.
inline constexpr double kFiveDecimalNode = 6e-6;
/// A derivative by a central difference of step 1e-6 relative: a truncation
/// of order the step squared, with room for the rounding of the difference.
inline constexpr double kCentralDifference = 1e-9;
/// A value written to six decimals (half a unit, 5e-7) and interpolated
/// linearly between tabulated points (1.1e-6 at most), with a little room.
inline constexpr double kSixDecimalsInterpolated = 1.7e-6;
/// The linear interpolation between the tabulated levels and mu rows of
/// CLtable.txt, and of CLtableNew.txt, off the nodes.
inline constexpr double kLevelInterpolation = 1.5e-4;
inline constexpr double kLevelInterpolationNew = 1e-4;
/// A CMax quantile rounded up to the file's five decimals after a margin of
/// 1e-6 (1.1e-5 at most), and the wider margin kept at an atom of CMax.
inline constexpr double kRoundedUp = 1.1e-5;
inline constexpr double kAtomMargin = 5e-5;
/// The mean of a simulated bias correction of the Brownian minimum on eight
/// steps (a residual of a few 1e-3), and of its extrapolation from 32, 16
/// and 8 steps to the fine grid.
inline constexpr double kBiasCorrected = 0.01;
inline constexpr double kExtrapolated = 5e-4;

}  // namespace ul::testing::tol
