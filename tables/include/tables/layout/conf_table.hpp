// The shape shared by the two tables of C_m(x, mu), CLtable.txt and
// CLtableNew.txt: rows on a grid of ln mu, each with the number of levels it
// tabulates for every m and, for each m with levels, the x values at which
// C_m(x, mu_row) equals the levels 1..npts in turn.
//
//   header        `header_lines` lines of `header_values` values (no computation uses them)
//   levels        clev(1..levels)
//   per row i     mu and npts(0..max_m, i) on one line, then for m = 0..max_m
//                 with npts(m, i) > 0 one read statement of xtab(m, 1..npts, i)
//
// Row i stands for ln mu = (i - 1) row_step; the lookup computes the row from
// ln mu alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace ul::tables::layout {

struct ConfTableLayout {
  std::string_view file;
  std::int64_t header_lines;
  std::int64_t header_values;
  std::string_view header_format;
  std::int64_t levels;  // clev(1..levels); npts(m, i) is at most this
  std::string_view levels_format;
  std::int64_t rows;
  double row_step;                 // in ln mu
  double row_scale;                // 1/row_step, the factor of the row formula
  double row_tolerance;            // a row's ln mu may lie this far off the grid
  std::int64_t max_m;              // m = 0..max_m
  std::string_view row_format;     // mu, npts(0..max_m, i)
  std::string_view values_format;  // xtab(m, 1..npts, i)
  bool single_precision;           // values read at single precision and widened
  double mu_served;                // calls with mu above this are not answered from this table

  /// ln mu of row i.
  [[nodiscard]] constexpr double row_ln_mu(std::int64_t i) const noexcept {
    return static_cast<double>(i - 1) / row_scale;
  }
  /// row_scale ln mu + 1: its integer part is the row at or below mu.
  [[nodiscard]] constexpr double row_position(double ln_mu) const noexcept { return row_scale * ln_mu + 1.0; }
};

}  // namespace ul::tables::layout
