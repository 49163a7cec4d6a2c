#include "search/fup.hpp"

#include <cmath>
#include <utility>

#include "io/console.hpp"
#include "search/cmax.hpp"
#include "search/interval_fractions.hpp"
#include "search/records.hpp"
#include "tables/cmaxinf.hpp"

namespace ul {

namespace {
bool debug2 = false;   // diagnostic lines; nothing switches them on
double fupsave = 0.0;  // first value of a search, for the "RZERO will fail" diagnostic

detail::FupObserver& observer() {
  static detail::FupObserver o;
  return o;
}
}  // namespace

detail::FupObserver detail::set_fup_observer(FupObserver o) { return std::exchange(observer(), std::move(o)); }

double fup(const double& mu, const std::int32_t& flag) {
  FupCommon& c = fupcom;
  if (flag == 1) c.ncalls = 0;
  double CMax = 0.0;
  const double critical = CMaxinf(c.CL, c.Ifmin, mu);
  const double fmin = c.fmin[static_cast<std::size_t>(c.Ifmin)];
  const bool background = c.muB != 0.0;  // a NaN muB counts as a background too

  for (std::int64_t m = 0; m <= c.N; ++m) {
    auto& fm = c.f[static_cast<std::size_t>(m)];
    if (background) fm = interval_fraction_background(c.FCcopy.data(), c.FBcopy.data(), c.N, m, c.muB / mu);
    if (!(fm > fmin)) continue;
    const double p = interval_probability(m, fm, mu, c.mucut, c.istat);
    if (mu <= c.mucut && c.istat == 2) {
      c.istat = 5;
      return 0.0;
    }
    if (m <= 9) c.prob[static_cast<std::size_t>(m)] = p;
    if (p > CMax) {
      CMax = p;
      c.mmax = m;
    }
    if (fm >= 1.0) break;
  }
  const double result = CMax - critical;

  if (debug2) {
    if (flag == 3) {
      io::console_free({"ncalls, mmax, f(mmax), CMax:", c.ncalls, c.mmax, c.f[static_cast<std::size_t>(c.mmax)], CMax});
    }
    if (c.ncalls == 0) fupsave = result;
    if (c.ncalls == 1 && fupsave * result > 0) io::console_free({"RZERO will fail: ", mu, c.muB, CMax, c.mmax});
  }
  ++c.ncalls;
  if (observer()) observer()(mu, flag, result);
  return result;
}

}  // namespace ul
