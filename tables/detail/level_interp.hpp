// Interpolation of C_m(x, mu) between the tabulated levels of ConfLev and
// ConfLevNew: n + 1 points (X(k), P(k)), k = 1..n + 1, with X increasing, the
// last point being (mu, P(N >= m + 1)). Indices are 1-based; element 0 of
// each array is unused.
#pragma once

#include <cstdint>

namespace ul::tables::detail {

/// The line through points 1 and 2 at x, as interpolate_levels forms it.
inline double levels_line(const double* X, const double* P, double x) noexcept {
  return P[1] + (x - X[1]) * (P[2] - P[1]) / (X[2] - X[1]);
}

/// The quadratic through points j0, j0 + 1, j0 + 2 at x, as
/// interpolate_levels forms it.
inline double levels_quadratic(const double* X, const double* P, std::int64_t j0, double x) noexcept {
  const std::int64_t j1 = j0 + 1;
  const std::int64_t j2 = j0 + 2;
  return P[j0] +
         (x - X[j0]) / (X[j1] - X[j2]) *
             ((X[j1] - x) * (P[j2] - P[j0]) / (X[j2] - X[j0]) + (x - X[j2]) * (P[j1] - P[j0]) / (X[j1] - X[j0]));
}

/// Value at x of the line through two points (j0 = 1) below the first point,
/// or of the quadratic through three neighbouring points chosen around x,
/// with ties between the two candidate triples going to the lower one.
inline double interpolate_levels(const double* X, const double* P, std::int64_t n, double x) noexcept {
  std::int64_t j0 = 0;
  if (x < X[1]) {
    // Below the first level: linear extrapolation through points 1 and 2.
    return levels_line(X, P, x);
  }
  if (x <= X[2]) {
    j0 = 1;
  } else if (x >= X[n]) {
    j0 = n - 1;
  } else {
    // X(l - 1) < x <= X(l) for the smallest l from 3 to n; take the triple
    // whose outer point lies nearer to x. (A NaN x matches no l; l = n keeps
    // the indices inside the arrays and the result is NaN.)
    std::int64_t l = n;
    for (std::int64_t i = 3; i <= n; ++i) {
      if (X[i] >= x) {
        l = i;
        break;
      }
    }
    j0 = (x - X[l - 2] > X[l + 1] - x) ? l - 1 : l - 2;
  }
  return levels_quadratic(X, P, j0, x);
}

}  // namespace ul::tables::detail
