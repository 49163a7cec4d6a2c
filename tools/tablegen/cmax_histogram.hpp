// The distribution of CMax over many experiments, cell by cell, and its
// quantiles.
//
// A cell is one mu point and one fmin column of a critical-value table. Its
// CMax values are counted in a histogram of z = -ln(1 - c), which resolves
// the upper tail (where the critical values lie) with a fixed relative
// precision in 1 - c, plus exact counts at the atoms of the distribution:
// the values that CMax takes with positive probability. Those are the
// probabilities of the interval that holds every event (f = 1, x = mu),
// a_n(mu) = interval_probability(n, 1, mu) for an experiment with N = n --
// P(N >= n + 1; mu) from GAMDIS below the Cinf switch, Cinf at y = (n -
// mu)/sqrt(mu) above it -- which the lookups also return for an m < N whose
// interpolated value is clamped at that m's Poisson tail. A CMax equal to
// one of them is counted at the atom, every other value in its bin.
//
// All counts are integers, so merging threads or shards is exact and the
// quantiles do not depend on how the work was split.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "tables/lookups.hpp"

namespace ul::tablegen {

/// Binning of z = -ln(1 - c): slot 0 counts c below the binned range, slots
/// 1..kBins the bins of width kDz from kZlo, slot kBins + 1 the values at or
/// above the range (c within 3.7e-6 of 1, and c = 1).
struct CmaxBinning {
  static constexpr double kZlo = 0.5;  // c = 0.3935
  static constexpr double kDz = 0.002;
  static constexpr int kBins = 6000;  // up to z = 12.5, 1 - c = 3.7e-6
  static constexpr std::size_t kSlots = kBins + 2;

  [[nodiscard]] static double z_of(double c) noexcept;
  [[nodiscard]] static double c_of(double z) noexcept;
  /// Slot of a value c (0: below, kBins + 1: above the range).
  [[nodiscard]] static std::size_t slot_of(double c) noexcept;
  /// Lower edge in z of bin slot s (1..kBins).
  [[nodiscard]] static double lower_edge(std::size_t s) noexcept { return kZlo + kDz * static_cast<double>(s - 1); }
};

/// The atoms a_n(mu), n = 0, 1, ..., of one mu point, as long as they lie in
/// the binned range (they decrease with n; values at or above the range
/// go to the overflow slot like any other value there), from the
/// probability tables of `lookups`.
std::vector<double> cmax_atoms(const Lookups& lookups, double mu, double mucut);

/// Layout of the counts of one table grid: cells (mu point i, column j).
class CmaxCountLayout {
 public:
  CmaxCountLayout(std::vector<std::vector<double>> atoms, int columns);
  [[nodiscard]] std::size_t mus() const noexcept { return atoms_.size(); }
  [[nodiscard]] int columns() const noexcept { return columns_; }
  [[nodiscard]] std::size_t hist_size() const noexcept {
    return mus() * static_cast<std::size_t>(columns_) * CmaxBinning::kSlots;
  }
  [[nodiscard]] std::size_t atom_size() const noexcept { return atom_total_; }
  [[nodiscard]] std::size_t hist_offset(std::size_t i, int j) const noexcept {
    return (i * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(j)) * CmaxBinning::kSlots;
  }
  [[nodiscard]] std::size_t atom_offset(std::size_t i, int j) const noexcept {
    return atom_start_[i] + static_cast<std::size_t>(j) * atoms_[i].size();
  }
  [[nodiscard]] const std::vector<double>& atoms(std::size_t i) const noexcept { return atoms_[i]; }
  /// Index n of the atom equal to c at mu point i, or -1.
  [[nodiscard]] int atom_index(std::size_t i, double c) const noexcept;

 private:
  std::vector<std::vector<double>> atoms_;
  std::vector<std::size_t> atom_start_;
  std::size_t atom_total_ = 0;
  int columns_;
};

/// Counts shared by the worker threads (relaxed atomic increments: the
/// totals are exact whatever the order).
class CmaxCounts {
 public:
  explicit CmaxCounts(const CmaxCountLayout& layout);
  void add(std::size_t i, int j, double c) noexcept;
  /// The counts as 64-bit totals, histogram and atoms.
  [[nodiscard]] std::vector<std::uint64_t> hist() const;
  [[nodiscard]] std::vector<std::uint64_t> atom_counts() const;

 private:
  const CmaxCountLayout* layout_;
  std::vector<std::atomic<std::uint32_t>> hist_;
  std::vector<std::atomic<std::uint32_t>> atoms_;
};

/// A quantile of one cell.
struct CmaxQuantile {
  double c = 0.0;  // the smallest c with P(CMax <= c) >= p (empirical, continuous part interpolated in z)
  int atom = -1;   // n when c is the atom a_n exactly, else -1
  int range = 0;   // -1: below the binned range (c is its lower end), 1: above it (c = 1), 0: inside
};

/// The distribution of one cell from its slots, its atom values
/// (decreasing) and atom counts, over `experiments` experiments, for
/// quantiles at many levels (the spans must outlive it). Inside a bin the
/// continuous part is spread uniformly in z; an atom is a jump at its exact
/// value, so a level that falls into the jump gives the atom itself.
class CmaxCellDistribution {
 public:
  CmaxCellDistribution(std::span<const std::uint64_t> slots, std::span<const double> atoms,
                       std::span<const std::uint64_t> atom_counts, std::uint64_t experiments);
  /// The p-quantile: one binary search over the bins' running counts, then
  /// the walk through one bin.
  [[nodiscard]] CmaxQuantile quantile(double p) const;

 private:
  struct Jump {
    std::size_t slot;
    double z;
    double weight;
    int n;
  };
  bool walk_bin(std::size_t s, std::size_t& next, double& cum, double target, CmaxQuantile& q) const;

  std::span<const std::uint64_t> slots_;
  std::span<const double> atoms_;
  std::uint64_t experiments_;
  std::vector<Jump> jumps_;
  std::vector<std::size_t> first_jump_;  // per bin: its first jump
  std::vector<double> cum_end_;          // per bin: the running count at its end
};

/// The p-quantile of one cell (a CmaxCellDistribution used once).
CmaxQuantile cmax_quantile(std::span<const std::uint64_t> slots, std::span<const double> atoms,
                           std::span<const std::uint64_t> atom_counts, std::uint64_t experiments, double p);

}  // namespace ul::tablegen
