// Simulation of the large-mu limit behind Cinf.
//
// For a unit-rate Poisson process on [0, mu], the count of a window of
// expected content x = f mu, standardized as (count - x)/sqrt(x), tends as mu
// grows to Z_f(s) = (W(s + f) - W(s))/sqrt(f), W a standard Brownian motion on
// [0, 1] and s in [0, 1 - f] the window position: a stationary Gaussian
// process with covariance (1 - |tau|/f)+. The probability that every window of
// content x holds more than m = x + y sqrt(x) events tends to
//     Cinf(y, f) = P(min_{0 <= s <= 1 - f} Z_f(s) > y).
//
// A path of W is simulated on n = nf * K equal steps, so that every table row
// f = i/nf spans a whole number i*K of steps. The minimum over window
// positions is taken on a grid of positions (a stride of sigma steps), which
// misses the dips between grid points. Between grid points Z_f moves like a
// Brownian motion of variance rate 2/f (the difference of two independent
// pieces of W), and for such a motion the continuous minimum lies below the
// discrete one by about beta sqrt(2 sigma h / f), h = 1/n, with
// beta = -zeta(1/2)/sqrt(2 pi) (Asmussen, Glynn and Pitman 1995; Broadie,
// Glasserman and Kou 1997). Each path gives this corrected minimum on several
// position grids (strides sigma, 2 sigma, 4 sigma, ...) from the same W, so
// that what the correction leaves over can be extrapolated away and measured
// by comparing the grids with almost no Monte Carlo noise.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tablegen/brownian_normal.hpp"

namespace ul::tablegen::brownian {

/// beta = -zeta(1/2)/sqrt(2 pi), the mean overshoot constant of a Gaussian
/// random walk (mpmath, 30 digits: 0.582597157939010670205177164188).
inline constexpr double kOvershoot = 0.582597157939010670205177164188;

/// The grids of one simulation.
struct SlepianPlan {
  int nf = 100;                // rows f = i/nf, i = 1..nf
  int steps_row1 = 64;         // K: steps of W per window of the first row (a power of two)
  int levels = 3;              // position grids per row, each twice as coarse as the one before
  int max_stride = 0;          // cap of the finest position stride (0: no cap beyond the rule below)
  std::vector<int> only_rows;  // rows to compute (empty: all); the others get +infinity (checks only)

  /// Number of steps of W on [0, 1].
  [[nodiscard]] int steps() const noexcept { return nf * steps_row1; }
  /// Finest position stride of row i (in steps of W): the largest power of
  /// two not above i, nf - i, K/2^(levels-1) and max_stride. A row then has
  /// at least K steps per window and at least K/2^(levels-1) grid intervals
  /// over its window positions on its coarsest grid, like row 1, and the
  /// rows of wide windows cost no more than they need.
  [[nodiscard]] int stride(int row) const noexcept;
  /// Throws std::invalid_argument for grids the kernel cannot use.
  void check() const;
};

/// Corrected window minima of one path, for every level and row.
class SlepianMinima {
 public:
  explicit SlepianMinima(const SlepianPlan& plan);

  /// Simulates the path whose words come from `bits` and computes its minima.
  void simulate(PathBits& bits);

  /// min over the grid of positions of Z_f, minus the continuity correction
  /// (none for a row with a single position, f = 1): level 0 is the finest grid.
  [[nodiscard]] double corrected_min(int level, int row) const noexcept {
    return minima_[static_cast<std::size_t>(level * plan_.nf + row - 1)];
  }
  /// The correction itself, beta * sqrt(2 * stride / (i*K)), or 0.
  [[nodiscard]] double correction(int level, int row) const noexcept {
    return corrections_[static_cast<std::size_t>(level * plan_.nf + row - 1)];
  }
  [[nodiscard]] const SlepianPlan& plan() const noexcept { return plan_; }

 private:
  SlepianPlan plan_;
  std::vector<std::vector<double>> prefix_;  // prefix_[e][k] = W at step k * 2^e, unit-step units
  std::vector<double> minima_;               // [level][row]
  std::vector<double> corrections_;          // [level][row]
  std::vector<bool> active_;                 // rows computed
};

/// The coordinate of the table: t = y (1 - 0.3 ln f) - 1.7 ln f, with its grid
/// t_j = tmin + j (tmax - tmin)/nt, j = 1..nt.
struct CinfGrid {
  double tmin = -5.0;
  double tmax = 5.0;
  int nt = 2000;
  int nf = 100;
  [[nodiscard]] double dt() const noexcept { return (tmax - tmin) / nt; }
  [[nodiscard]] double t_point(int j) const noexcept { return tmin + j * dt(); }
  /// y of point j in row i.
  [[nodiscard]] double y_point(int row, int j) const noexcept;
};

/// Integer counts of paths per (level, row, t point): merged from threads
/// and shards by plain addition, so that the result does not depend on how
/// the paths were split. With `pairs`, it also counts for every two levels
/// the paths that survive on both grids, which gives the exact Monte Carlo
/// variance of any combination of the levels' probabilities.
class CinfCounts {
 public:
  CinfCounts() = default;
  /// rows: the rows recorded (empty: all of 1..nf).
  CinfCounts(const CinfGrid& grid, int levels, bool pairs, std::vector<int> rows = {});

  /// Adds one path.
  void add(const SlepianMinima& minima);
  /// Adds counts of the same layout (throws std::invalid_argument otherwise).
  void merge(const CinfCounts& other);

  [[nodiscard]] std::uint64_t paths() const noexcept { return paths_; }
  /// Fraction of paths whose corrected minimum on grid `level` of `row` lies
  /// above y at t point j (1..nt).
  [[nodiscard]] double probability(int level, int row, int j) const;
  /// Fraction surviving at point j on both grids (needs pairs; level a < b).
  [[nodiscard]] double joint(int a, int b, int row, int j) const;

  [[nodiscard]] const CinfGrid& grid() const noexcept { return grid_; }
  [[nodiscard]] int levels() const noexcept { return levels_; }
  [[nodiscard]] bool has_pairs() const noexcept { return pairs_; }

  /// The bins as one array (for partial-result files), and the inverse.
  [[nodiscard]] const std::vector<std::uint64_t>& raw() const;
  void set_raw(std::vector<std::uint64_t> bins, std::uint64_t paths);

 private:
  [[nodiscard]] std::size_t slot(int row) const;  // position of a recorded row
  [[nodiscard]] std::size_t index(int histogram, std::size_t row_slot, int bin) const noexcept {
    return (static_cast<std::size_t>(histogram) * row_list_.size() + row_slot) *
               static_cast<std::size_t>(grid_.nt + 1) +
           static_cast<std::size_t>(bin);
  }
  [[nodiscard]] int histograms() const noexcept;
  [[nodiscard]] int points_below(std::size_t row_slot, double minimum) const noexcept;
  [[nodiscard]] double survival(int histogram, int row, int j) const;
  void finish() const;  // survivor sums, built on first use after a change
  void flush() const;   // adds the buffered paths to the bins

  CinfGrid grid_;
  int levels_ = 0;
  bool pairs_ = false;
  std::uint64_t paths_ = 0;
  std::vector<int> row_list_;
  std::vector<int> row_slot_;          // row -> slot, -1 if not recorded
  std::vector<double> row_a_, row_b_;  // t = a y + b per recorded row
  // [histogram][row slot][b]: paths with b points below their minimum.
  mutable std::vector<std::uint64_t> bins_;
  // The bins of the last paths added, [histogram * row slots][path in chunk]:
  // filled path by path and added to bins_ one histogram at a time, so that
  // each histogram is walked while it is in cache (a path touches one bin in
  // every histogram, all far apart).
  static constexpr int kChunk = 256;
  mutable std::vector<std::uint16_t> pending_;
  mutable int pending_paths_ = 0;
  mutable std::vector<std::uint64_t> survivors_;  // cumulative from the top
  mutable bool finished_ = false;
};

/// Weights w_0..w_{L-1} that combine values on L grids of steps h, 2h, 4h, ...
/// into the limit h -> 0, removing error terms in h, h^{3/2}, h^2, ... (the
/// first L - 1 of them): after the continuity correction, a finite grid of
/// positions leaves an error of order h at the ends of the range of window
/// positions and of order h^{3/2} inside it.
[[nodiscard]] std::vector<double> extrapolation_weights(int levels);

}  // namespace ul::tablegen::brownian
