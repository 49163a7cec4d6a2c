#include "search/fup.hpp"

#include <algorithm>
#include <array>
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

// Rows of the background form are computed a batch at a time (the tiled
// kernels reuse each value they load across rows) into this scratch array,
// and f(m) is copied into the shared record only when the loop reaches m, so
// that values above the m where the loop stops stay as they were.
constexpr std::int64_t kBackgroundBatch = 128;
std::array<double, kFupArraySize> background_rows;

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

  const double t = c.muB / mu;
  std::int64_t batch_end = 0;
  for (std::int64_t m = 0; m <= c.N; ++m) {
    auto& fm = c.f[static_cast<std::size_t>(m)];
    if (background) {
      if (m >= batch_end) {
        batch_end = std::min(c.N + 1, m + kBackgroundBatch);
        interval_fractions_background(c.FCcopy.data(), c.FBcopy.data(), c.N, m, batch_end, t, background_rows.data());
      }
      fm = background_rows[static_cast<std::size_t>(m)];
    }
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
