// The two tables of C_m(x, mu), CLtable.txt (ConfLev) and CLtableNew.txt
// (ConfLevNew), share one shape (tables/layout/conf_table.hpp): one record
// template, one loader and one lookup serve both, each instance sized and
// driven by its file's layout.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "detail/farray.hpp"
#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/lookups.hpp"

namespace ul::tables::detail {

/// The record of one C_m table, fields in the order of the records cltab and
/// cltabnew: the levels, the row mu values, xtab(m, k, i), npts(m, i), the
/// header lines (hdr(., 1) = hdr1, hdr(., 2) = hdr2; none in CLtableNew.txt)
/// and ln mutab(i).
template <const layout::ConfTableLayout& L>
struct ConfTableRecord {
  static constexpr const layout::ConfTableLayout& kLayout = L;
  FArray<double, 1, L.levels> clev;
  FArray<double, 1, L.rows> mutab;
  FArray<double, 0, L.max_m, 1, L.levels, 1, L.rows> xtab;
  FArray<std::int64_t, 0, L.max_m, 1, L.rows> npts;
  FArray<double, 1, std::max<std::int64_t>(L.header_values, 1), 1, std::max<std::int64_t>(L.header_lines, 1)> hdr;
  FArray<double, 1, L.rows> logmu;
};

// Records cltab (only ConfLev reads it) and cltabnew (only ConfLevNew).
struct CLTab : ConfTableRecord<layout::kCLtable> {};
struct CLTabNew : ConfTableRecord<layout::kCLtableNew> {};

/// Whether the lookup refuses its arguments (status 2, value -1): exactly
/// when mu or m is negative, whatever x and the table hold (a mu that is not
/// a number is served, with status 1).
constexpr bool conf_table_refuses(std::int64_t m, double mu) noexcept { return mu < 0.0 || m < 0; }

/// C_m(x, mu) from the table, with the Poisson probability GAMDIS(mu, m + 1)
/// outside it; status 0 (a table value or an exact edge value), 1 (outside
/// the table, or fewer than two levels in one of the two rows) or 2 (refused:
/// conf_table_refuses(m, mu)).
double conf_table_value(const CLTab& table, std::int64_t m, double x, double mu, std::int64_t& status);
double conf_table_value(const CLTabNew& table, std::int64_t m, double x, double mu, std::int64_t& status);

/// Whether the lookup gives C_m(mu, mu) = GAMDIS(mu, m + 1) for every mu in
/// [a, b] (a > 0): true unless a row pair it interpolates between for some
/// mu there tabulates fewer than two levels for m (it answers level 2 then).
bool conf_table_edge_is_poisson(const CLTab& table, std::int64_t m, double a, double b) noexcept;
bool conf_table_edge_is_poisson(const CLTabNew& table, std::int64_t m, double a, double b) noexcept;

/// The falls of C_m(fm mu, mu) for mu in (a, b), increasing, as the lookup
/// of `table` gives it (rows changing inside (a, b) included as boundaries of
/// the search, not as falls: they are fixed points of the layout). Appends to
/// out[count...] and returns the new count; stops at out.size() and then
/// returns out.size() + 1 (more falls than room: the caller must assume the
/// worst).
std::size_t conf_table_down_jumps(const CLTab& table, std::int64_t m, double fm, double a, double b,
                                  std::span<ConfDownJump> out, std::size_t count);
std::size_t conf_table_down_jumps(const CLTabNew& table, std::int64_t m, double fm, double a, double b,
                                  std::span<ConfDownJump> out, std::size_t count);

/// Bounds of C_m(fm mu, mu) as the lookup of `table` gives it, over every
/// mu in [a, b] (see conf_table.cpp); unknown sides where one row pair and
/// one choice of the interpolation do not serve the whole stretch.
/// cut_below: a known lower bound of GAMDIS(mu, m + 1) on [a, b] (or
/// -infinity), with which GAMDIS is not formed where the cut cannot act.
ProbabilityBounds conf_table_path_bounds(const CLTab& table, std::int64_t m, double fm, double a, double b,
                                         double cut_below = -HUGE_VAL);
ProbabilityBounds conf_table_path_bounds(const CLTabNew& table, std::int64_t m, double fm, double a, double b,
                                         double cut_below = -HUGE_VAL);

/// Whether the lookup of `table` keeps one row pair and one choice of
/// interpolation (or one edge form) along x = fm mu for every mu in [a, b]
/// (false where it cannot tell): then none of the falls that
/// conf_table_down_jumps finds lies in [a, b].
/// la, lb: ln a and ln b when the caller has them (NaN: computed here).
bool conf_table_path_smooth(const CLTab& table, std::int64_t m, double fm, double a, double b, double la = NAN,
                            double lb = NAN);
bool conf_table_path_smooth(const CLTabNew& table, std::int64_t m, double fm, double a, double b, double la = NAN,
                            double lb = NAN);
/// conf_table_path_smooth for f[m_lo..m_hi] in the order of fup's loop (m
/// skipped where f[m] <= fmin, none after the first f[m] >= 1): 0 where one
/// is not smooth, 2 where all are and the loop ends, else 1.
int conf_table_paths_smooth(const CLTab& table, const double* f, std::int64_t m_lo, std::int64_t m_hi, double fmin,
                            double a, double b, double la, double lb);
int conf_table_paths_smooth(const CLTabNew& table, const double* f, std::int64_t m_lo, std::int64_t m_hi, double fmin,
                            double a, double b, double la, double lb);

}  // namespace ul::tables::detail
