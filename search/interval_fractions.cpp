#include "search/interval_fractions.hpp"

namespace ul {

// For each m, the largest FC[i+m+1] - FC[i] over i = 0..N-m, starting from 0.
// The comparison "x > best" is false for a NaN difference and for an equal
// value, so neither ever replaces the running value.
void interval_fractions(const double* FC, std::int64_t N, double* f) {
  for (std::int64_t m = 0; m <= N; ++m) {
    double best = 0.0;
    const double* hi = FC + m + 1;
    for (std::int64_t i = 0; i <= N - m; ++i) {
      const double x = hi[i] - FC[i];
      if (x > best) best = x;
    }
    f[m] = best;
  }
}

// The expected fraction of interval (i, m) when a share t of the expectation
// is the known background: t (FB[i+m+1] - FB[i]) + (1 - t)(FC[i+m+1] - FC[i]).
double interval_fraction_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m,
                                    double t) {
  double best = 0.0;
  const double s = 1.0 - t;
  for (std::int64_t i = 0; i <= N - m; ++i) {
    const double x = t * (FB[i + m + 1] - FB[i]) + s * (FC[i + m + 1] - FC[i]);
    if (x > best) best = x;
  }
  return best;
}

}  // namespace ul
