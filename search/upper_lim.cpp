#include "search/upper_lim.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "numerics/gamma.hpp"
#include "numerics/rzero.hpp"
#include "search/limit_search.hpp"
#include "statistic/cmax.hpp"
#include "statistic/context.hpp"
#include "statistic/interval_fractions.hpp"
#include "statistic/interval_fractions_dispatch.hpp"

namespace ul {

namespace {

constexpr bool debug = false;  // diagnostic line after the reported interval; nothing switches it on

// The limit when the multiple-root scan found exactly two roots r1 < r2: the
// mu above which fup stays positive as far as the search can see. A main
// root above r2 is such a crossing. Otherwise, when fup is positive after r2
// (within the scan), r2 is the limit; when it is negative again, the next
// sign change lies above the scan's end and RZERO looks for it up to the
// upper bracket. Returns the root; sets `failed` when that search fails.
double two_root_limit(detail::SearchContext& ctx, const detail::ScanResult& scan, double main_root,
                      double upper_bracket, bool& failed) {
  const double r2 = scan.roots[2];
  if (main_root > r2) return main_root;
  if (scan.last_f > 0) return r2;
  double root = 0.0;
  double R = 0.0;
  const auto f = [&ctx](const double& x, const std::int32_t& flag) { return detail::fup(ctx, x, flag); };
  RZERO(scan.last_x, upper_bracket, root, R, detail::kSearchEps, detail::kSearchMaxCalls, f);
  failed = R < 0 || ctx.c.istat > 4;
  return root;
}

// A lower bound of fup without a known background at the points the
// sound-limit checks look at below the end of the band, from the interval
// `last` that holds the whole expectation (f(last) = 1: the first m at which
// fup's loop stops, so fup always reads it), at far less cost than the
// lookup of another interval. Below the band its probability is
// ConfLevNew(last, x, x), which the tables give as GAMDIS(x, last + 1) where
// conf_edge_is_poisson says so (checked once for the whole range), and
// GAMDIS(x, a) increases with x: its value at a point `from` at or below x,
// lowered by kGamdisMargin (its series stop at a relative term of 1e-5; the
// largest error measured is 1.7e-5 relative, and
// tests/numerics/gamma_test.cpp checks the bound over the range used here),
// bounds it from below at every x from there on. In the band the
// probability is the blend (1 - w) GAMDIS + w Cinf(y, 1), at least the
// smaller of the two forms; Cinf(y, 1) is taken at the point itself or, over
// a stretch, as its least value there (Lookups::cinf_whole_min). The
// critical value at x interpolates linearly between the values of the two
// tabulated points of its cell (FupGrid::cell), so it is at most the larger
// of them plus kCellMargin (the rounding of the interpolation, below
// 1e-15), and at a tabulated point it is that point's own value; over a
// stretch, Lookups::critical_below_until reads the tabulated points
// themselves. CMax is at least the probability of `last`, and fup is CMax
// less the same critical value, so the bound is at most fup. sound_limit
// takes it only where it settles a check as fup itself would (positive,
// and at least kNearZero where the check looks at more than the sign), so
// the points looked at and the limit stay those of fup. GAMDIS is evaluated
// again, at the point in hand, only when the bound does not settle a check
// and the point lies a step above `from`.
class EdgeBound {
 public:
  static constexpr double kGamdisMargin = 1e-4;
  static constexpr double kCellMargin = 1e-9;

  EdgeBound(const detail::SearchContext& ctx, const detail::FupGrid& grid, std::int64_t last, double from, double to)
      : ctx_(ctx),
        grid_(grid),
        m_(static_cast<double>(last)),
        a_(static_cast<double>(last + 1)),
        to_(std::min(to, ctx.c.mucut)) {
    const detail::SearchRecords& c = ctx.c;
    // Without a background f is fixed; a list out of order or range can have
    // f(last) above 1 (then x is above the edge): no bound. With one, the
    // interval holding every event is the one fup reads last at every mu
    // where background_edge_is_last says so; its fraction is then 1 to
    // within a unit in the last place (kBackgroundMargin covers what that
    // moves in the large-mu form).
    const bool fixed = c.muB == 0.0 ? last <= c.N && c.f[static_cast<std::size_t>(last)] == 1.0
                                    : last == c.N && background_edge_is_last(c);
    margin_ = c.muB == 0.0 ? 0.0 : kBackgroundMargin;
    usable_ =
        fixed && last <= kMaxLast && from < to_ && ctx.lookups.conf_edge_is_poisson(last, std::max(from, 1.0), to_);
  }

  // With a known background, whether fup reads the interval of all N events
  // (f(N) = t dFB + (1 - t) dFC = 1 there, to within a unit in the last
  // place) at every mu: no interval of fewer events covers the whole range
  // in FC or in FB (each falls short of 1 by far more than the rounding of
  // the blend), so no f(m) with m < N reaches 1 and fup's loop runs on to N.
  static bool background_edge_is_last(const detail::SearchRecords& c) {
    const std::int64_t N = c.N;
    if (N > kMaxLast || c.FCcopy[0] != 0.0 || c.FBcopy[0] != 0.0 || c.FCcopy[N + 1] != 1.0 || c.FBcopy[N + 1] != 1.0) {
      return false;
    }
    constexpr double kShort = 1.0 - 1e-12;
    for (std::int64_t i = 0; i <= N; ++i) {
      for (std::int64_t j = i + 1; j <= std::min(N + 1, i + N); ++j) {
        const auto ui = static_cast<std::size_t>(i);
        const auto uj = static_cast<std::size_t>(j);
        if (!(c.FCcopy[uj] - c.FCcopy[ui] < kShort) || !(c.FBcopy[uj] - c.FBcopy[ui] < kShort)) return false;
      }
    }
    return true;
  }

  // A lower bound of GAMDIS(x, last + 1) at every x from mu on (below the
  // band's end): from its value at mu, lowered by its error (the exact tail
  // rises with x) where that is known (last up to kGamdisCheckedUpTo), else
  // by kGamdisMargin relative.
  [[nodiscard]] double gamdis_low(double mu) const {
    const double g = GAMDIS(mu, a_);
    return a_ <= kGamdisCheckedUpTo + 1 ? g - gamdis_fall_bound(g) : g * (1.0 - kGamdisMargin);
  }

  // The z in [from, to] up to which fup is at least kNearZero at every mu
  // (below from when it cannot say): GAMDIS at `from` against the largest
  // critical value of the cells up to z.
  double span(double from, double to) {
    if (!usable_ || !(from >= 1.6) || !(from <= to_)) return from - 1.0;
    to = std::min(to, to_);
    from_ = from;
    g_low_ = gamdis_low(from) - margin_;
    const detail::SearchRecords& c = ctx_.c;
    double start = from;
    double reached = from - 1.0;
    if (start < kBlendFrom) {
      const double end = std::min(to, kBlendFrom);
      reached = ctx_.lookups.critical_below_until(c.CL, c.Ifmin, start, end, g_low_ - detail::kNearZero);
      if (reached < end || !(to > kBlendFrom)) return reached;
      start = kBlendFrom;
    }
    // In the band the probability is (1 - w) GAMDIS + w Cinf(y, 1), at
    // least the smaller of the two; y = (last - mu)/sqrt(mu) decreases with
    // mu (the range is widened by far more than its rounding).
    const double large = ctx_.lookups.cinf_whole_min(whole_y(to) - 1e-9, whole_y(start) + 1e-9) - margin_;
    const double r =
        ctx_.lookups.critical_below_until(c.CL, c.Ifmin, start, to, std::min(g_low_, large) - detail::kNearZero);
    return r < start ? reached : r;
  }

  // CMaxinf at a tabulated point; the last few are kept (a cell's middle and
  // its upper point share one, and the next cell its lower point).
  double critical(double mu) {
    for (const auto& e : cache_) {
      if (e.mu == mu) return e.value;
    }
    const detail::SearchRecords& c = ctx_.c;
    const double v = ctx_.lookups.CMaxinf(c.CL, c.Ifmin, mu);
    cache_[next_] = {mu, v};
    next_ = (next_ + 1) % cache_.size();
    return v;
  }

  double operator()(double x) {
    constexpr double none = -HUGE_VAL;
    if (!usable_ || !(x <= to_)) return none;
    double lo = 0.0;
    double hi = 0.0;
    if (!grid_.cell(x, lo, hi)) return none;
    const double crit = x == lo ? critical(lo) : std::max(critical(lo), critical(hi)) + kCellMargin;
    if (!(x >= from_) || (g_low_ - crit < detail::kNearZero && x >= from_ + 0.02 + 0.01 * x)) {
      from_ = x;
      g_low_ = gamdis_low(x) - margin_;
    }
    double p = g_low_;
    if (x > kBlendFrom) {
      // In the band: the large-mu form of the same interval, as fup computes it.
      std::int64_t status = 0;
      p = std::min(p, ctx_.lookups.Cinf(whole_y(x), 1.0, status) - margin_);
    }
    return p - crit;
  }

 private:
  // GAMDIS is only asked for moderate numbers of events (its series then
  // converge in a few dozen terms); the walk below the band only runs for
  // limits below 54.5, that is for N up to about 40.
  static constexpr std::int64_t kMaxLast = 200;
  // With a known background: what a fraction of the whole interval a unit
  // in the last place from 1 moves its large-mu probability by (a few
  // 1e-14; at f above 1 Cinf gives 1), and GAMDIS's, with room to spare.
  static constexpr double kBackgroundMargin = 1e-12;

  // The deviate of the whole interval at mu, as interval_probability forms it
  // (x = 1 * mu).
  [[nodiscard]] double whole_y(double mu) const { return (m_ - mu) / std::sqrt(mu); }

  struct Entry {
    double mu = -1.0;
    double value = 0.0;
  };
  const detail::SearchContext& ctx_;
  const detail::FupGrid& grid_;
  double m_;
  double a_;
  double to_;
  bool usable_ = false;
  double margin_ = 0.0;
  double from_ = HUGE_VAL;
  double g_low_ = -HUGE_VAL;
  std::array<Entry, 8> cache_{};
  std::size_t next_ = 0;
};

// The stretch bounds of the walk below the end of the band, without a known
// background (the fractions f(m) fixed): the interval holding the whole
// expectation (EdgeBound::span, at least kNearZero) and the interval m that
// gave CMax at the last full evaluation of fup (ctx.c.mmax), over the piece
// of the walk from a point a on where its probability's lookup keeps one
// row and one choice of interpolation (interval_probability_bounds: a floor
// over the piece, and a line from its value at a). CMax is at least that
// probability (fup looks at m: f(m) above fmin, m not past the interval at
// which its loop stops), so fup(mu) >= p_m(mu) - crit(mu). The critical value
// rises linearly, or stays at CL, between two tabulated points (the lookup
// interpolates linearly in mu between them and raises a value below CL to
// CL), a convex function on a cell: on the cell of a it lies below the chord
// from its value at a to that at the cell's upper point, and beyond, below
// the larger of the values at the points of its cell
// (Lookups::critical_below_until). Against the line of p_m from a, the chord
// shows fup positive from just above a on where a lies at a crossing that
// rises faster than the critical value, though fup at a itself may be a hair
// below zero; the stretch from a to there is one on which no interval fup
// reads changes the interpolation of its lookup (Lookups::conf_path_smooth),
// so that no fall of one lies there, or the cover claims nothing for it.
// Every margin exceeds the rounding of the quantities it covers (a few units
// in the last place of values near 1).
class WalkCover final : public detail::WalkBounds {
 public:
  static constexpr double kCritMargin = 1e-9;
  // The length of the stretch asked for at once (shorter ones give closer
  // bounds of the probability's slope), and the most pieces one cover joins.
  static constexpr double kPiece = 1.0;
  static constexpr int kMaxPieces = 12;

  WalkCover(detail::SearchContext& ctx, const detail::FupGrid& grid, EdgeBound* edge)
      : ctx_(ctx), grid_(grid), edge_(edge), last_(detail::fup_last_interval(ctx)) {}

  detail::Cover cover(double a, double to, double start) override {
    detail::Cover c;
    c.from = a;
    // The edge's stretch is asked for again only some way past where it
    // last fell short.
    if (edge_ != nullptr && a >= edge_retry_) {
      const double z = edge_->span(a, to);
      if (z >= a) {
        c.strong_from = c.positive_from = a;
        c.strong_to = c.positive_to = z;
        // Nothing the interval's bounds give lies beyond `to`.
        if (z >= to) return c;
      } else {
        edge_retry_ = a + 0.2 + 0.01 * a;
      }
    }
    const detail::Cover ci = interval_cover(a, to, start);
    if (c.positive_to < a) return ci.positive_to >= ci.positive_from || ci.strong_to >= ci.strong_from ? ci : c;
    // Both from a on: the edge's stretch, continued by the interval's where
    // they meet.
    if (ci.from <= a && ci.positive_from <= c.positive_to) c.positive_to = std::max(c.positive_to, ci.positive_to);
    if (ci.strong_from <= c.strong_to) c.strong_to = std::max(c.strong_to, ci.strong_to);
    return c;
  }

 private:
  struct Span {
    double from = HUGE_VAL;
    double to = -HUGE_VAL;
  };

  // The stretch of [a, B.reach] on which p_m less the critical value exceeds
  // thr, from just above a (where fup may lie a hair below zero) or not at
  // all: on the cell of a, above the point where p_m's line from a less the
  // chord of the critical value passes thr; beyond, cell by cell (both a
  // line in mu on a cell, so least at an end), or over whole runs of cells
  // at once where p_m's floor clears their tabulated points
  // (critical_below_until).
  Span region(const ul::ProbabilityBounds& B, double a, double crit_a, double thr) {
    const detail::SearchRecords& v = ctx_.c;
    const double r = B.reach;
    double lo = 0.0;
    double hi = 0.0;
    Span sp;
    if (!grid_.cell(a, lo, hi) || !(hi > a)) return sp;
    const bool line = std::isfinite(B.rise);
    const auto p_line = [&](double mu) { return B.at_start + B.rise * (mu - a) - B.rise_margin; };
    const auto p_low = [&](double mu) { return line ? std::max(B.floor, p_line(mu)) : B.floor; };
    const auto clears = [&](double u, double cu, double w, double cw) {
      const double flat = B.floor - std::max(cu, cw) - kCritMargin;
      const double slope = line ? std::min(p_line(u) - cu, p_line(w) - cw) - kCritMargin : -HUGE_VAL;
      return std::max(flat, slope) > thr;
    };
    const double w1 = std::min(hi, r);
    const double c_hi = critical(hi);
    const double cw1 = w1 == hi ? c_hi : crit_a + (c_hi - crit_a) * (w1 - a) / (hi - a);
    const double flat = B.floor - std::max(crit_a, cw1) - kCritMargin;
    const double g0 = line ? p_line(a) - crit_a - kCritMargin : -HUGE_VAL;
    const double k = line ? B.rise - (cw1 - crit_a) / (w1 - a) : -HUGE_VAL;
    if (flat > thr) {
      sp = {a, w1};
    } else if (line && k > 0.0) {
      const double from = a + std::max(0.0, (thr - g0) / k) * (1.0 + 1e-9);
      if (from <= w1) sp = {from, w1};
    } else if (line && g0 > thr) {
      sp = {a, k < 0.0 ? std::min(w1, a + (g0 - thr) / -k * (1.0 - 1e-9)) : w1};
    }
    if (!(sp.to >= w1)) return sp;
    double u = w1;
    double cu = cw1;
    for (int cells = 0; cells < 64 && u < r; ++cells) {
      const double p_run = std::min(p_low(u), p_low(r));
      if (p_run - thr - cu > 2.0 * detail::kNearZero) {
        const double z = ctx_.lookups.critical_below_until(v.CL, v.Ifmin, u, r, p_run - thr);
        if (z > u) {
          sp.to = u = z;
          if (!(z < r) || !grid_.cell(z, lo, hi) || lo != z) break;
          cu = critical(z);
          continue;
        }
      }
      if (!grid_.cell(u, lo, hi) || lo != u) break;
      const double w = std::min(hi, r);
      const double cw = w == hi ? critical(hi) : cu + (critical(hi) - cu) * (w - u) / (hi - u);
      if (!clears(u, cu, w, cw)) break;
      sp.to = u = w;
      cu = cw;
    }
    return sp;
  }

  // Whether a point the walk looks at lies in [u, w] (a node, the middle of
  // the cell of u, or of the walk's first cell, which begins at `start`).
  bool walk_point_in(double u, double w, double start) const {
    if (grid_.node_at_or_below(w) >= u) return true;
    double lo = 0.0;
    double hi = 0.0;
    if (!grid_.cell(u, lo, hi)) return true;
    const double middle = 0.5 * (lo + hi);
    const double first = 0.5 * (std::max(lo, start) + hi);
    return (middle >= u && middle <= w) || (first >= u && first <= w);
  }

  detail::Cover interval_cover(double a, double to, double start) {
    detail::Cover c;
    const detail::SearchRecords& v = ctx_.c;
    const std::int64_t m = v.mmax;
    const double fmin = v.fmin[static_cast<std::size_t>(v.Ifmin)];
    if (v.muB != 0.0 || m < 0 || m > last_ || m > v.N) return c;
    const double fm = v.f[static_cast<std::size_t>(m)];
    if (!(fm > fmin) || !(a >= 1.6) || !(to > a)) return c;
    const ul::ProbabilityBounds B = bounds(m, fm, a, std::min(to, a + kPiece));
    if (!(B.reach > a) || std::isnan(B.at_start)) return c;
    const double crit_a = ctx_.lookups.CMaxinf(v.CL, v.Ifmin, a);
    const Span pos = region(B, a, crit_a, 0.0);
    const Span str = region(B, a, crit_a, detail::kNearZero);
    c.from = a;
    if (pos.to >= pos.from) {
      c.positive_from = pos.from;
      c.positive_to = pos.to;
      // Just above a, fup may lie below zero: the cover claims the falls
      // there only where none lies.
      if (pos.from > a && !falls_absent(a, pos.from)) c.from = pos.from;
    }
    if (!(str.to >= str.from)) return c;
    c.strong_from = str.from;
    c.strong_to = str.to;
    // The points the walk looks at stay at least kNearZero over further
    // pieces where each holds that from its start, and where no such point
    // lies in the gap between two pieces (the change of row or
    // interpolation that ended the one, which the next begins above).
    ul::ProbabilityBounds Bk = B;
    for (int piece = 1; piece < kMaxPieces && c.strong_to >= Bk.reach; ++piece) {
      const double u = Bk.resume;
      if (!(u < to) || walk_point_in(Bk.reach, u, start)) break;
      // The edge's stretch, where it now reaches.
      if (edge_ != nullptr && u >= edge_retry_) {
        const double z = edge_->span(u, to);
        if (z >= u) {
          c.strong_to = std::max(c.strong_to, z);
          break;
        }
        edge_retry_ = u + 0.2 + 0.01 * u;
      }
      Bk = bounds(m, fm, u, std::min(to, u + kPiece));
      if (!(Bk.reach > u) || std::isnan(Bk.at_start)) break;
      const Span sk = region(Bk, u, ctx_.lookups.CMaxinf(v.CL, v.Ifmin, u), detail::kNearZero);
      if (!(sk.from == u) || !(sk.to >= sk.from)) break;
      c.strong_to = sk.to;
    }
    return c;
  }

  // interval_probability_bounds on [a, b], with the floor of GAMDIS found on
  // an earlier stretch of the same interval (valid from its start on).
  ul::ProbabilityBounds bounds(std::int64_t m, double fm, double a, double b) {
    const double cut = m == cut_m_ && a >= cut_from_ ? cut_floor_ : -HUGE_VAL;
    const ul::ProbabilityBounds B = interval_probability_bounds(ctx_.lookups, m, fm, a, b, ctx_.c.mucut, cut);
    if (std::isfinite(B.cut_floor) && !(m == cut_m_ && B.cut_floor <= cut_floor_)) {
      cut_m_ = m;
      cut_from_ = a;
      cut_floor_ = B.cut_floor;
    }
    return B;
  }

  // No interval fup reads changes its lookup's interpolation in [a, b] (the
  // falls of fup_fall_points lie where one does).
  bool falls_absent(double a, double b) const {
    const detail::SearchRecords& v = ctx_.c;
    const double fmin = v.fmin[static_cast<std::size_t>(v.Ifmin)];
    return b <= v.mucut && ctx_.lookups.conf_paths_smooth(v.f.data(), v.N, fmin, a, b);
  }

  double critical(double mu) {
    return edge_ != nullptr ? edge_->critical(mu) : ctx_.lookups.CMaxinf(ctx_.c.CL, ctx_.c.Ifmin, mu);
  }

  detail::SearchContext& ctx_;
  const detail::FupGrid& grid_;
  EdgeBound* edge_;
  std::int64_t last_;
  double edge_retry_ = -HUGE_VAL;
  std::int64_t cut_m_ = -1;
  double cut_from_ = HUGE_VAL;
  double cut_floor_ = -HUGE_VAL;
};

// The limit must be a mu above which fup stays positive up to the upper
// bracket: fup is looked at just above the root, on the tabulated points of
// the critical value close above it, and above every point where the
// statistic or its critical value jumps. When it is not positive there, the
// limit moves up to the next crossing (status 512; ExtraRoots hold the root
// it moved from and the point where fup was found not positive). A start
// that is an estimate of the crossing rather than a root of fup (the
// large-N starting estimate, which stops within its tolerance on either
// side of the crossing) is only refined when fup is not positive just above
// it: the limit is then the crossing found by RZERO above it, not a move
// past a later crossing, unless it moves again. The values that the last
// evaluation leaves in the record (mmax for the reported interval, prob,
// istat) are those of the search when nothing moved, and of an evaluation
// at the new limit when it moved.
//
// For the estimate, the interval of its m (c.mmax after the estimate) gives
// a lower bound of fup at one table lookup instead of N + 1: CMax is at
// least that interval's probability (as long as fup's loop over m reaches
// it, that is no smaller m has f(m) >= 1), so where the bound is positive,
// so is fup.
double sound_root(detail::SearchContext& ctx, double root, double upper_bracket, double muB, std::int64_t& status,
                  bool estimate = false) {
  detail::SearchRecords& c = ctx.c;
  const std::int64_t mmax = c.mmax;
  const std::int64_t istat = c.istat;
  const std::int64_t ncalls = c.ncalls;
  const std::array<double, 10> prob = c.prob;
  const detail::Objective f = [&ctx](const double& x, const std::int32_t& flag) { return detail::fup(ctx, x, flag); };
  detail::Objective lower;
  const double f_m = c.f[static_cast<std::size_t>(mmax)];
  if (estimate && (mmax == 0 || c.f[static_cast<std::size_t>(mmax - 1)] < 1.0) &&
      f_m > c.fmin[static_cast<std::size_t>(c.Ifmin)]) {
    lower = [&ctx, mmax, f_m](const double& x, const std::int32_t&) {
      const detail::SearchRecords& v = ctx.c;
      if (!(x > v.mucut)) return -1.0;  // no bound: fup's own rules below the switch
      std::int64_t table_status = 0;
      const double p = interval_probability(ctx.lookups, mmax, f_m, x, v.mucut, table_status);
      return p - ctx.lookups.CMaxinf(v.CL, v.Ifmin, x);
    };
  }
  // Every check may take the bound of the interval that gave CMax at the
  // last evaluation of fup (mmax, read at each check): below the switch,
  // where every tabulated point and cell middle above the limit is looked at,
  // fup mostly stays well above zero and that interval keeps giving CMax.
  detail::Objective bound;
  if (ctx.interval_bound) {
    bound = [&ctx, last = detail::fup_last_interval(ctx)](const double& x, const std::int32_t&) {
      return detail::fup_interval_bound(ctx, x, ctx.c.mmax, last);
    };
  }
  // Where one interval's probability falls abruptly (the interpolation
  // between its tabulated levels changing), CMax can fall below its critical
  // value between two points looked at. Without a background the fractions
  // do not depend on mu, and the falls of every interval fup reads are
  // found in the tables; a fall counts where it takes that interval from
  // above the critical value to below it (another interval above it keeps
  // fup positive otherwise).
  detail::FallPoints falls;
  detail::FallCache fall_cache;
  if (c.muB == 0.0) {
    falls = [&ctx, &fall_cache](double a, double b, std::span<double> out) {
      return detail::fup_fall_points(ctx, a, b, out, &fall_cache);
    };
  }
  const detail::FupGrid grid = detail::fup_grid(ctx.lookups);
  detail::Objective cheap;
  std::optional<EdgeBound> edge;
  std::optional<WalkCover> walk;
  if (ctx.interval_bound) {
    const std::int64_t last = c.muB == 0.0 ? detail::fup_last_interval(ctx) : c.N;
    edge.emplace(ctx, grid, last, root, std::min(upper_bracket, grid.band_to));
    cheap = [&edge](const double& x, const std::int32_t&) { return (*edge)(x); };
    walk.emplace(ctx, grid, &*edge);
  }
  const detail::SoundLimit s =
      detail::sound_limit(f, root, upper_bracket, grid, lower, bound, falls, cheap, walk ? &*walk : nullptr);
  if (!s.raised) {
    c.mmax = mmax;
    c.istat = istat;
    c.ncalls = ncalls;
    c.prob = prob;
    return root;
  }
  const bool refined_only = estimate && s.moves == 1 && s.first_just_above;
  if (!refined_only) {
    status |= status::kMovedAboveLaterCrossing;
    ctx.u.ExtraRoots[1] = s.lower_root - muB;
    ctx.u.ExtraRoots[2] = s.fell_at - muB;
  }
  if (s.failed) {
    status |= status::kSearchFailed;
    return 0.0;
  }
  detail::fup(ctx, s.limit, 1);
  return s.limit;
}

}  // namespace

double detail::upper_lim(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB,
                         double* FB, std::int64_t& status) {
  SearchRecords& c = ctx.c;
  LimitOutputs& u = ctx.u;

  // Argument checks that must come before anything is written.
  if (N > kMaxEvents) {
    stop_program(io::format_free({N, ", the number of events, is above ", kMaxEvents}), "N", "0 to 599999");
  }
  if (N < 0) {
    // A negative count would index FC below 0; reject it like a count above the maximum.
    stop_program(io::format_free({N, ", the number of events, is negative"}), "N", "0 to 599999");
  }

  set_up_events(ctx, N, FC, muB, FB);
  // A CL that is not a number fails this test too (it is not in the range).
  if (!cl_accepted(CL)) {
    stop_program(io::format_free({CL, " is out of the permissible confidence level range."}), "CL",
                 std::string(kCLRange));
  }
  if (!ifmin_accepted(Ifmin)) {
    stop_program(io::format_free({Ifmin, " is out of the permissible value selecting fmin."}), "Ifmin",
                 std::string(kIfminRange));
  }
  status = 0;

  // No events: the Poisson limit ln(1/(1 - CL)).
  if (N == 0) {
    u.Endpoints[1] = 0;
    u.Endpoints[2] = 0;
    return std::log(1.0 / (1.0 - CL));
  }

  c.reserve(N, false);
  if (muB == 0.0) interval_fractions_using(best_fraction_kernel(), ctx.fraction_threads, FC, N, c.f.data());

  double limit = 0.0;
  double main_root = 0.0;
  std::int64_t saved_status = 0;
  detail::EstimateResult estimate;
  if (muB == 0.0) estimate = starting_estimate(ctx, CL, Ifmin, N, status);

  if (estimate.converged) {
    // The estimate inverts the large-mu tables instead of evaluating fup; it
    // stops within its tolerance of the crossing of fup, on either side. It
    // is the limit when fup is positive just above it and at the points
    // where the statistic or its critical value jumps or peaks above it (the
    // same rule as for a root); where fup is not positive just above it, the
    // crossing of fup above it (RZERO) is.
    c.N = N;
    c.CL = CL;
    c.Ifmin = Ifmin;
    limit = ctx.sound_checks ? sound_root(ctx, estimate.limit, upper_bracket(N), 0.0, status, true) : estimate.limit;
    main_root = estimate.limit;
    saved_status = estimate.saved_status;
  } else {
    const RootSearchResult search = root_search(ctx, CL, Ifmin, N, muB, status);
    if (search.background_only) return 0.0;
    main_root = search.main_root;
    double root = main_root;
    bool failed = (status & status::kSearchFailed) != 0;
    bool evaluate_at_limit = false;  // the scan's two roots: the limit lies above its last evaluation
    if (scan_applies(CL, main_root)) {
      const ScanResult scan = multiple_root_scan(ctx, CL, main_root);
      if (scan.found == 3) {
        root = scan.roots[3];
        u.ExtraRoots[1] = scan.roots[1] - muB;
        u.ExtraRoots[2] = scan.roots[2] - muB;
        status += status::kTwoOrThreeRoots;
      } else if (scan.found == 2) {
        bool scan_failed = false;
        root = two_root_limit(ctx, scan, main_root, search.upper_bracket, scan_failed);
        if (scan_failed) status |= status::kSearchFailed;
        failed = failed || scan_failed;
        evaluate_at_limit = !scan_failed;
        u.ExtraRoots[1] = scan.roots[1] - muB;
        u.ExtraRoots[2] = scan.roots[2] - muB;
        status += status::kTwoOrThreeRoots;
      }
    }
    if (!failed && root > 0 && ctx.sound_checks) root = sound_root(ctx, root, search.upper_bracket, muB, status);
    // Evaluate at the limit itself so that mmax, and with it the reported
    // interval, belong to the limit returned (a limit that moved has been
    // evaluated there already).
    if (evaluate_at_limit && (status & (status::kSearchFailed | status::kMovedAboveLaterCrossing)) == 0) {
      fup(ctx, root, 1);
    }
    limit = root - muB;
  }
  status |= saved_status << 4;

  // The interval with mmax events of largest signal fraction; ties keep the first.
  const std::int64_t mmax = c.mmax;
  double fhigh = -1.0;
  for (std::int64_t i = 0; i <= N - mmax; ++i) {
    const double x = FC[i + mmax + 1] - FC[i];
    if (x > fhigh) {
      fhigh = x;
      u.Endpoints[1] = i;
      u.Endpoints[2] = i + mmax + 1;
    }
  }
  if (debug) {
    static const io::Format fmt("('N, m, mu, f(m), y_vs_CLf(CMax,f(m)), fhigh, Endpoints', 2I5,F12.2,3F9.5,2I6)");
    io::console_record(fmt, {N, mmax, main_root, estimate.f_of_m, estimate.y, fhigh, u.Endpoints[1], u.Endpoints[2]});
  }
  return limit;
}

}  // namespace ul
