#include "analysis/spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "frontend/request.hpp"

namespace ul::analysis {

namespace {

std::string point_text(std::size_t i, double v) {
  return "point " + std::to_string(i) + " (" + frontend::number_text(v) + ")";
}

}  // namespace

TabulatedSpectrum::TabulatedSpectrum(std::vector<double> points, std::vector<double> density)
    : points_(std::move(points)), density_(std::move(density)) {
  if (points_.size() != density_.size()) {
    throw std::invalid_argument(std::to_string(points_.size()) + " points but " + std::to_string(density_.size()) +
                                " density values; one is needed at each point");
  }
  if (points_.size() < 2) throw std::invalid_argument("a tabulated spectrum needs at least two points");
  for (std::size_t i = 0; i < points_.size(); ++i) {
    if (!std::isfinite(points_[i])) throw std::invalid_argument(point_text(i, points_[i]) + " is not finite");
    if (i > 0 && !(points_[i] > points_[i - 1])) {
      throw std::invalid_argument(point_text(i, points_[i]) + " is not above the one before it; the points must "
                                  "be strictly increasing");
    }
    if (!(std::isfinite(density_[i]) && density_[i] >= 0.0)) {
      throw std::invalid_argument("the density at " + point_text(i, points_[i]) + " is " +
                                  frontend::number_text(density_[i]) + "; it must be finite and at least 0");
    }
  }
  cumulative_.resize(points_.size());
  cumulative_[0] = 0.0;
  for (std::size_t i = 1; i < points_.size(); ++i) {
    cumulative_[i] = cumulative_[i - 1] + 0.5 * (points_[i] - points_[i - 1]) * (density_[i] + density_[i - 1]);
  }
  if (!(cumulative_.back() > 0.0) || !std::isfinite(cumulative_.back())) {
    throw std::invalid_argument("the spectrum integrates to " + frontend::number_text(cumulative_.back()) +
                                "; it must have a finite, positive total");
  }
}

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
  return std::min(c / cumulative_.back(), 1.0);
}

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
  double hi = points_.back();
  for (int k = 0; k < 200 && lo < hi; ++k) {
    const double mid = lo + 0.5 * (hi - lo);
    if (mid <= lo || mid >= hi) break;
    if (cdf(mid) >= u) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

}  // namespace ul::analysis
