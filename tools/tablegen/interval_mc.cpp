// Simulation and histogram quantiles of the largest interval contents.
#include "tablegen/interval_mc.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ul::tablegen {

void draw_arrivals(RandomStream& stream, double mu_max, std::vector<double>& times) {
  times.clear();
  double t = stream.exponential();
  while (t < mu_max) {
    times.push_back(t);
    t += stream.exponential();
  }
}

GapHistogram::GapHistogram(const GapGrid& grid) : grid_(&grid), counts_(grid.cells() * grid.slots(), 0) {}

void GapHistogram::add_experiment(RandomStream& stream) {
  // 32-bit counts per thread; a thread never sees 2^32 experiments.
  if (experiments_ == std::numeric_limits<std::uint32_t>::max()) {
    throw std::overflow_error("GapHistogram: too many experiments for one thread");
  }
  const GapGrid& grid = *grid_;
  draw_arrivals(stream, grid.mu.back(), times_);
  const double bins = static_cast<double>(grid.bins);
  for_each_largest_interval(times_, grid, prefix_max_, [&](std::size_t row, int m, double x) {
    const double mu = grid.mu[row];
    std::size_t slot = static_cast<std::size_t>(grid.bins);  // the atom x = mu
    if (x < mu) {
      slot = std::min(static_cast<std::size_t>(x / mu * bins), static_cast<std::size_t>(grid.bins - 1));
    }
    ++counts_[grid.cell_offset(row, m) + slot];
  });
  ++experiments_;
}

void GapHistogram::merge(const GapHistogram& other) {
  if (experiments_ + other.experiments_ > std::numeric_limits<std::uint32_t>::max()) {
    throw std::overflow_error("GapHistogram: too many experiments for 32-bit counts");
  }
  for (std::size_t j = 0; j < counts_.size(); ++j) counts_[j] += other.counts_[j];
  experiments_ += other.experiments_;
}

void GapHistogram::add_to(std::vector<std::uint64_t>& total) const {
  if (total.empty()) total.assign(counts_.size(), 0);
  for (std::size_t j = 0; j < counts_.size(); ++j) total[j] += counts_[j];
}

CellQuantile cell_quantile(std::span<const std::uint64_t> slots, double mu, double g, double p) {
  const std::size_t bins = slots.size() - 1;
  std::uint64_t continuous = 0;
  for (std::size_t j = 0; j < bins; ++j) continuous += slots[j];
  if (continuous == 0 || !(p > 0.0) || !(p < g)) {
    throw std::domain_error("cell_quantile: level not reachable below mu");
  }
  const double c = static_cast<double>(continuous);
  const double q = p / g;  // level of the conditional distribution P(X < x | X < mu)
  const double target = q * c;
  // Bin j holds the target when the counts below it are < target <= counts through it.
  double below = 0.0;
  std::size_t j = 0;
  for (; j < bins; ++j) {
    const double in_bin = static_cast<double>(slots[j]);
    if (below + in_bin >= target && in_bin > 0.0) break;
    below += in_bin;
  }
  j = std::min(j, bins - 1);
  const double in_bin = static_cast<double>(slots[j]);
  const double width = mu / static_cast<double>(bins);
  CellQuantile out;
  out.x = (static_cast<double>(j) + (in_bin > 0.0 ? (target - below) / in_bin : 1.0)) * width;

  // Density of the conditional distribution near the quantile: the bins
  // j-h .. j+h, h the smallest half-width holding at least 400 events (a
  // 5 % estimate) or the whole support.
  std::uint64_t window = slots[j];
  std::size_t lo = j;
  std::size_t hi = j;
  while (window < 400 && (lo > 0 || hi + 1 < bins)) {
    if (lo > 0) window += slots[--lo];
    if (hi + 1 < bins) window += slots[++hi];
  }
  const double density = static_cast<double>(window) / (c * static_cast<double>(hi - lo + 1) * width);
  out.sigma = std::sqrt(q * (1.0 - q) / c) / density;
  return out;
}

}  // namespace ul::tablegen
