// Interval fractions: for m events, the largest expected fraction of an
// interval holding exactly m of them.
#pragma once

#include <cstdint>

namespace ul {

/// Signal-only form: f[m] = max over i of FC[i+m+1] - FC[i], for m = 0..N
/// (FC[0] = 0 and FC[N+1] = 1 set by the caller). A difference that is not a
/// number never replaces the running value; f[m] is never below 0.
void interval_fractions(const double* FC, std::int64_t N, double* f);

/// Background form for one m and the background share t = muB / mu:
/// max over i of t (FB[i+m+1] - FB[i]) + (1 - t)(FC[i+m+1] - FC[i]), or 0.
double interval_fraction_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m, double t);

/// Background form for every m in [m_begin, m_end) at one t, into f[m]: the
/// values of interval_fraction_background, computed in tiles of rows.
void interval_fractions_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin,
                                   std::int64_t m_end, double t, double* f);

}  // namespace ul
