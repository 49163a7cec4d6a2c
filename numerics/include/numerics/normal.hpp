// The standard normal distribution function and its inverse.
#pragma once

namespace ul {

/// Phi(X): probability that a standard normal variable is at most X.
double DFREQ(double X);

/// Inverse of DFREQ for 0 < P < 1. Outside that range it writes the line
/// " ARGUMENT P = ... NOT IN RANGE" and returns 0.
double DGAUSN(double P);

}  // namespace ul
