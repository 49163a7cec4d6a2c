// Cumulative distributions over an observed variable (an energy, say): the
// signal fraction of an event under a hypothesis is the hypothesis's CDF at
// the event's value.
#pragma once

#include <vector>

namespace ul::analysis {

/// A spectrum tabulated as dN/dx at increasing points, taken as linear
/// between them (zero outside): its CDF is integrated exactly (a quadratic in
/// each segment) and normalised by the total.
class TabulatedSpectrum {
 public:
  /// Throws std::invalid_argument for fewer than two points, points not
  /// strictly increasing or not finite, a density that is negative or not
  /// finite, or a total of zero; the message names the offending point.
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

}  // namespace ul::analysis
