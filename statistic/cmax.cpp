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
