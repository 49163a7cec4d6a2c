#include "search/cmax.hpp"

#include <algorithm>
#include <cmath>


namespace ul {

double interval_probability(const Lookups& lookups, std::int64_t m, double fm, double mu, double mucut,
                            std::int64_t& istat) {
  const double x = fm * mu;
  // Small mu: the tabulated probability of the finite-mu process.
  if (mu <= mucut) return lookups.ConfLevNew(m, x, mu, istat);
  // Large mu: the limit form in y = (m - x)/sqrt(x) and f.
  return lookups.Cinf((static_cast<double>(m) - x) / std::sqrt(x), fm, istat);
}

double interval_probability(std::int64_t m, double fm, double mu, double mucut, std::int64_t& istat) {
  return interval_probability(default_lookups(), m, fm, mu, mucut, istat);
}

bool cmax_signal(const double* f, std::int64_t N, double mu, double mucut, std::span<const double> fmins,
                 std::span<double> cmax) {
  return cmax_signal(default_lookups(), f, N, mu, mucut, fmins, cmax);
}

bool cmax_signal(const Lookups& lookups, const double* f, std::int64_t N, double mu, double mucut,
                 std::span<const double> fmins, std::span<double> cmax) {
  std::fill(cmax.begin(), cmax.end(), 0.0);
  const double lowest = fmins.empty() ? 0.0 : *std::min_element(fmins.begin(), fmins.end());
  for (std::int64_t m = 0; m <= N; ++m) {
    const double fm = f[m];
    if (!(fm > lowest)) continue;
    std::int64_t istat = 0;
    const double p = interval_probability(lookups, m, fm, mu, mucut, istat);
    if (mu <= mucut && istat == 2) return false;
    for (std::size_t j = 0; j < fmins.size(); ++j) {
      if (fm > fmins[j] && p > cmax[j]) cmax[j] = p;
    }
    if (fm >= 1.0) break;
  }
  return true;
}

}  // namespace ul
