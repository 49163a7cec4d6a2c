// The statistic CMax: for a trial mu, the largest over m of the probability
// that every interval holding m events has an expected content below
// f(m) * mu. fup and the table generator both compute it here, so that a
// statistic and its tabulated critical value always come from the same code.
//
// The probability of one interval has two forms: the finite-mu one
// (ConfLevNew, the tabulated distribution of the process at that mu) and the
// large-mu limit (Cinf in y = (m - x)/sqrt(x) and f). Taking one below the
// switch mucut and the other above it made both CMax and its critical value
// jump there, so that fup could fall back below zero just above the switch
// for data that the finite-mu form excluded just below it. Over a band below
// the switch the probability is therefore the blend
//   (1 - w) ConfLevNew + w Cinf,  w = (mu - blend_from)/(mucut - blend_from),
// w rising linearly from 0 at the start of the band to 1 at the switch: the
// statistic is continuous in mu, equal to the large-mu form from the switch
// on, and the critical values of the band are the quantiles of the blend.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>

#include "tables/layout/cmaxf_low.hpp"
#include "tables/lookups.hpp"

namespace ul {

/// Where the band of the blended statistic starts (it ends at mucut).
inline constexpr double kBlendFrom = tables::layout::kCMaxfLow.blend_from;

/// Weight of the large-mu form at mu: 1 from mucut on, 0 up to kBlendFrom,
/// (mu - kBlendFrom)/(mucut - kBlendFrom) in between (no band, only the
/// finite-mu form below mucut, when mucut is not above kBlendFrom).
double blend_weight(double mu, double mucut) noexcept;

/// True where the finite-mu form enters the statistic (weight below 1): there
/// a ConfLevNew status of 2 abandons the evaluation.
inline bool finite_form_enters(double mu, double mucut) noexcept { return blend_weight(mu, mucut) < 1.0; }

/// The probability for m events in an interval of fraction fm at total mu,
/// from the lookups of one computation: ConfLevNew(m, fm mu, mu) up to
/// kBlendFrom, Cinf((m - fm mu)/sqrt(fm mu), fm) from mucut on, the blend in
/// between. istat receives the status of ConfLevNew wherever it enters (a
/// status of 2 returns its value at once), that of Cinf from mucut on.
double interval_probability(const Lookups& lookups, std::int64_t m, double fm, double mu, double mucut,
                            std::int64_t& istat);

/// Bounds of interval_probability(lookups, m, fm, mu, mucut, .) over every mu
/// in [a, b] (1 <= a <= b <= mucut) for a fixed fraction fm: below the band
/// those of ConfLevNew along the stretch (Lookups::conf_path_bounds); in the
/// band the blend (1 - w) finite + w large, whose weights are not negative,
/// lies between the same blends of the two forms' bounds, and as w is a
/// line in mu those are least and largest at an end of the stretch.
/// at_start is interval_probability's value at a where known; cut_below and
/// cut_floor as for Lookups::conf_path_bounds.
ProbabilityBounds interval_probability_bounds(const Lookups& lookups, std::int64_t m, double fm, double a, double b,
                                              double mucut, double cut_below = -HUGE_VAL);

/// CMax(mu) without a known background for several minimum fractions at
/// once: cmax[j] is the largest interval_probability over the m with
/// f[m] > fmins[j] (0 when there is none), up to the first m with f[m] >= 1.
/// Returns false, as fup abandons its evaluation, when a ConfLevNew status
/// of 2 occurs. Reentrant (the lookups only read their tables).
bool cmax_signal(const Lookups& lookups, const double* f, std::int64_t N, double mu, double mucut,
                 std::span<const double> fmins, std::span<double> cmax);

}  // namespace ul
