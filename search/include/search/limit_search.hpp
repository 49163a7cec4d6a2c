// The three stages of the search for the limit, run by UpperLim for N > 0.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>

namespace ul {
class Lookups;
}

namespace ul::detail {

struct SearchContext;

/// Tolerance of the starting estimate and of every root search: the
/// single-precision value of 1e-4.
inline constexpr double kSearchEps = 9.999999747378752e-05;
/// Limit of counted function calls of every root search.
inline constexpr std::int32_t kSearchMaxCalls = 500;

struct EstimateResult {
  bool converged = false;
  double limit = 0.0;             // the smallest estimate of the last pass, when converged
  std::int64_t saved_status = 0;  // y_vs_CLf status of the m of that estimate
  double f_of_m = 0.0;            // f(m) and y of the smallest estimate (diagnostics)
  double y = 0.0;
};

/// Starting estimate for large N without a known background: inverts the
/// large-mu relation through y_vs_CLf for every m and iterates the smallest
/// resulting mu, for at most five passes.
EstimateResult starting_estimate(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N,
                                 std::int64_t& status);

struct RootSearchResult {
  bool background_only = false;  // the known background alone is excluded
  double main_root = 0.0;
  double upper_bracket = 0.0;
};

/// Upper end of every search for N events: N + 4 sqrt(N) + 5.
double upper_bracket(std::int64_t N);

/// RZERO on fup between max(muB, ln(1/(1 - CL))) and N + 4 sqrt(N) + 5.
RootSearchResult root_search(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double muB,
                             std::int64_t& status);

struct ScanResult {
  std::array<double, 4> roots = {-1.0, -1.0, -1.0, -1.0};  // roots[1..3] in the order found; -1 unfilled
  std::int64_t found = 0;
  double last_x = 0.0;  // the last scan point
  double last_f = 0.0;  // fup there
};

/// Steps fup upward in 0.01 from min(2.5, main root - 1.5) for at most 300
/// steps, and finds up to three roots, when the main root lies in (2.5, hi).
ScanResult multiple_root_scan(SearchContext& ctx, double CL, double main_root);

/// Whether the scan runs for this main root.
bool scan_applies(double CL, double main_root);

/// The objective as RZERO calls it: fup, or a function of the same shape.
using Objective = std::function<double(const double&, const std::int32_t&)>;

/// Where fup can jump or kink in mu with one set of tables. The points
/// come from the layouts of the table files (tables/layout/) and from the
/// loaded main table of critical values (its listed mu and whether an
/// asymptotic block follows them); nothing in it belongs to one particular
/// set of files.
struct FupGrid {
  static constexpr std::size_t kMaxPoints = 160;
  /// The discontinuities, increasing, in points[0..count): the values of mu at
  /// which the statistic or its critical value changes table, row or form,
  /// each a point where a lookup changes its branch for every larger mu.
  std::array<double, kMaxPoints> points{};
  std::size_t count = 0;
  /// Whether the third table of critical values serves mu up to its end
  /// (the lookups' switch); otherwise the low table serves those mu.
  bool third_table = true;
  /// Listed mu of the main table of critical values (its tabulated points
  /// above the end of the low table); empty: none looked at.
  std::span<const double> main_mu;
  /// The band below the switch where the statistic blends its finite- and
  /// large-mu forms (empty when band_to < band_from): as the large-mu form
  /// takes over, fup can fall back below zero gradually anywhere in it. The
  /// search looks at every tabulated point above the limit up to band_to,
  /// the end of the low table (the critical values of the third and low
  /// tables carry peaks where they are raised for the interpolation).
  double band_from = 1.0;
  double band_to = 0.0;

  [[nodiscard]] std::span<const double> discontinuities() const noexcept { return {points.data(), count}; }
  /// The next mu strictly above `mu` at which the critical value in use has
  /// a tabulated point (a kink of its interpolation, a local peak where the
  /// table keeps a margin above an atom): the third table's grid (steps of
  /// 0.0125) up to its end, the low table's grid up to its end (steps of 0.1
  /// from 12), then the main table's listed mu; infinity beyond the last.
  [[nodiscard]] double next_node(double mu) const noexcept;
  /// The cell of the third or low table of critical values that serves mu:
  /// its tabulated points lo <= mu < hi (both served by that table, so that
  /// the critical value at mu interpolates between their values), or false
  /// where mu is not inside such a cell (below the first point, beyond the
  /// low table, in the cell just above the third table's end).
  [[nodiscard]] bool cell(double mu, double& lo, double& hi) const noexcept;
  /// The largest tabulated point of next_node's sequence at or below mu, for
  /// mu from the first point of the third or low table to the end of the
  /// low table (-infinity elsewhere).
  [[nodiscard]] double node_at_or_below(double mu) const noexcept;
};

/// The discontinuities that the layouts of the table files fix (increasing):
/// the row boundaries of the two probability tables where fup reads them,
/// the ends of CLtableNew and of the third table, the end of the low table
/// (the switch to the large-mu form). fup_grid(lookups) adds the main
/// table's own.
std::span<const double> layout_discontinuities();

/// The grid of fup with the tables and switches of `lookups` (loads the main
/// table of critical values when it is not loaded yet).
FupGrid fup_grid(const Lookups& lookups);

/// A grid with the given discontinuities (increasing, at most kMaxPoints)
/// and the nodes of the layouts' fixed grids with the third table on (for
/// objectives of known shape).
FupGrid fup_grid(std::span<const double> discontinuities);

/// The next tabulated point of the critical value strictly above `mu` on the
/// layouts' fixed grids alone (third table on; no main table): steps of
/// 0.0125 up to 12, of 0.1 up to 54.5, infinity above.
double next_table_node(double mu);

/// Half-width rule of the window above the limit in which fup is looked at
/// on every tabulated point of the main table's critical value: max(0.1,
/// 0.005 mu). A peak of the critical value can only pull fup below zero
/// where fup is within the peak's height of zero, that is close to a root.
/// (Below the end of the low table every tabulated point above the limit is
/// looked at: the raised stretches there are peaks up to a few 1e-3 high.)
inline double node_window(double mu) { return mu * 0.005 > 0.1 ? mu * 0.005 : 0.1; }

/// Beyond the window, the tabulated points are followed on as long as fup
/// at the last one looked at stays below this: where CMax and its critical
/// value sit on the same Poisson atom (or follow the same atom's curve), fup
/// stays within a few 1e-4 of zero over stretches of up to about 0.6 in mu
/// and can fall back below zero anywhere on them (largest value on such a
/// stretch seen in the dense coverage runs: 5.6e-4, at CL 0.99 and mu 6.65).
inline constexpr double kNearZero = 1e-3;

/// Relative step above a discontinuity at which fup is looked at ("just
/// above" it: beyond the branch change, well inside the next piece).
inline constexpr double kJustAbove = 1e-9;

/// The points just above which F may have fallen below zero abruptly
/// between two points looked at, a and b (a < b): those of the falls of an
/// interval's probability (its interpolation between tabulated levels
/// changing) that take it from above the critical value to below it, just
/// above each such fall. Fills out with the smallest of them, increasing, all
/// above a and below b, and returns how many; when that is out.size(), there
/// may be more above the last one.
using FallPoints = std::function<std::size_t(double a, double b, std::span<double> out)>;

// Between two points looked at, the falls are looked for only where F at one
// of them lies within kFallWindow (statistic/context.hpp) of zero.

struct SoundLimit {
  double limit = 0.0;             // the mu above which fup was found positive at every point looked at
  bool raised = false;            // the limit lies above the root it started from
  double lower_root = 0.0;        // the root it started from
  double fell_at = 0.0;           // the last point below the limit at which fup was not positive
  bool failed = false;            // a root search above such a point failed (limit 0)
  int moves = 0;                  // how many times the limit moved up
  bool first_just_above = false;  // the first move was from the point just above the starting root
};

/// What lower bounds of F over a stretch from a point `from` on establish,
/// for the walk below the end of the band: F >= kNearZero at every point
/// the walk looks at in [strong_from, strong_to]; F > 0 at every mu in
/// [positive_from, positive_to]; and no point in (from, positive_from) is
/// one just above which an interval's probability falls abruptly (so that
/// between two points looked at inside (from, positive_to] no such point has
/// F <= 0). An empty range has its end below its start.
struct Cover {
  double from = HUGE_VAL;
  double strong_from = HUGE_VAL;
  double strong_to = -HUGE_VAL;
  double positive_from = HUGE_VAL;
  double positive_to = -HUGE_VAL;
  [[nodiscard]] bool strong(double mu) const noexcept { return mu >= strong_from && mu <= strong_to; }
  [[nodiscard]] bool positive(double mu) const noexcept { return mu >= positive_from && mu <= positive_to; }
  /// Whether no point between a and b (a < b) just above a fall has F <= 0.
  [[nodiscard]] bool falls_cleared(double a, double b) const noexcept { return a >= from && b <= positive_to; }
};

/// Stretch bounds of F for the walk, asked for at increasing points.
class WalkBounds {
 public:
  virtual ~WalkBounds() = default;
  /// The cover from `a` on, up to `to` at most, for a walk that began at
  /// `start` (its first cell's middle lies halfway from there).
  virtual Cover cover(double a, double to, double start) = 0;
};

/// The smallest mu above which F stays positive up to `upper`, starting
/// from a root of F (or from an estimate of one): F is looked at just above
/// the root (two tolerances of the root search), on every tabulated point of
/// the grid above it and the middle of every cell up to the end of its band
/// (band_to; none without a band), above that on the tabulated points within
/// node_window of the root and beyond as long as F stays below kNearZero
/// there, and just above every discontinuity of the grid between the root
/// and `upper`, in increasing order. Where F is negative there,
/// the limit becomes the next upward crossing (RZERO from that point to
/// `upper`); where F is exactly zero (a stretch on which the statistic and
/// its critical value sit on the same atom), the upper end of that stretch,
/// found by bisection on F > 0. Only mu with F > 0 count as excluded, so the
/// limit only moves up, and only where F has more than one crossing. Each
/// direct call of F passes the flag 1. `lower` (optional) is a cheaper lower
/// bound of F: where it is positive, F is too, and F is not evaluated for
/// that check (the root searches always use F). `bound` (optional) is another
/// cheap lower bound of F (-infinity where it has none), taken only where it
/// decides the check as F would: where it is positive for a check of the
/// sign, and on the tabulated points near the limit only where it reaches
/// kNearZero (how far they are followed depends on that), so that the points
/// looked at and the limit are those of F itself. `falls` (optional) gives
/// the points where F may fall abruptly between two points looked at below
/// the end of the band; F is looked at just above each of them wherever F at
/// one of the two points lies within kFallWindow of zero. `cheap`
/// (optional) is a lower bound of F cheaper than `bound`, consulted before
/// it and taken by the same rule. `walk` (optional) gives stretch bounds of
/// F below the end of the band (Cover): a point they show at least
/// kNearZero passes as a value of kNearZero would (which is how F itself
/// would pass it); a point they show positive passes the check of the sign,
/// and the search for falls between two points looked at is left out where
/// they show it can find nothing. Where the walk then needs to know whether
/// F lay below kFallWindow at such a point (to search between it and a
/// point outside the cover, or to follow the tabulated points beyond the
/// band), the search runs anyway and F is evaluated at the point when the
/// search finds something, so that the points looked at and the limit are
/// those of F itself.
SoundLimit sound_limit(const Objective& F, double root, double upper, const FupGrid& grid, const Objective& lower = {},
                       const Objective& bound = {}, const FallPoints& falls = {}, const Objective& cheap = {},
                       WalkBounds* walk = nullptr);
/// The same on fup_grid(breaks).
SoundLimit sound_limit(const Objective& F, double root, double upper, std::span<const double> breaks);

}  // namespace ul::detail
