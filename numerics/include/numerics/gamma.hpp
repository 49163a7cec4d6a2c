// The gamma-function family: regularized incomplete gamma, log-gamma, gamma.
#pragma once

namespace ul {

/// Regularized lower incomplete gamma P(A, X), good to about 1e-5 relative.
/// GAMDIS(mu, m + 1) is the probability that a Poisson count of mean mu is
/// at least m + 1. Bad arguments and failed series write a line and give 0.
double GAMDIS(double X, double A);

/// ln Gamma(X) for X > 0 (two entry points of one routine).
double ALGAMA(double X);
double ALOGAM(double X);

/// Gamma(X) for X > 0.
double GAMMA(double X);

}  // namespace ul
