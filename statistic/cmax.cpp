#include "statistic/cmax.hpp"

#include <algorithm>
#include <cmath>

namespace ul {

double blend_weight(double mu, double mucut) noexcept {
  if (mu >= mucut) return 1.0;
  if (mu <= kBlendFrom) return 0.0;
  return (mu - kBlendFrom) / (mucut - kBlendFrom);
}

double interval_probability(const Lookups& lookups, std::int64_t m, double fm, double mu, double mucut,
                            std::int64_t& istat) {
  const double x = fm * mu;
  const double w = blend_weight(mu, mucut);
  // From the switch on: the limit form in y = (m - x)/sqrt(x) and f.
  if (w >= 1.0) return lookups.Cinf((static_cast<double>(m) - x) / std::sqrt(x), fm, istat);
  // Below the band: the tabulated probability of the finite-mu process.
  const double finite = lookups.ConfLevNew(m, x, mu, istat);
  if (w <= 0.0 || istat == 2) return finite;
  // In the band: the blend of both forms; istat keeps ConfLevNew's status.
  std::int64_t large_status = 0;
  const double large = lookups.Cinf((static_cast<double>(m) - x) / std::sqrt(x), fm, large_status);
  return (1.0 - w) * finite + w * large;
}

ProbabilityBounds interval_probability_bounds(const Lookups& lookups, std::int64_t m, double fm, double a, double b,
                                              double mucut, double cut_below) {
  ProbabilityBounds r;
  if (!(a >= 1.0) || !(b >= a) || !(b <= mucut)) return r;
  const ProbabilityBounds finite = lookups.conf_path_bounds(m, fm, a, b, cut_below);
  if (!(finite.reach >= a)) return r;
  b = finite.reach;
  const double wa = blend_weight(a, mucut);
  const double wb = blend_weight(b, mucut);
  if (!(wb > 0.0)) return finite;  // below the band: the finite form alone
  if (wa >= 1.0) return r;         // from the switch on (not bounded here)
  const ProbabilityBounds large = lookups.cinf_path_bounds(m, fm, a, b);
  // In the band p = (1 - w) F + w G with w a line in mu (slope dw up to
  // the switch, 0 below the band), F the finite and G the large-mu form:
  // both weights lie in [0, 1], so p lies between the same blends of the
  // forms' bounds, least and largest at an end of the stretch. From a on,
  //   p(mu) - p(a) = (1 - w) (F(mu) - F(a)) + w (G(mu) - G(a)) + (w - w(a)) (G(a) - F(a)),
  // with G(mu) - G(a) >= -margin (G rises), so p rises at least at
  // (1 - w) rise_F + dw min(0, G(a) - F(a)). The rounding of the blend
  // itself is a few units in the last place.
  constexpr double kMargin = 1e-12;
  const auto mix = [](double w, double p, double q) { return (1.0 - w) * p + w * q; };
  if (std::isfinite(finite.floor) && std::isfinite(large.floor)) {
    r.floor = std::min(mix(wa, finite.floor, large.floor), mix(wb, finite.floor, large.floor)) - kMargin;
  }
  if (std::isfinite(finite.ceiling) && std::isfinite(large.ceiling)) {
    r.ceiling = std::max(mix(wa, finite.ceiling, large.ceiling), mix(wb, finite.ceiling, large.ceiling)) + kMargin;
  }
  // The value at a as interval_probability forms it.
  if (wa <= 0.0) {
    r.at_start = finite.at_start;
  } else if (!std::isnan(finite.at_start) && !std::isnan(large.at_start)) {
    r.at_start = mix(wa, finite.at_start, large.at_start);
  }
  if (std::isfinite(finite.rise) && std::isfinite(large.rise) && !std::isnan(r.at_start)) {
    const double dw = 1.0 / (mucut - kBlendFrom);
    const double finite_part = finite.rise >= 0.0 ? (1.0 - wb) * finite.rise : (1.0 - wa) * finite.rise;
    // Each form's line holds with its own margin; that of the blend is the
    // larger, widened by the rounding of the blend itself.
    r.rise = finite_part + dw * std::min(0.0, large.at_start - finite.at_start);
    r.rise_margin = std::max(finite.rise_margin, large.rise_margin) + kMargin;
  }
  r.reach = b;
  r.resume = finite.resume;
  r.cut_floor = finite.cut_floor;
  return r;
}

bool cmax_signal(const Lookups& lookups, const double* f, std::int64_t N, double mu, double mucut,
                 std::span<const double> fmins, std::span<double> cmax) {
  std::fill(cmax.begin(), cmax.end(), 0.0);
  const double lowest = fmins.empty() ? 0.0 : *std::min_element(fmins.begin(), fmins.end());
  const bool finite_enters = finite_form_enters(mu, mucut);
  for (std::int64_t m = 0; m <= N; ++m) {
    const double fm = f[m];
    if (!(fm > lowest)) continue;
    std::int64_t istat = 0;
    const double p = interval_probability(lookups, m, fm, mu, mucut, istat);
    if (finite_enters && istat == 2) return false;
    for (std::size_t j = 0; j < fmins.size(); ++j) {
      if (fm > fmins[j] && p > cmax[j]) cmax[j] = p;
    }
    if (fm >= 1.0) break;
  }
  return true;
}

}  // namespace ul
