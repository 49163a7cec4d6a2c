// Cumulative distributions over an observed variable (an energy, say): the
// signal fraction of an event under a hypothesis is the hypothesis's CDF at
// the event's value.
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "upperlim/errors.hpp"

namespace ul::analysis {

/// What is wrong with a tabulation (an argument error about "tabulation":
/// points increasing and finite, values within their range), and at which of
/// its points (kNoPoint when the tabulation as a whole is at fault), so that
/// a file reader can name the line of that point.
class TabulationError : public ArgumentError {
 public:
  static constexpr std::size_t kNoPoint = std::numeric_limits<std::size_t>::max();
  TabulationError(std::size_t point, const std::string& message)
      : ArgumentError("tabulation", "increasing finite points with finite values in their range", message),
        point_(point) {}
  [[nodiscard]] std::size_t point() const noexcept { return point_; }

 private:
  std::size_t point_;
};

/// A spectrum tabulated as dN/dx at increasing points, taken as linear
/// between them (zero outside): its CDF is integrated exactly (a quadratic in
/// each segment) and normalised by the total.
class TabulatedSpectrum {
 public:
  /// Throws TabulationError for fewer than two points, points not strictly
  /// increasing or not finite, a density that is negative or not finite, or
  /// a total of zero; the message names the offending point.
  TabulatedSpectrum(std::vector<double> points, std::vector<double> density);

  /// The CDF at x: 0 at and below the first point, 1 at and above the last,
  /// non-decreasing in between (also after rounding).
  [[nodiscard]] double cdf(double x) const noexcept;

  /// The CDF at each of a list of non-decreasing values; the results are
  /// non-decreasing too (a rounding step downwards inside a segment is
  /// replaced by the value before it).
  [[nodiscard]] std::vector<double> cdf_of_sorted(const std::vector<double>& values) const;

  /// The x at which the CDF reaches u (0 < u < 1): the smallest x with
  /// cdf(x) >= u, to within one part in 2^52 of the range.
  [[nodiscard]] double quantile(double u) const noexcept;

  [[nodiscard]] double lower() const noexcept { return points_.front(); }
  [[nodiscard]] double upper() const noexcept { return points_.back(); }
  [[nodiscard]] double total() const noexcept { return cumulative_.back(); }

 private:
  std::vector<double> points_;
  std::vector<double> density_;
  std::vector<double> cumulative_;  // integral from the first point to each point
};

/// CDF values within this distance of 0 at the first point and of 1 at the
/// last count as 0 and 1: a CDF computed in floating point rarely hits them
/// exactly.
inline constexpr double kCdfEndTolerance = 1e-9;

/// A CDF tabulated at increasing points, linear between them: 0 at and below
/// the first point, 1 at and above the last.
class TabulatedCdf {
 public:
  /// Throws TabulationError for fewer than two points, points not strictly
  /// increasing or not finite, a value that is not finite or below the one
  /// before it, or a first value not 0 or a last value not 1 (each within
  /// kCdfEndTolerance; they are then taken as exactly 0 and 1).
  TabulatedCdf(std::vector<double> points, std::vector<double> cdf);

  /// Non-decreasing in x, from 0 to 1.
  [[nodiscard]] double cdf(double x) const noexcept;

  [[nodiscard]] double lower() const noexcept { return points_.front(); }
  [[nodiscard]] double upper() const noexcept { return points_.back(); }

 private:
  std::vector<double> points_;
  std::vector<double> cdf_;
};

/// The signal's distribution over the observed variable under one
/// hypothesis: a tabulated spectrum or a tabulated CDF.
class SignalShape {
 public:
  SignalShape(TabulatedSpectrum s) : shape_(std::move(s)) {}  // NOLINT(google-explicit-constructor)
  SignalShape(TabulatedCdf c) : shape_(std::move(c)) {}       // NOLINT(google-explicit-constructor)

  [[nodiscard]] double cdf(double x) const noexcept;
  /// The range over which the CDF goes from 0 to 1: the first and last points.
  [[nodiscard]] double lower() const noexcept;
  [[nodiscard]] double upper() const noexcept;

 private:
  std::variant<TabulatedSpectrum, TabulatedCdf> shape_;
};

/// The signal fractions of groups of values under a shape: the CDF at each
/// value, made non-decreasing within each group (a rounding step downwards
/// is replaced by the fraction before it). Group g is values[offsets[g] ..
/// offsets[g+1]), in increasing order; the values lie within the shape's
/// range (the caller checks them, to name a value outside it its own way).
std::vector<double> grouped_fractions(const SignalShape& shape, std::span<const double> values,
                                      std::span<const std::size_t> offsets);

}  // namespace ul::analysis
