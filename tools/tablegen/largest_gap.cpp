// C_0(x, mu), the distribution of the largest empty interval, and its inverse.
#include "tablegen/largest_gap.hpp"

#include <boost/multiprecision/cpp_bin_float.hpp>

#include <cmath>
#include <stdexcept>

namespace ul::tablegen {

namespace detail {

using Real = boost::multiprecision::cpp_bin_float_50;

constexpr double kMaxTerms = 100000.0;

// Sum of the closed form with the terms written as
// (-1)^k e^{-kx} d^{k-1} (d + k) / k!, d = mu - kx >= 0, all in 50 digits.
// Enough: the largest term is below e^{mu} (about 1e24 at mu = 55), which
// leaves more than 25 correct digits in a result of order 1e-4 or more.
double closed_form_sum(double x, double mu) {
  const double kmax = std::floor(mu / x);
  if (kmax > kMaxTerms) {
    throw std::domain_error("largest_gap_cdf: mu/x above the cap of 100000 terms");
  }
  const Real rx(x);
  const Real rmu(mu);
  const Real e_minus_x = exp(-rx);
  Real sum = 1;  // k = 0
  Real e_kx = 1;
  Real factorial = 1;
  const long n = static_cast<long>(kmax);
  for (long k = 1; k <= n; ++k) {
    e_kx *= e_minus_x;
    factorial *= k;
    const Real d = rmu - Real(k) * rx;
    // d^{k-1} with 0^0 = 1 (the k = 1 term when x = mu).
    const Real power = (k == 1) ? Real(1) : pow(d, k - 1);
    Real term = e_kx * power * (d + k) / factorial;
    if (k % 2 == 1) term = -term;
    sum += term;
  }
  return static_cast<double>(sum);
}

}  // namespace detail

double largest_gap_cdf(double x, double mu) {
  // Outside (0, mu]: no mass below 0, all of it (the atom at mu included) above mu.
  if (x <= 0.0) return 0.0;
  if (x > mu) return 1.0;
  // mu/2 <= x <= mu: only the terms k = 0 and 1, 1 - e^{-x}(1 + mu - x) (at x = mu, 1 - e^{-mu}).
  if (2.0 * x >= mu) return -std::expm1(-x) - std::exp(-x) * (mu - x);
  // x < mu/2: the full alternating sum in extended precision.
  return detail::closed_form_sum(x, mu);
}

double largest_gap_quantile(double p, double mu) {
  if (!(p > 0.0) || !(p < -std::expm1(-mu))) {
    throw std::domain_error("largest_gap_quantile: level outside (0, 1 - exp(-mu))");
  }
  // Bisection: C_0 increases from 0 (x -> 0) to 1 - e^{-mu} (x -> mu).
  double lo = 0.0;
  double hi = mu;
  for (int iter = 0; iter < 200 && hi - lo > 1e-14 * hi; ++iter) {
    const double mid = 0.5 * (lo + hi);
    if (largest_gap_cdf(mid, mu) < p) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

}  // namespace ul::tablegen
