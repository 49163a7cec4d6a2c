#include "frontend/cmax_curve.hpp"

#include <algorithm>
#include <cmath>

#include "search/fup.hpp"
#include "search/interval_fractions.hpp"
#include "search/records.hpp"
#include "search/upper_lim.hpp"
#include "tables/cmaxinf.hpp"

namespace ul::frontend {

std::vector<CurvePoint> cmax_curve(const Request& r, double mu_lo, double mu_hi, int points) {
  FupCommon& c = fupcom;
  const auto n = static_cast<std::int64_t>(r.events.size());
  // fup takes its events from fupcom: the fractions f(m) without a known
  // background (recomputed here, since UpperLim skips them for N = 0), the
  // copies of the events with one (left there by UpperLim).
  if (r.mub == 0.0) {
    std::vector<double> FC(r.events.size() + 2, 0.0);
    std::copy(r.events.begin(), r.events.end(), FC.begin() + 1);
    FC.back() = 1.0;
    interval_fractions(FC.data(), n, c.f.data());
  }
  c.N = n;
  c.CL = r.cl;
  c.Ifmin = r.ifmin;

  std::vector<CurvePoint> out;
  out.reserve(static_cast<std::size_t>(std::max(points, 0)));
  for (int k = 0; k < points; ++k) {
    const double mu = points == 1 ? mu_lo : mu_lo + (mu_hi - mu_lo) * k / (points - 1);
    const double critical = CMaxinf(r.cl, r.ifmin, mu);
    const double d = fup(mu, 1);
    if (c.istat == 5) continue;  // evaluation abandoned: no CMax at this mu
    out.push_back({mu, d + critical, critical});
  }
  return out;
}

void curve_range(const Request& r, const LimitResult& x, double& mu_lo, double& mu_hi) {
  mu_lo = std::max(1.6, r.mub);
  const double root = x.limit + r.mub;
  const double n = static_cast<double>(x.n_events);
  const double upper_bracket = n + 4.0 * std::sqrt(n) + 5.0;
  const bool usable = (x.status & status_bits::kSearchFailed) == 0 && root > mu_lo;
  mu_hi = usable ? std::max(root + 4.0, 1.5 * root) : std::max(mu_lo + 10.0, upper_bracket);
}

}  // namespace ul::frontend
