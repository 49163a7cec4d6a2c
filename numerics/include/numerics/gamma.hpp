// The gamma-function family: regularized incomplete gamma, log-gamma, gamma.
#pragma once

namespace ul {

/// Regularized lower incomplete gamma P(A, X), good to about 1e-5 relative.
/// GAMDIS(mu, m + 1) is the probability that a Poisson count of mean mu is
/// at least m + 1. Bad arguments and failed series write a line and give 0.
double GAMDIS(double X, double A);

/// GAMDIS(X, m + 1) for m up to kGamdisCheckedUpTo and X from 1 to 60 lies
/// within kGamdisAccuracy min(P, 1 - P) + kGamdisFloor of the exact Poisson
/// tail P (its series stop at a relative term of 1e-5 of P or of 1 - P;
/// tests/numerics/gamma_test.cpp checks 3e-5 there).
inline constexpr double kGamdisAccuracy = 5e-5;
inline constexpr double kGamdisFloor = 1e-14;
inline constexpr int kGamdisCheckedUpTo = 60;

/// How far below g = GAMDIS(X, m + 1) (m and X in that range) GAMDIS(Y,
/// m + 1) can lie at any Y from X up to 60: the exact tail rises with Y (so
/// 1 - P(Y) <= 1 - P(X)), and both values lie within their error of it.
/// That error, plus a margin of 1e-9.
double gamdis_fall_bound(double g);

/// ln Gamma(X) for X > 0 (two entry points of one routine).
double ALGAMA(double X);
double ALOGAM(double X);

/// Gamma(X) for X > 0.
double GAMMA(double X);

}  // namespace ul
