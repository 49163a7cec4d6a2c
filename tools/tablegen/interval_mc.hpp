// Monte Carlo of the largest interval contents X_m(mu) on a grid of mu.
//
// One experiment is one unit-rate Poisson process on (0, mu_max): the
// events below mu of that process form a pure-signal experiment of
// expectation mu (positions in units of expected content, fractions =
// position / mu). Using the same process for every row of the grid (common
// random numbers) makes the estimated curves smooth in mu and costs one
// process per experiment instead of one per row.
//
// For each row and m, X_m(mu) is the largest content of an interval between
// neighbouring events (or the ends 0 and mu) that holds exactly m events, and
// X_m = mu when m >= N(mu). Its distribution is collected in a histogram of
// x / mu with `bins` equal bins on [0, 1) and one more slot for the atom at
// x = mu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "tablegen/random_stream.hpp"

namespace ul::tablegen {

struct GapGrid {
  std::vector<double> mu;  // row expectations, increasing
  int m_max = 0;           // m = 0 .. m_max
  int bins = 0;            // bins of x / mu on [0, 1); slot `bins` is the atom x = mu

  [[nodiscard]] std::size_t cells() const noexcept { return mu.size() * static_cast<std::size_t>(m_max + 1); }
  [[nodiscard]] std::size_t slots() const noexcept { return static_cast<std::size_t>(bins) + 1; }
  /// Index of the first slot of cell (row, m) in a histogram.
  [[nodiscard]] std::size_t cell_offset(std::size_t row, int m) const noexcept {
    return (row * static_cast<std::size_t>(m_max + 1) + static_cast<std::size_t>(m)) * slots();
  }
};

/// Arrival times (increasing) of a unit-rate process below mu_max, from unit
/// exponential spacings drawn from `stream`.
void draw_arrivals(RandomStream& stream, double mu_max, std::vector<double>& times);

/// Calls sink(row, m, x) with x = X_m(grid.mu[row]) for every row and m of
/// the grid, for the events `times` (increasing, all below the last mu).
/// `prefix_max` is scratch space.
template <class Sink>
void for_each_largest_interval(std::span<const double> times, const GapGrid& grid, std::vector<double>& prefix_max,
                               Sink&& sink) {
  const int m_max = grid.m_max;
  // prefix_max[m]: largest t[j] - t[j-m-1] over interior intervals (both
  // ends events) whose upper end is among the events seen so far. Times are
  // 1-based below: t(0) = 0 is the lower end.
  prefix_max.assign(static_cast<std::size_t>(m_max) + 1, 0.0);
  const auto t = [&](std::size_t j) { return j == 0 ? 0.0 : times[j - 1]; };
  std::size_t seen = 0;
  for (std::size_t row = 0; row < grid.mu.size(); ++row) {
    const double mu = grid.mu[row];
    while (seen < times.size() && times[seen] < mu) {
      ++seen;  // event `seen` now counts; it closes interior intervals with m + 2 <= seen
      const std::size_t top = std::min<std::size_t>(static_cast<std::size_t>(m_max) + 2, seen);
      for (std::size_t k = 2; k <= top; ++k) {  // m = k - 2
        const double d = t(seen) - t(seen - k + 1);
        if (d > prefix_max[k - 2]) prefix_max[k - 2] = d;
      }
    }
    const std::size_t n = seen;  // N(mu)
    for (int m = 0; m <= m_max; ++m) {
      const std::size_t mm = static_cast<std::size_t>(m);
      if (mm >= n) {
        sink(row, m, mu);  // every event fits: the whole range
        continue;
      }
      // Intervals from the lower end (0, t(m+1)), to the upper end
      // (t(n-m), mu), and between events.
      double x = t(mm + 1);
      const double upper = mu - t(n - mm);
      if (upper > x) x = upper;
      if (prefix_max[mm] > x) x = prefix_max[mm];
      sink(row, m, x);
    }
  }
}

/// Per-thread histograms of x / mu for every cell of a grid.
class GapHistogram {
 public:
  explicit GapHistogram(const GapGrid& grid);
  /// Simulates one experiment from `stream` and adds it.
  void add_experiment(RandomStream& stream);
  /// Adds another thread's histogram of the same grid (exact integer sums).
  void merge(const GapHistogram& other);
  /// Adds this histogram to `total` (exact integer sums).
  void add_to(std::vector<std::uint64_t>& total) const;
  [[nodiscard]] std::uint64_t experiments() const noexcept { return experiments_; }

 private:
  const GapGrid* grid_;
  std::vector<std::uint32_t> counts_;
  std::vector<double> times_;
  std::vector<double> prefix_max_;
  std::uint64_t experiments_ = 0;
};

/// A quantile read off one cell's histogram.
struct CellQuantile {
  double x = 0.0;      // the x with C_m(x, mu) = p
  double sigma = 0.0;  // its Monte Carlo standard error
};

/// The x at which C_m(x, mu) = p for one cell (`slots` = bins + 1 counts),
/// using the exact atom-free mass g = P(N >= m + 1) (ratio estimator:
/// C = g * P(X < x | X < mu), the conditional part from the histogram, with
/// linear interpolation inside a bin). The error is the binomial error of
/// the conditional level divided by the density, estimated from the bins
/// around the quantile. Requires 0 < p < g and a nonempty continuous part.
CellQuantile cell_quantile(std::span<const std::uint64_t> slots, double mu, double g, double p);

}  // namespace ul::tablegen
