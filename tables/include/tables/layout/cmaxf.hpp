// Layout of CMaxf.txt, the main table of CMax critical values: NCL CL points
// by Nf fmin columns by a list of mu values given in the file, then an
// optional asymptotic block a + b/sqrt(mu) for mu beyond the last listed one.
//
//   "(2I4)"      NCL, Nf
//   "(47F6.3)"   CLgrid(1..NCL), fmingrid(1..Nf)
//   per block    "(F9.3)" mu (0 or a blank field: the asymptotic block follows),
//                then per column j = 1..Nf "(10F9.5)" CMaxtab(1..NCL, j, n)
//   asymptotic   "(10F9.5)" for j = 1..Nf, k = 1..NCL the pair asyA(k, j), asyB(k, j)
//
// CMaxfLow.txt has the same CL points and columns (it has no header of its
// own); the CL grid below is the one the lookups of both assume.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tables/layout/cmaxf_low.hpp"

namespace ul::tables::layout {

/// CL points 0.795 + 0.005 k, k = 1..NCL (0.8 to 0.995 for 40 points).
struct CMaxClGrid {
  double origin = 0.795;
  double step = 0.005;
  double scale = 200.0;       // 1/step, the factor of the index formula
  double tolerance = 0.0005;  // a file's CL point may lie this far off the grid
  /// CL of point k.
  [[nodiscard]] constexpr double cl(std::int64_t k) const noexcept { return origin + step * static_cast<double>(k); }
  /// scale (CL - origin): its integer part is the CL point at or below CL.
  [[nodiscard]] constexpr double position(double CL) const noexcept { return scale * (CL - origin); }
};

struct CMaxMainLayout {
  std::string_view file = "CMaxf.txt";
  std::string_view counts_format = "(2I4)";
  std::string_view grids_format = "(47F6.3)";
  std::string_view mu_format = "(F9.3)";
  std::string_view values_format = "(10F9.5)";
  CMaxClGrid cl_grid{};
  std::int64_t min_cl = 2;  // the CL interpolation needs two points
  std::int64_t max_cl = 40;
  std::int64_t min_f = 1;
  std::int64_t max_f = 7;
  std::int64_t min_mu = 4;           // the quarter points of the mu search, (Nmu/2)/2, must be at least 1
  std::int64_t max_mu_entries = 50;  // listed mu blocks, the zero that ends the list counting among them
  // The minimum fractions of the columns (Ifmin 1..7), as the lookups take
  // column j for fmin(j); a file's fmin grid must hold them (to its three
  // decimals).
  std::array<double, 7> fmin_columns = {0.0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
  double fmin_tolerance = 0.0005;
};

inline constexpr CMaxMainLayout kCMaxf{};
static_assert(kCMaxf.cl_grid.scale * kCMaxf.cl_grid.step == 1.0);

/// The mu the main table lists, as the generator writes it (the lookups read
/// the list from the file): from the end of the low table, where the
/// statistic is the large-mu form, to 20000, closer together where the
/// critical value bends; the asymptotic block follows.
inline constexpr std::array<double, 49> kCMaxfMu = {
    54.5, 56,   58,   60,   63,   66,   70,   75,   80,   85,   90,   100,   110,   120,   135,  150,  170,
    190,  210,  240,  270,  300,  340,  380,  430,  480,  540,  600,  700,   800,   900,   1000, 1150, 1300,
    1500, 1750, 2000, 2400, 2800, 3300, 4000, 5000, 6000, 7000, 8500, 10000, 12500, 16000, 20000};
static_assert(kCMaxfMu.front() == kCMaxfLow.mu_served);
static_assert(static_cast<std::int64_t>(kCMaxfMu.size()) < kCMaxf.max_mu_entries);

}  // namespace ul::tables::layout
