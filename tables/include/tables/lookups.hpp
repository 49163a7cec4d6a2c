// The table lookups of one computation: a store of loaded tables, read
// only, and the computation's own switches (which of the fine tables it
// uses). Every lookup is a const function of its arguments and the tables;
// any number of Lookups may work on one store from any number of threads.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ul {

namespace detail {
class TableStore;
}

/// The switches of the lookups: whether the fine small-mu table of critical
/// values serves (usetable3) and whether the finer probability table serves
/// m up to 5 and mu up to 12 (usenew); both on by default.
struct LookupSwitches {
  bool usetable3 = true;
  bool usenew = true;
};

/// The mu grid of the loaded main table of critical values: its listed mu
/// (increasing; kinks of the interpolation in ln mu) and whether an
/// asymptotic block a + b/sqrt(mu) takes over beyond the last of them.
struct MainTableGrid {
  std::span<const double> mu;
  bool asymptotic = false;
};

/// A point where C_m(fm mu, mu), read along mu at a fixed fraction fm, falls
/// abruptly: the quadratic through three tabulated levels that the lookup
/// takes changes there (its choice of the triple nearer to x), and the two
/// quadratics differ at the point. `below` and `above` bracket the point
/// closely (a relative 1e-12 or so); the value falls from `before` (at
/// below) to `after` (at above). (No default values: arrays of them are
/// scratch space, filled before they are read.)
struct ConfDownJump {
  double below;
  double above;
  double before;
  double after;
};

/// Bounds of a probability that a lookup gives along a stretch [a, reach] of
/// mu: every value it gives there lies in [floor, ceiling], and at each mu
/// of the stretch it is at least at_start + rise (mu - a) - rise_margin. An
/// unknown side is -infinity or +infinity (rise -infinity: no such line),
/// and reach is below a when nothing is known. `at_start` is the lookup's
/// own value at a (its bits), or NaN when it was not formed.
struct ProbabilityBounds {
  double floor = -HUGE_VAL;
  double ceiling = HUGE_VAL;
  double at_start = NAN;
  double rise = -HUGE_VAL;
  double rise_margin = 1e-9;
  double reach = -HUGE_VAL;
  /// Where the stretch ended before the b asked for (a change of row or of
  /// interpolation): a point a little above that change, from which bounds
  /// of the next stretch can be asked for; NaN otherwise.
  double resume = NAN;
  /// For the finite form: a lower bound of GAMDIS(mu, m + 1), the cut of its
  /// lookup, at every mu >= a where it was formed (-infinity otherwise);
  /// handed back as `cut_below` for a later stretch of the same m, it spares
  /// GAMDIS there where the cut cannot act.
  double cut_floor = -HUGE_VAL;
};

/// An argument CMaxinf does not serve with the loaded tables: the parameter
/// ("CL" or "Ifmin"), the range the tables serve, the console line CMaxinf
/// writes when it stops on it (newline included), and the table file whose
/// grid or columns refuse it.
struct CMaxRefusal {
  std::string parameter;
  std::string range;
  std::string line;
  std::string file;
};

class Lookups {
 public:
  Lookups(const detail::TableStore& store, const LookupSwitches& switches) noexcept
      : store_(&store), switches_(switches) {}

  double CMaxinf(double CL, std::int64_t Ifmin, double mu) const;
  /// Whether CMaxinf serves CL and Ifmin at every mu with these tables and
  /// switches: nothing when it does, else what it stops on first (Ifmin
  /// beyond the fmin columns, then CL off the grid of the fine small-mu table
  /// when it is switched on, then CL off the grid of the main and low
  /// tables). Loads the main table when it is not loaded yet, the only one
  /// whose contents decide (the fine table's CL grid is that of its layout).
  std::optional<CMaxRefusal> cmax_refusal(double CL, std::int64_t Ifmin) const;
  /// The largest z in [from, to] (from and to at most the end of the low
  /// table) such that CMaxinf(CL, Ifmin, mu) is at most `ceiling` for every
  /// mu in [from, z], found from the tabulated points of the third and low
  /// tables (their lookups interpolate linearly in mu between two points, so
  /// the value lies below the larger of the two, up to a rounding far below
  /// the margin kept); a value below `from` when none. Cheaper than CMaxinf
  /// at one point per cell. CL and Ifmin must be in range.
  double critical_below_until(double CL, std::int64_t Ifmin, double from, double to, double ceiling) const;
  double ConfLev(std::int64_t m, double x, double mu, std::int64_t& status) const;
  double ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status) const;
  double Cinf(double y, double f, std::int64_t& status) const;
  /// A lower bound of Cinf(y, 1) for every y in [y_lo, y_hi]: at f = 1 the
  /// lookup is linear in y between the tabulated points of the last row (and
  /// 1 below the table, 0 above it), so its least value there is at an end
  /// or at a tabulated point. -infinity where a value is not a number.
  double cinf_whole_min(double y_lo, double y_hi) const;
  /// Whether ConfLev or ConfLevNew can give status 2 (arguments refused) at
  /// this mu for some m >= 0, whatever x: exactly when mu is negative.
  static bool conf_lev_refuses(double mu) noexcept;
  double y_vs_CLf(double CL, double f, std::int64_t& status) const;
  /// The falls of ConfLevNew(m, fm mu, mu) (the finite-mu form of an
  /// interval's probability, from whichever table serves m and mu) for mu in
  /// (a, b), appended to out from `count` on; the new count, or out.size() + 1
  /// when they did not all fit. Between two falls, and apart from the row
  /// boundaries of the tables (fixed points of their layouts), the value is
  /// continuous in mu.
  std::size_t conf_down_jumps(std::int64_t m, double fm, double a, double b, std::span<ConfDownJump> out,
                              std::size_t count) const;
  /// Whether ConfLevNew(m, mu, mu), the probability of an interval holding
  /// the whole expectation, is GAMDIS(mu, m + 1) for every mu in [a, b]
  /// (0 < a <= b): true unless a row pair of a table serving m there
  /// tabulates fewer than two levels for m.
  bool conf_edge_is_poisson(std::int64_t m, double a, double b) const;
  /// Bounds of ConfLevNew(m, fm mu, mu) over the mu in [a, reach] (1 <= a,
  /// reach <= b), for a fixed fraction fm (an interval's probability without
  /// a known background), found from the tabulated levels of the one row
  /// pair and the one choice of interpolation that serve the stretch (see
  /// tables/conf_table.cpp): reach is b, or lies just before the row or
  /// that choice changes. Nothing is known where a itself lies at such a
  /// change, at the table's end or in the edge forms. at_start is
  /// ConfLevNew's value at a, bit for bit.
  ProbabilityBounds conf_path_bounds(std::int64_t m, double fm, double a, double b, double cut_below = -HUGE_VAL) const;
  /// Whether ConfLevNew(m, fm mu, mu) keeps one table, row pair and choice
  /// of interpolation (or one edge form) for every mu in [a, b] (false where
  /// it cannot tell): then none of the falls conf_down_jumps gives lies there.
  bool conf_path_smooth(std::int64_t m, double fm, double a, double b) const;
  /// conf_path_smooth for every interval that fup reads without a known
  /// background (m from 0 up to the first f[m] >= 1, f[m] above fmin).
  bool conf_paths_smooth(const double* f, std::int64_t N, double fmin, double a, double b) const;
  /// Bounds of Cinf((m - fm mu)/sqrt(fm mu), fm) over every mu in [a, b]
  /// (0 < a <= b; reach b): along mu the lookup only rises, apart from its
  /// step to 1 below the table's first point, so the value at a bounds it
  /// from below (rise 0 where that step cannot follow) and the value at b
  /// from above. at_start is Cinf's value at a.
  ProbabilityBounds cinf_path_bounds(std::int64_t m, double fm, double a, double b) const;
  /// The main table's mu grid (loads the table when it is not loaded yet).
  MainTableGrid main_table_grid() const;

  [[nodiscard]] const detail::TableStore& store() const noexcept { return *store_; }
  [[nodiscard]] const LookupSwitches& switches() const noexcept { return switches_; }

 private:
  const detail::TableStore* store_;
  LookupSwitches switches_;
};

}  // namespace ul
