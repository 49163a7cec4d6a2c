// The largest empty interval of a Poisson process, in closed form.
//
// For N ~ Poisson(mu) events uniform on (0, mu) (in units of expected
// content), X_0 is the longest stretch between neighbouring events or the
// ends. Its distribution function below mu is
//   C_0(x, mu) = sum_{k=0}^{floor(mu/x)} e^{-kx}/k! [(kx - mu)^k - k (kx - mu)^{k-1}],
// which for mu/2 <= x < mu is 1 - e^{-x}(1 + mu - x). The alternating sum
// cancels badly when mu/x is large (terms near e^mu), so it is summed in
// 50-digit binary floating point.
#pragma once

namespace ul::tablegen {

/// C_0(x, mu) = P(X_0 < x) for 0 < x <= mu (0 below, 1 above mu, and
/// 1 - e^{-mu} just below mu). Throws std::domain_error when mu/x exceeds
/// the cap of 100000 terms.
double largest_gap_cdf(double x, double mu);

/// The x in (0, mu) with C_0(x, mu) = p, by bisection to a relative width of
/// 1e-14; requires 0 < p < 1 - e^{-mu} (std::domain_error otherwise).
double largest_gap_quantile(double p, double mu);

}  // namespace ul::tablegen
