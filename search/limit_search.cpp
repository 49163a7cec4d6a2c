#include "search/limit_search.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

std::span<const double> fup_discontinuities() {
  static const std::vector<double> points = [] {
    std::vector<double> p;
    // ConfLevNew (m <= 5, mu <= 12): row i covers ln mu in [(i - 1)/20, i/20);
    // where the number of levels both rows tabulate changes, the
    // interpolation changes its points.
    for (int k = 1; k < 50; ++k) p.push_back(std::exp(k / 20.0));
    // ConfLev (m > 5 everywhere, every m above 12): rows of ln mu step 0.1,
    // the last one used by fup ending at 54.5.
    for (int k = 1; k < 40; ++k) p.push_back(std::exp(k / 10.0));
    // mu = 12: CMaxinf leaves its third table (one column for every fmin)
    // for the low table, and ConfLevNew hands m <= 5 to ConfLev.
    p.push_back(12.0);
    // mu = 54.5 (mucut): fup takes Cinf instead of ConfLevNew, CMaxinf the
    // main table instead of the low table.
    p.push_back(54.5);
    // mu = 20000: the last listed mu of the shipped main table, where the
    // asymptotic block takes over (continuous by construction up to the
    // rounding of the file).
    p.push_back(20000.0);
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
  }();
  return points;
}

double next_table_node(double mu) {
  if (mu < 12.0) {
    // Third table: mu = (n + 127)/80.
    const double n = std::floor(80.0 * mu - 127.0) + 1.0;
    const double x = (n + 127.0) / 80.0;
    return x > mu ? x : (n + 128.0) / 80.0;
  }
  if (mu < 54.5) {
    // Low table above 12: mu = (n - 177)/10.
    const double n = std::floor(10.0 * mu) + 1.0;
    const double x = n / 10.0;
    return x > mu ? x : (n + 1.0) / 10.0;
  }
  return HUGE_VAL;
}

namespace {

// The tolerance of the root searches at x.
double tolerance(double x) { return (std::fabs(x) + 1.0) * kSearchEps; }

struct Crossing {
  double root = 0.0;
  bool ok = false;
};

// The next point above `a` (where F is fa, not positive) at which F turns
// positive, below `upper`. A negative fa: RZERO from a to upper. Zero (or
// not a number): F sits on a stretch where it is exactly 0, which RZERO
// cannot see through; bisection on F > 0 finds its upper end, and the point
// returned is one where F is positive.
Crossing next_up_crossing(const Objective& F, double a, double fa, double upper) {
  Crossing c;
  if (fa < 0) {
    double R = 0.0;
    RZERO(a, upper, c.root, R, kSearchEps, kSearchMaxCalls, F);
    c.ok = R > 0;
    return c;
  }
  double lo = a;
  double hi = upper;
  const double f_hi = F(hi, 1);
  if (!(f_hi > 0)) return c;
  for (int k = 0; k < 200 && hi - lo > tolerance(hi); ++k) {
    const double mid = 0.5 * (lo + hi);
    if (F(mid, 1) > 0) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  c.root = hi;
  c.ok = true;
  return c;
}

}  // namespace

SoundLimit sound_limit(const Objective& F, double root, double upper, std::span<const double> breaks) {
  SoundLimit s;
  s.limit = root;
  s.lower_root = root;
  // Each round either confirms the limit or moves it above a point where F
  // was found not positive; the points looked at lie above the limit, so
  // the rounds end. The bound only guards against a pathological F.
  for (int round = 0; round < 100; ++round) {
    double at = 0.0;
    double f_at = 0.0;
    bool fell = false;
    // Just above the root: a root of RZERO can be a touch or a downward
    // crossing, or lie on a stretch where F is exactly 0.
    const double probe = s.limit + 2.0 * tolerance(s.limit);
    if (probe < upper) {
      const double fp = F(probe, 1);
      if (!(fp > 0)) {
        fell = true;
        at = probe;
        f_at = fp;
      }
    }
    // Every tabulated point of the critical value close above the limit.
    const double window_end = std::min(upper, s.limit + node_window(s.limit));
    for (double x = next_table_node(s.limit); !fell && x < window_end; x = next_table_node(x)) {
      const double fx = F(x, 1);
      if (!(fx > 0)) {
        fell = true;
        at = x;
        f_at = fx;
      }
    }
    // Just above every discontinuity between the limit and the upper end.
    for (std::size_t k = 0; !fell && k < breaks.size(); ++k) {
      if (breaks[k] <= s.limit) continue;
      const double q = breaks[k] * (1.0 + kJustAbove);
      if (q >= upper) break;
      const double fq = F(q, 1);
      if (!(fq > 0)) {
        fell = true;
        at = q;
        f_at = fq;
      }
    }
    if (!fell) return s;
    s.raised = true;
    s.fell_at = at;
    const Crossing c = next_up_crossing(F, at, f_at, upper);
    if (!c.ok) {
      s.failed = true;
      s.limit = 0.0;
      return s;
    }
    s.limit = c.root;
  }
  return s;
}

}  // namespace ul::detail
