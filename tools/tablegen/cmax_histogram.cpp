// Histograms of CMax with exact atoms, and their quantiles.
#include "tablegen/cmax_histogram.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "statistic/cmax.hpp"

namespace ul::tablegen {

double CmaxBinning::z_of(double c) noexcept { return -std::log1p(-c); }

double CmaxBinning::c_of(double z) noexcept { return -std::expm1(-z); }

std::size_t CmaxBinning::slot_of(double c) noexcept {
  if (!(c < 1.0)) return kBins + 1;  // 1 (and a value that is not a number)
  const double z = z_of(c);
  if (z < kZlo) return 0;
  const double s = std::floor((z - kZlo) / kDz);
  if (s >= kBins) return kBins + 1;
  return static_cast<std::size_t>(s) + 1;
}

std::vector<double> cmax_atoms(const Lookups& lookups, double mu, double mucut) {
  // a_n decreases with n; stop at the first below the binned range. The cap
  // is far above any count that a mu of the tables can reach at that level.
  const double lowest = CmaxBinning::c_of(CmaxBinning::kZlo);
  const std::int64_t cap = static_cast<std::int64_t>(2.0 * mu + 200.0);
  std::vector<double> atoms;
  for (std::int64_t n = 0; n <= cap; ++n) {
    std::int64_t status = 0;
    const double a = interval_probability(lookups, n, 1.0, mu, mucut, status);
    if (a < lowest) return atoms;
    atoms.push_back(a);
  }
  throw std::runtime_error("cmax_atoms: atoms do not fall below the binned range");
}

CmaxCountLayout::CmaxCountLayout(std::vector<std::vector<double>> atoms, int columns)
    : atoms_(std::move(atoms)), columns_(columns) {
  atom_start_.reserve(atoms_.size());
  for (const auto& a : atoms_) {
    atom_start_.push_back(atom_total_);
    atom_total_ += a.size() * static_cast<std::size_t>(columns_);
  }
}

int CmaxCountLayout::atom_index(std::size_t i, double c) const noexcept {
  const auto& a = atoms_[i];
  // First element not above c, in a decreasing list.
  const auto it = std::lower_bound(a.begin(), a.end(), c, std::greater<>());
  if (it == a.end() || *it != c) return -1;
  return static_cast<int>(it - a.begin());
}

CmaxCounts::CmaxCounts(const CmaxCountLayout& layout)
    : layout_(&layout), hist_(layout.hist_size()), atoms_(layout.atom_size()) {
  for (auto& h : hist_) h.store(0, std::memory_order_relaxed);
  for (auto& a : atoms_) a.store(0, std::memory_order_relaxed);
}

void CmaxCounts::add(std::size_t i, int j, double c) noexcept {
  const std::size_t slot = CmaxBinning::slot_of(c);
  if (slot >= 1 && slot <= CmaxBinning::kBins) {
    const int n = layout_->atom_index(i, c);
    if (n >= 0) {
      atoms_[layout_->atom_offset(i, j) + static_cast<std::size_t>(n)].fetch_add(1, std::memory_order_relaxed);
      return;
    }
  }
  hist_[layout_->hist_offset(i, j) + slot].fetch_add(1, std::memory_order_relaxed);
}

std::vector<std::uint64_t> CmaxCounts::hist() const {
  std::vector<std::uint64_t> out(hist_.size());
  for (std::size_t k = 0; k < hist_.size(); ++k) out[k] = hist_[k].load(std::memory_order_relaxed);
  return out;
}

std::vector<std::uint64_t> CmaxCounts::atom_counts() const {
  std::vector<std::uint64_t> out(atoms_.size());
  for (std::size_t k = 0; k < atoms_.size(); ++k) out[k] = atoms_[k].load(std::memory_order_relaxed);
  return out;
}

CmaxCellDistribution::CmaxCellDistribution(std::span<const std::uint64_t> slots, std::span<const double> atoms,
                                           std::span<const std::uint64_t> atom_counts, std::uint64_t experiments)
    : slots_(slots), atoms_(atoms), experiments_(experiments) {
  using B = CmaxBinning;
  if (slots.size() != B::kSlots || atoms.size() != atom_counts.size()) {
    throw std::invalid_argument("cmax_quantile: counts do not match the binning");
  }
  // Atoms with counts, in increasing c (decreasing n), with their bins.
  for (std::size_t k = atoms.size(); k-- > 0;) {
    if (atom_counts[k] == 0) continue;
    const std::size_t s = B::slot_of(atoms[k]);
    if (s < 1 || s > B::kBins) continue;  // never counted as atoms
    jumps_.push_back({s, B::z_of(atoms[k]), static_cast<double>(atom_counts[k]), static_cast<int>(k)});
  }
  // The running count at the start and the end of every bin, summed in the
  // order of the walk (a target no count reaches).
  first_jump_.resize(B::kBins + 2);
  cum_end_.resize(B::kBins + 1);
  double cum = static_cast<double>(slots[0]);
  std::size_t next = 0;
  for (std::size_t s = 1; s <= B::kBins; ++s) {
    first_jump_[s] = next;
    CmaxQuantile unused;
    walk_bin(s, next, cum, std::numeric_limits<double>::infinity(), unused);
    cum_end_[s] = cum;
  }
  first_jump_[B::kBins + 1] = next;
}

// The walk through bin s from the running count `cum`: the continuous part
// uniform in z between its edges and the atoms in it; true when the target
// is reached (q set), otherwise cum and next are advanced past the bin.
bool CmaxCellDistribution::walk_bin(std::size_t s, std::size_t& next, double& cum, double target,
                                    CmaxQuantile& q) const {
  using B = CmaxBinning;
  const double k = static_cast<double>(slots_[s]);
  const double lo = B::lower_edge(s);
  const double hi = lo + B::kDz;
  double pos = lo;
  // The continuous part from pos to z: is the target reached inside it?
  const auto reach = [&](double z) {
    const double mass = k * (z - pos) / B::kDz;
    if (k > 0.0 && cum + mass >= target) {
      q = {B::c_of(pos + (target - cum) / k * B::kDz), -1, 0};
      return true;
    }
    cum += mass;
    pos = z;
    return false;
  };
  for (; next < jumps_.size() && jumps_[next].slot == s; ++next) {
    const Jump& a = jumps_[next];
    if (reach(std::clamp(a.z, pos, hi))) return true;
    if (cum + a.weight >= target) {
      q = {atoms_[static_cast<std::size_t>(a.n)], a.n, 0};
      return true;
    }
    cum += a.weight;
  }
  return reach(hi);
}

CmaxQuantile CmaxCellDistribution::quantile(double p) const {
  using B = CmaxBinning;
  // F(c) >= p means count >= p n; a level such as 0.9 is not exact in
  // binary, and p n may come out a hair above the integer it stands for.
  const double target = p * static_cast<double>(experiments_) * (1.0 - 1e-12);
  double cum = static_cast<double>(slots_[0]);
  // Below the binned range: only its lower end can be reported.
  if (cum >= target) return {B::c_of(B::kZlo), -1, -1};
  // The walk returns in the first bin whose end count reaches the target
  // (the counts it compares grow along the walk and the last of each bin is
  // its end count); it is resumed there from the count the whole walk has at
  // that bin's start, so the result is the walk's to the last bit.
  const auto end = cum_end_.begin() + 1;
  const auto it = std::lower_bound(end, cum_end_.end(), target);
  if (it == cum_end_.end()) return {1.0, -1, 1};
  const auto s = static_cast<std::size_t>(it - cum_end_.begin());
  if (s > 1) cum = cum_end_[s - 1];
  std::size_t next = first_jump_[s];
  CmaxQuantile q;
  if (walk_bin(s, next, cum, target, q)) return q;
  return {1.0, -1, 1};  // not reached: only if the end count compared above was not this walk's
}

CmaxQuantile cmax_quantile(std::span<const std::uint64_t> slots, std::span<const double> atoms,
                           std::span<const std::uint64_t> atom_counts, std::uint64_t experiments, double p) {
  return CmaxCellDistribution(slots, atoms, atom_counts, experiments).quantile(p);
}

}  // namespace ul::tablegen
