#include "search/limit_search.hpp"

#include <algorithm>
#include <cmath>

#include "io/console.hpp"
#include "numerics/rzero.hpp"
#include "upperlim/status.hpp"
#include "search/detail/context.hpp"

namespace ul::detail {

EstimateResult starting_estimate(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N,
                                 std::int64_t& status) {
  FupView& c = ctx.c;
  EstimateResult r;
  const double fmin = c.fmin[static_cast<std::size_t>(Ifmin)];
  double mu = static_cast<double>(N);
  for (int k = 1; k <= 5; ++k) {
    if (mu < c.mucut) return r;  // below the large-mu range: no estimate
    const double crit = ctx.lookups.CMaxinf(CL, Ifmin, mu);
    double smallest = 1e10;
    std::int64_t smallest_status = 0;
    for (std::int64_t m = 0; m <= N; ++m) {
      const double fm = c.f[static_cast<std::size_t>(m)];
      if (!(fm > fmin)) continue;
      const double y = ctx.lookups.y_vs_CLf(crit, fm, c.istat);
      if (c.istat > 2) {
        io::console_free({"y_vs_CLf returned with status", c.istat});
        return r;
      }
      status |= c.istat << 2;
      // The larger root s of (s - m)^2 = y^2 s: the expected content at which
      // an interval with m events has the deviate y; s / f(m) is the mu.
      const double md = static_cast<double>(m);
      const double s = md + (y * y + std::sqrt((4.0 * md + y * y) * (y * y))) / 2.0;
      const double estimate = s / fm;
      if (estimate < smallest) {
        smallest = estimate;
        smallest_status = c.istat;
        c.mmax = m;
        r.f_of_m = fm;
        r.y = y;
      }
    }
    if (k > 1 && std::fabs(mu - smallest) / smallest < kSearchEps) {
      r.converged = true;
      r.limit = smallest;
      r.saved_status = smallest_status;
      return r;
    }
    mu = smallest;
    if (k == 5) status += 1;
  }
  return r;
}

RootSearchResult root_search(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double muB,
                             std::int64_t& status) {
  FupView& c = ctx.c;
  const auto f = [&ctx](const double& x, const std::int32_t& flag) { return fup(ctx, x, flag); };
  c.N = N;
  c.CL = CL;
  c.Ifmin = Ifmin;
  RootSearchResult r;
  r.upper_bracket = 4.0 * std::sqrt(static_cast<double>(N)) + static_cast<double>(N) + 5.0;
  const double zero_events = std::log(1.0 / (1.0 - CL));
  const double lower = muB >= zero_events ? muB : zero_events;
  if (muB > 0) {
    const double f_lower = f(lower, 1);
    if (f_lower > 0) {
      status += status::kBackgroundOnly;
      r.background_only = true;
      return r;
    }
  }
  double R = 0.0;
  RZERO(lower, r.upper_bracket, r.main_root, R, kSearchEps, kSearchMaxCalls, f);
  if (R < 0 || c.istat > 4) status += status::kSearchFailed;
  return r;
}

bool scan_applies(double CL, double main_root) {
  const double hi = std::max(12.0, 15.0 * CL - 1.5);
  return main_root > 2.5 && main_root < hi;
}

ScanResult multiple_root_scan(double CL, double main_root) {
  return multiple_root_scan(default_context(), CL, main_root);
}

ScanResult multiple_root_scan(SearchContext& ctx, double CL, double main_root) {
  (void)CL;
  const auto fup = [&ctx](const double& x, const std::int32_t& flag) { return detail::fup(ctx, x, flag); };
  ScanResult s;
  const double start = std::min(2.5, main_root - 1.5);
  double x0 = start;
  double x = start;
  double fprev = fup(x0, 1);
  s.last_x = x;
  s.last_f = fprev;
  std::int64_t count = 1;  // roots found plus one
  for (int step = 0; step < 300; ++step) {
    x += 0.01;
    const double fcur = fup(x, 1);
    s.last_x = x;
    s.last_f = fcur;
    if (fprev * fcur < 0) {
      double R = 0.0;
      RZERO(x0, x, s.roots[static_cast<std::size_t>(count)], R, kSearchEps, kSearchMaxCalls, fup);
      x0 = x;
      fprev = fcur;
      ++count;
      if (count > 3) break;
    }
  }
  s.found = count - 1;
  return s;
}

}  // namespace ul::detail
