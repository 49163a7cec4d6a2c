// The statistic CMax: for a trial mu, the largest over m of the probability
// that every interval holding m events has an expected content below
// f(m) * mu. fup and the table generator both compute it here, so that a
// statistic and its tabulated critical value always come from the same code.
#pragma once

#include <cstdint>
#include <span>

#include "tables/lookups.hpp"

namespace ul {

/// The probability for m events in an interval of fraction fm at total mu:
/// ConfLevNew(m, fm mu, mu) up to mucut, Cinf((m - fm mu)/sqrt(fm mu), fm)
/// above it. istat receives the status of the table routine.
double interval_probability(std::int64_t m, double fm, double mu, double mucut, std::int64_t& istat);
/// The same with the lookups of one computation.
double interval_probability(const Lookups& lookups, std::int64_t m, double fm, double mu, double mucut,
                            std::int64_t& istat);

/// CMax(mu) without a known background for several minimum fractions at
/// once: cmax[j] is the largest interval_probability over the m with
/// f[m] > fmins[j] (0 when there is none), up to the first m with f[m] >= 1.
/// Returns false, as fup abandons its evaluation, when a ConfLevNew status
/// of 2 occurs. Reentrant: the tables of the default instance are loaded
/// once, under a lock, and then only read.
bool cmax_signal(const double* f, std::int64_t N, double mu, double mucut, std::span<const double> fmins,
                 std::span<double> cmax);
/// The same with the lookups of one computation.
bool cmax_signal(const Lookups& lookups, const double* f, std::int64_t N, double mu, double mucut,
                 std::span<const double> fmins, std::span<double> cmax);

}  // namespace ul
