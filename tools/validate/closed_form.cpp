// C_0(x, mu) summed in 60-digit decimal floating point.
#include "validate/closed_form.hpp"

#include <boost/multiprecision/cpp_dec_float.hpp>

#include <cmath>
#include <stdexcept>

namespace ul::validate {

namespace detail {

using Real = boost::multiprecision::number<boost::multiprecision::cpp_dec_float<60>>;

constexpr long kMaxTerms = 100000;

Real cdf(const Real& x, const Real& mu) {
  const Real ratio = mu / x;
  const long terms = static_cast<long>(floor(ratio).convert_to<double>());
  if (terms > kMaxTerms) throw std::domain_error("largest_empty_interval_cdf: more than 100000 terms");
  Real sum = 1;  // k = 0
  Real factorial = 1;
  for (long k = 1; k <= terms; ++k) {
    factorial *= k;
    const Real a = k * x - mu;  // <= 0
    const Real a_km1 = pow(a, k - 1);
    sum += exp(-k * x) / factorial * (a_km1 * a - k * a_km1);
  }
  return sum;
}

}  // namespace detail

double largest_empty_interval_cdf(double x, double mu) {
  if (!(x > 0.0)) return 0.0;
  if (x > mu) return 1.0;
  // The full alternating sum; it has one or two terms for mu/2 <= x <= mu.
  return detail::cdf(detail::Real(x), detail::Real(mu)).convert_to<double>();
}

double largest_empty_interval_density(double x, double mu) {
  const detail::Real h = detail::Real(x) * detail::Real("1e-6");
  const detail::Real xr(x);
  const detail::Real mr(mu);
  return ((detail::cdf(xr + h, mr) - detail::cdf(xr - h, mr)) / (2 * h)).convert_to<double>();
}

}  // namespace ul::validate
