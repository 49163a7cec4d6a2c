// Checks of the Cinf simulation that need simulations of their own:
//  - the grid bias left by the continuity correction and the extrapolation
//    over grids, measured on paths with a finer grid of W (the production
//    grids are sub-grids of it, so the comparison is path by path and almost
//    free of Monte Carlo noise);
//  - the approach of a finite-mu Poisson simulation to the limit, extrapolated
//    in 1/sqrt(mu) and compared with the table.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "tablegen/brownian.hpp"

namespace ul::tablegen::brownian {

struct CheckRun {
  std::uint64_t seed = 0;
  int threads = 0;
  bool progress = false;
};

struct GridBiasRow {
  int row = 0;
  int stride = 0;             // finest production stride of the row (steps of W)
  double max_abs_bias = 0.0;  // max over t points of |production estimate - reference|
  double se_at_max = 0.0;     // Monte Carlo error of that difference
  double max_se = 0.0;        // largest Monte Carlo error of the difference over the points
  // Shift in y of the production estimate against the reference: the
  // difference of the two distributions integrated over t, divided by
  // dt/dy = 1 - 0.3 ln f. It depends on the per-path differences of the
  // minima, not on indicator flips, so its error is far smaller.
  double shift_y = 0.0;
  double shift_y_se = 0.0;
  double implied_bias = 0.0;      // |shift_y| times the largest density of the row in y
  double reference_spread = 0.0;  // max |reference - the same estimate one grid coarser|
};

struct GridBiasResult {
  int reference_steps_row1 = 0;  // K of the reference paths
  int reference_levels = 0;
  std::uint64_t paths = 0;
  std::vector<GridBiasRow> rows;
};

/// Simulates `paths` paths of W with factor * K steps per first-row window
/// and, for each of `rows`, compares the estimate that `plan` gives (the
/// extrapolation over its grids, here taken on sub-grids of these paths) with
/// the same extrapolation on the finest grids of the reference. The errors
/// come from 8 batches of paths.
GridBiasResult grid_bias_check(const SlepianPlan& plan, const CinfGrid& grid, const std::vector<int>& rows, int factor,
                               std::uint64_t paths, const CheckRun& run);

struct PoissonPoint {
  double f = 0.0;
  double level = 0.0;  // the table's Cinf at y
  double y = 0.0;
  std::vector<double> finite;  // P(min count > f mu + y sqrt(f mu)) at each mu, interpolated in y
  std::vector<double> finite_se;
  double limit = 0.0;  // extrapolation to mu -> infinity in 1/sqrt(mu) (quadratic)
  double limit_se = 0.0;
};

struct PoissonCheckResult {
  std::vector<double> mu;
  std::uint64_t experiments = 0;  // per mu
  std::vector<PoissonPoint> points;
};

/// Poisson experiments at each mu (the same experiments serve every f); at
/// each f the points y where cinf(y, f) equals each of `levels`.
PoissonCheckResult poisson_check(const std::vector<double>& fs, const std::vector<double>& mus,
                                 const std::vector<double>& levels, std::uint64_t experiments,
                                 const std::function<double(double, double)>& cinf, const CheckRun& run);

}  // namespace ul::tablegen::brownian
