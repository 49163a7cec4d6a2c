// The largest empty interval of a Poisson process in closed form, as an
// independent reference for the m = 0 rows of CLtable.txt and CLtableNew.txt.
//
// For N ~ Poisson(mu) events uniform on (0, mu), X_0 is the largest distance
// between neighbouring events or the ends, and for 0 < x <= mu
//   C_0(x, mu) = P(X_0 < x)
//              = sum_{k=0}^{floor(mu/x)} e^{-kx}/k! [(kx - mu)^k - k (kx - mu)^{k-1}],
// which for mu/2 <= x < mu is 1 - e^{-x}(1 + mu - x). The terms grow like
// e^{mu - kx} mu^k / k! and cancel, so the sum is taken in 60 significant
// decimal digits.
#pragma once

namespace ul::validate {

/// C_0(x, mu): 0 for x <= 0, 1 for x > mu, 1 - e^{-mu} at x = mu. Throws
/// std::domain_error when floor(mu/x) exceeds 100000 terms.
double largest_empty_interval_cdf(double x, double mu);

/// dC_0/dx at x (central difference of width 1e-6 x in the 60-digit sum).
double largest_empty_interval_density(double x, double mu);

}  // namespace ul::validate
