#include "search/limit_search.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "io/console.hpp"
#include "numerics/rzero.hpp"
#include "statistic/cmax.hpp"
#include "statistic/context.hpp"
#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/lookups.hpp"
#include "upperlim/status.hpp"

namespace ul::detail {

EstimateResult starting_estimate(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N,
                                 std::int64_t& status) {
  SearchRecords& c = ctx.c;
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

double upper_bracket(std::int64_t N) { return 4.0 * std::sqrt(static_cast<double>(N)) + static_cast<double>(N) + 5.0; }

RootSearchResult root_search(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double muB,
                             std::int64_t& status) {
  SearchRecords& c = ctx.c;
  const auto f = [&ctx](const double& x, const std::int32_t& flag) { return fup(ctx, x, flag); };
  c.N = N;
  c.CL = CL;
  c.Ifmin = Ifmin;
  RootSearchResult r;
  r.upper_bracket = upper_bracket(N);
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

namespace {

namespace tl = tables::layout;

// The discontinuities that the layouts fix, increasing:
// - the row boundaries of CLtableNew (ConfLevNew, m up to its max_m, mu up
//   to its mu_served): where the row changes, the interpolation changes its
//   points and the number of levels both rows tabulate may change;
// - the row boundaries of CLtable (ConfLev, every other call) up to the end
//   of the finite-mu form of the statistic (the low table's mu_served);
// - the end of CLtableNew and of the third table of critical values (mu 12
//   for the shipped layouts): ConfLevNew hands m <= max_m to ConfLev, and
//   CMaxinf leaves the third table (one column for every fmin) for the low
//   table;
// - the end of the low table (mu 54.5, mucut): CMaxinf takes the main table
//   instead of the low table (the statistic itself is continuous there: it
//   reaches the large-mu form at the end of its blend band).
}  // namespace

std::span<const double> layout_discontinuities() {
  static const std::vector<double> points = [] {
    const double low_end = tl::kCMaxfLow.mu_served;
    std::vector<double> p;
    const auto rows = [&](const tl::ConfTableLayout& t, double end) {
      for (std::int64_t i = 2; i <= t.rows; ++i) {
        const double mu = std::exp(t.row_ln_mu(i));
        if (!(mu < end) || !(mu < low_end)) break;
        p.push_back(mu);
      }
    };
    rows(tl::kCLtableNew, tl::kCLtableNew.mu_served);
    rows(tl::kCLtable, tl::kCLtable.mu_served);
    p.push_back(tl::kCLtableNew.mu_served);
    p.push_back(tl::kCMaxflowNew.mu_served);
    p.push_back(low_end);
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    return p;
  }();
  return points;
}

namespace {

FupGrid grid_with(std::span<const double> sorted_points) {
  FupGrid g;
  if (sorted_points.size() > FupGrid::kMaxPoints) throw std::length_error("too many discontinuities of fup");
  std::copy(sorted_points.begin(), sorted_points.end(), g.points.begin());
  g.count = sorted_points.size();
  return g;
}

// The next point strictly above mu of the grid of a table of critical
// values (block n at layout.mu(n)), from the block position of mu; the steps
// guard against the rounding of the position at a block's own mu.
template <class Layout>
double next_block(const Layout& layout, double mu) {
  auto n = static_cast<std::int64_t>(std::floor(layout.position(mu)));
  while (layout.mu(n) <= mu) ++n;
  while (layout.mu(n - 1) > mu) --n;
  return layout.mu(n);
}

// The points lo <= mu < hi of the block grid of a table of critical values
// around mu (the steps guard against the rounding of the position).
template <class Layout>
void block_cell(const Layout& layout, double mu, double& lo, double& hi) {
  auto n = static_cast<std::int64_t>(std::floor(layout.position(mu)));
  while (layout.mu(n) > mu) --n;
  while (layout.mu(n + 1) <= mu) ++n;
  lo = layout.mu(n);
  hi = layout.mu(n + 1);
}

}  // namespace

bool FupGrid::cell(double mu, double& lo, double& hi) const noexcept {
  if (!(mu >= tl::kCMaxflowNew.mu(1)) || !(mu < tl::kCMaxfLow.mu_served)) return false;
  if (third_table && mu < tl::kCMaxflowNew.mu_served) {
    block_cell(tl::kCMaxflowNew, mu, lo, hi);
    return hi <= tl::kCMaxflowNew.mu_served;
  }
  if (!(tl::kCMaxfLow.mu(1) <= mu)) return false;
  block_cell(tl::kCMaxfLow, mu, lo, hi);
  // With the third table on, the low table's first cell above its end
  // begins at a point the third table answers.
  return !(third_table && !(lo > tl::kCMaxflowNew.mu_served)) && hi <= tl::kCMaxfLow.mu_served;
}

double FupGrid::node_at_or_below(double mu) const noexcept {
  if (!(mu >= tl::kCMaxflowNew.mu(1)) || !(mu <= tl::kCMaxfLow.mu_served)) return -HUGE_VAL;
  double lo = 0.0;
  double hi = 0.0;
  if (third_table && mu < tl::kCMaxflowNew.mu_served) {
    block_cell(tl::kCMaxflowNew, mu, lo, hi);
  } else {
    block_cell(tl::kCMaxfLow, mu, lo, hi);
  }
  return lo;
}

FupGrid fup_grid(std::span<const double> discontinuities) { return grid_with(discontinuities); }

FupGrid fup_grid(const Lookups& lookups) {
  const MainTableGrid main = lookups.main_table_grid();
  FupGrid g = grid_with(layout_discontinuities());
  // The last listed mu of the main table, where its asymptotic block takes
  // over (continuous by construction up to the rounding of the file); a
  // table without that block keeps its last values beyond, continuously.
  if (main.asymptotic && !main.mu.empty()) {
    const double end = main.mu.back();
    const auto first = g.points.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(g.count);
    const auto at = std::lower_bound(first, last, end);
    if ((at == last || *at != end) && g.count < FupGrid::kMaxPoints) {
      std::copy_backward(at, last, last + 1);
      *at = end;
      ++g.count;
    }
  }
  g.third_table = lookups.switches().usetable3;
  g.main_mu = main.mu;
  g.band_from = kBlendFrom;
  g.band_to = tl::kCMaxfLow.mu_served;
  return g;
}

double FupGrid::next_node(double mu) const noexcept {
  if (third_table && mu < tl::kCMaxflowNew.mu_served) return next_block(tl::kCMaxflowNew, mu);
  if (mu < tl::kCMaxfLow.mu_served) return next_block(tl::kCMaxfLow, mu);
  const auto it = std::upper_bound(main_mu.begin(), main_mu.end(), mu);
  return it == main_mu.end() ? HUGE_VAL : *it;
}

double next_table_node(double mu) { return FupGrid{}.next_node(mu); }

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

struct FallHit {
  bool fell = false;
  double at = 0.0;
  double f = 0.0;
};

// The first of the points `falls` gives in (a, b) at which F is not
// positive (fully evaluated: these points lie just above an abrupt fall).
// `check` is F, or a lower bound of it where that is positive (the points
// found are only those where F itself is not positive, with its value).
template <class Check>
FallHit first_fall_below(const Check& check, const FallPoints& falls, double a, double b) {
  std::array<double, 32> points{};
  for (int batch = 0; batch < 1000; ++batch) {
    const std::size_t n = falls(a, b, points);
    for (std::size_t k = 0; k < n; ++k) {
      const double f = check(points[k]);
      if (!(f > 0)) return {true, points[k], f};
    }
    if (n < points.size()) break;
    a = points[n - 1];
  }
  return {};
}

}  // namespace

SoundLimit sound_limit(const Objective& F, double root, double upper, std::span<const double> breaks) {
  return sound_limit(F, root, upper, fup_grid(breaks));
}

SoundLimit sound_limit(const Objective& F, double root, double upper, const FupGrid& grid, const Objective& lower,
                       const Objective& bound, const FallPoints& falls, const Objective& cheap, WalkBounds* walk) {
  const std::span<const double> breaks = grid.discontinuities();
  // F at a point looked at, or a lower bound of it that is positive and, for
  // `bound`, at least `enough` (a check that looks at more than the sign of F
  // passes its threshold).
  const auto check = [&F, &lower, &bound, &cheap](double x, double enough = 0.0) {
    if (lower) {
      const double b = lower(x, 1);
      if (b > 0) return b;
    }
    if (cheap) {
      const double b = cheap(x, 1);
      if (b > 0 && b >= enough) return b;
    }
    if (bound) {
      const double b = bound(x, 1);
      if (b > 0 && b >= enough) return b;
    }
    const double v = F(x, 1);
    return v;
  };
  // The value of a check where the walk's cover shows F positive without
  // saying whether it lies below kNearZero: known only once F is evaluated
  // there (only where that decides what the walk does next).
  struct Looked {
    double at = 0.0;
    double f = 0.0;
    bool known = true;
  };
  const auto resolve = [&check](Looked& p) {
    if (!p.known) {
      p.f = check(p.at, kNearZero);
      p.known = true;
    }
  };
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
    bool just_above = false;
    const double walk_end = std::min(grid.band_to, upper);
    // The walk's cover, asked for first at the limit.
    Cover cover;
    if (walk != nullptr && s.limit < walk_end) cover = walk->cover(s.limit, walk_end, s.limit);
    // Just above the root: a root of RZERO can be a touch or a downward
    // crossing, or lie on a stretch where F is exactly 0.
    const double probe = s.limit + 2.0 * tolerance(s.limit);
    if (probe < upper && !cover.positive(probe)) {
      const double fp = check(probe);
      if (!(fp > 0)) {
        fell = true;
        just_above = true;
        at = probe;
        f_at = fp;
      }
    }
    // Every tabulated point of the third and low tables above the limit, up
    // to the end of the low table (the switch). Their values are raised for
    // the interpolation (to the quantile at a cell's middle, and above an
    // atom of CMax past a point whose quantile is that atom), peaks of the
    // critical value up to a few 1e-3 high that can pull fup back below zero
    // past a crossing, around a point; and the blend band's start is a kink
    // of fup.
    Looked last{HUGE_VAL, HUGE_VAL, true};  // fup at the last tabulated point looked at
    if (s.limit < grid.band_to) {
      double previous = s.limit;
      Looked looked{s.limit, 0.0, true};  // the last point looked at; F is zero at a root
      // A new cover is asked for from the last point looked at once the
      // walk leaves the present one, and after one that did not reach the
      // next point, only a little further on.
      double next_ask = -HUGE_VAL;
      double asked_at = s.limit;
      // A check of the walk: a point the cover shows at least kNearZero
      // passes as that value (F there is at least that: the same outcome),
      // one it shows positive passes with its value unknown.
      const auto walk_check = [&](double y) -> Looked {
        if (walk != nullptr && !cover.strong(y) && !cover.positive(y) && y >= next_ask) {
          // From the last point looked at, or from this one where the cover
          // held there and ended before this point.
          const double from =
              cover.positive(looked.at) || cover.strong(looked.at) || looked.at <= asked_at ? y : looked.at;
          cover = walk->cover(from, walk_end, s.limit);
          asked_at = from;
          if (!(cover.positive_to >= from) && !(cover.strong_to >= from)) next_ask = from + 0.02 + 0.01 * from;
        }
        if (cover.strong(y)) return {y, kNearZero, true};
        if (cover.positive(y)) return {y, kNearZero, false};
        return {y, check(y, kNearZero), true};
      };
      for (double x = grid.next_node(s.limit); !fell && x <= grid.band_to && x < upper; x = grid.next_node(x)) {
        // The middle of the cell first (where a raised stretch of the
        // critical value ends), then its upper node; between two points
        // where F is near zero, just above every fall that can take it below.
        for (const double y : {0.5 * (previous + x), x}) {
          Looked here = walk_check(y);
          if (here.known && !(here.f > 0)) {
            fell = true;
            at = y;
            f_at = here.f;
            break;
          }
          if (falls && !cover.falls_cleared(looked.at, y)) {
            // The search runs where F at one of the two points lies below
            // kFallWindow: a point whose value the cover left unknown is
            // checked first (as the walk checks its points) where the other
            // does not already decide it.
            if (!(looked.known && looked.f < kFallWindow) && !(here.known && here.f < kFallWindow)) {
              resolve(looked);
              resolve(here);
            }
            if (looked.f < kFallWindow || here.f < kFallWindow) {
              const FallHit h = first_fall_below([&check](double q) { return check(q); }, falls, looked.at, y);
              if (h.fell) {
                fell = true;
                at = h.at;
                f_at = h.f;
                break;
              }
            }
          }
          last = here;
          looked = here;
        }
        previous = x;
        // The cells wholly inside a stretch the cover shows at least
        // kNearZero pass every check as that value, and no fall is looked
        // for between two of their points (F is at least kFallWindow at both,
        // as at this node): the walk goes on after the last tabulated point
        // of the stretch, with the state it would have had there.
        if (!fell && looked.at == x && cover.strong(x) && looked.known && looked.f >= kFallWindow) {
          const double skip_to = grid.node_at_or_below(cover.strong_to);
          if (skip_to > x && skip_to < upper && skip_to <= grid.band_to) {
            x = skip_to;
            previous = skip_to;
            looked = {skip_to, kNearZero, true};
            last = looked;
          }
        }
      }
    }
    // Above them, every tabulated point close above the limit, and on beyond
    // that window while fup at the last of them stays within kNearZero of
    // zero (a stretch on or along an atom, where it can fall back anywhere).
    const double window_end = s.limit + node_window(s.limit);
    for (double x = grid.next_node(std::max(s.limit, grid.band_to)); !fell && x < upper; x = grid.next_node(x)) {
      if (x >= window_end) {
        resolve(last);
        if (!(last.f < kNearZero)) break;
      }
      const double fx = check(x, kNearZero);
      if (!(fx > 0)) {
        fell = true;
        at = x;
        f_at = fx;
      }
      last = {x, fx, true};
    }
    // Just above every discontinuity between the limit and the upper end.
    for (std::size_t k = 0; !fell && k < breaks.size(); ++k) {
      if (breaks[k] <= s.limit) continue;
      const double q = breaks[k] * (1.0 + kJustAbove);
      if (q >= upper) break;
      const double fq = check(q);
      if (!(fq > 0)) {
        fell = true;
        at = q;
        f_at = fq;
      }
    }
    if (!fell) return s;
    if (s.moves == 0) s.first_just_above = just_above;
    ++s.moves;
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
