#include "analysis/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "analysis/request.hpp"

namespace ul::analysis {

namespace {

std::string point_text(std::size_t i, double v) { return "point " + std::to_string(i) + " (" + number_text(v) + ")"; }

// Finite, strictly increasing points.
void check_points(const std::vector<double>& points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!std::isfinite(points[i])) throw TabulationError(i, point_text(i, points[i]) + " is not finite");
    if (i > 0 && !(points[i] > points[i - 1])) {
      throw TabulationError(i, point_text(i, points[i]) +
                                   " is not above the one before it; the points must be "
                                   "strictly increasing");
    }
  }
}

}  // namespace

TabulatedSpectrum::TabulatedSpectrum(std::vector<double> points, std::vector<double> density)
    : points_(std::move(points)), density_(std::move(density)) {
  constexpr std::size_t kAll = TabulationError::kNoPoint;
  if (points_.size() != density_.size()) {
    throw TabulationError(kAll, std::to_string(points_.size()) + " points but " + std::to_string(density_.size()) +
                                    " density values; one is needed at each point");
  }
  if (points_.size() < 2) throw TabulationError(kAll, "a tabulated spectrum needs at least two points");
  check_points(points_);
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (!(std::isfinite(density_[i]) && density_[i] >= 0.0)) {
      throw TabulationError(i, "the density at " + point_text(i, points_[i]) + " is " + number_text(density_[i]) +
                                   "; it must be finite and at least 0");
    }
  }
  cumulative_.resize(points_.size());
  cumulative_[0] = 0.0;
  for (std::size_t i = 1; i < points_.size(); ++i) {
    cumulative_[i] = cumulative_[i - 1] + 0.5 * (points_[i] - points_[i - 1]) * (density_[i] + density_[i - 1]);
  }
  if (!(cumulative_.back() > 0.0) || !std::isfinite(cumulative_.back())) {
    throw TabulationError(kAll, "the spectrum integrates to " + number_text(cumulative_.back()) +
                                    "; it must have a finite, positive total");
  }
}

// The two early returns leave x strictly inside the range, so upper_bound finds a point after the
// first and both j and j + 1 are valid. With points 0, 1, 3 and densities 0, 2, 2, x = 2 gives j =
// 1, t = 1 and part = 2, hence (1 + 2) / 5 = 0.6.
double TabulatedSpectrum::cdf(double x) const noexcept {
  if (!(x > points_.front())) return 0.0;  // also NaN: callers check values first
  if (x >= points_.back()) return 1.0;
  const auto it = std::upper_bound(points_.begin(), points_.end(), x);
  const auto j = static_cast<std::size_t>(it - points_.begin()) - 1;
  const double h = points_[j + 1] - points_[j];
  const double t = x - points_[j];
  // Integral of the linear density over [x_j, x]: d_j t + (d_{j+1} - d_j) t^2 / (2h),
  // kept within the integrals at the segment's ends so that rounding never
  // makes the CDF decrease across a point.
  const double part = density_[j] * t + (density_[j + 1] - density_[j]) * t * t / (2.0 * h);
  const double c = std::clamp(cumulative_[j] + part, cumulative_[j], cumulative_[j + 1]);
  // The cap keeps a rounded quotient from exceeding 1.
  return std::min(c / cumulative_.back(), 1.0);
}

// Carries the largest CDF so far forward, which is why the values must come sorted: after a large
// value, a smaller one would be given the larger one's CDF.
std::vector<double> TabulatedSpectrum::cdf_of_sorted(const std::vector<double>& values) const {
  std::vector<double> out(values.size());
  double last = 0.0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    last = std::max(last, cdf(values[i]));
    out[i] = last;
  }
  return out;
}

double TabulatedSpectrum::quantile(double u) const noexcept {
  // Bisection on the CDF (non-decreasing): the smallest x with cdf(x) >= u.
  double lo = points_.front();
  // hi starts where the CDF is exactly 1 and moves only to points where it is at least u, so for u
  // up to 1 the returned hi satisfies the condition. For a flat density over 0 to 8 and u = 0.25,
  // the midpoints 4 and 2 become hi, then lo climbs towards 2.
  double hi = points_.back();
  for (int k = 0; k < 200 && lo < hi; ++k) {
    const double mid = lo + 0.5 * (hi - lo);
    // No double is left between lo and hi once the midpoint rounds onto one of them.
    if (mid <= lo || mid >= hi) break;
    if (cdf(mid) >= u) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

TabulatedCdf::TabulatedCdf(std::vector<double> points, std::vector<double> cdf)
    : points_(std::move(points)), cdf_(std::move(cdf)) {
  constexpr std::size_t kAll = TabulationError::kNoPoint;
  if (points_.size() != cdf_.size()) {
    throw TabulationError(kAll, std::to_string(points_.size()) + " points but " + std::to_string(cdf_.size()) +
                                    " CDF values; one is needed at each point");
  }
  if (points_.size() < 2) throw TabulationError(kAll, "a tabulated CDF needs at least two points");
  check_points(points_);
  for (std::size_t i = 0; i < cdf_.size(); ++i) {
    if (!std::isfinite(cdf_[i])) {
      throw TabulationError(i, "the CDF at " + point_text(i, points_[i]) + " is " + number_text(cdf_[i]) +
                                   "; it must be a finite number");
    }
    if (i > 0 && cdf_[i] < cdf_[i - 1]) {
      throw TabulationError(i, "the CDF is not monotone: " + number_text(cdf_[i]) + " at " + point_text(i, points_[i]) +
                                   " is below " + number_text(cdf_[i - 1]) + " at the point before it");
    }
  }
  const std::size_t last = cdf_.size() - 1;
  if (!(std::abs(cdf_.front()) <= kCdfEndTolerance)) {
    throw TabulationError(0, "the CDF is " + number_text(cdf_.front()) + " at the lower end of the range (" +
                                 point_text(0, points_.front()) + "); it must be 0 there");
  }
  if (!(std::abs(cdf_.back() - 1.0) <= kCdfEndTolerance)) {
    throw TabulationError(last, "the CDF is " + number_text(cdf_.back()) + " at the upper end of the range (" +
                                    point_text(last, points_.back()) + "); it must be 1 there");
  }
  // Within the tolerance of the ends, and monotone: every value lies in 0..1
  // once the ends are exact.
  cdf_.front() = 0.0;
  cdf_.back() = 1.0;
  for (double& c : cdf_) c = std::clamp(c, 0.0, 1.0);
}

// With CDF values 0.2 at 10 and 0.6 at 20, x = 15 gives t = 0.5 and a result of 0.4.
double TabulatedCdf::cdf(double x) const noexcept {
  if (!(x > points_.front())) return 0.0;
  if (x >= points_.back()) return 1.0;
  const auto it = std::upper_bound(points_.begin(), points_.end(), x);
  const auto j = static_cast<std::size_t>(it - points_.begin()) - 1;
  // Linear between the points, kept within the values at the segment's ends.
  const double t = (x - points_[j]) / (points_[j + 1] - points_[j]);
  return std::clamp(cdf_[j] + t * (cdf_[j + 1] - cdf_[j]), cdf_[j], cdf_[j + 1]);
}

double SignalShape::cdf(double x) const noexcept {
  return std::visit([x](const auto& s) { return s.cdf(x); }, shape_);
}

double SignalShape::lower() const noexcept {
  return std::visit([](const auto& s) { return s.lower(); }, shape_);
}

double SignalShape::upper() const noexcept {
  return std::visit([](const auto& s) { return s.upper(); }, shape_);
}

// offsets holds one entry more than there are groups: 0, 2, 5 describes values 0 to 1 and 2 to 4,
// and two equal neighbours describe an empty group. An empty offsets list gives no groups and
// leaves every fraction at 0.
std::vector<double> grouped_fractions(const SignalShape& shape, std::span<const double> values,
                                      std::span<const std::size_t> offsets) {
  std::vector<double> f(values.size());
  for (std::size_t g = 0; g + 1 < offsets.size(); ++g) {
    // Restarts for each group; otherwise the low values of one group would be raised to the
    // highest fraction of the group before it.
    double last = 0.0;
    for (std::size_t i = offsets[g]; i < offsets[g + 1]; ++i) {
      last = std::max(last, shape.cdf(values[i]));
      f[i] = last;
    }
  }
  return f;
}

}  // namespace ul::analysis
