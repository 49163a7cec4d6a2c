// Window minima of simulated Brownian paths and their counts (see brownian.hpp).
#include "tablegen/brownian.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace ul::tablegen::brownian {

namespace detail {

// min over k = 0..count-1 of p[k + w] - p[k], on vectors of four doubles
// (AVX2 where the processor has it, else pairs of SSE2 registers). Every
// difference is the same rounded operation in any lane and the minimum is
// exact, so the result does not depend on the vector width.
using Vec4 = double __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) double window_min(const double* p, std::size_t w,
                                                                    std::size_t count) noexcept {
  constexpr double inf = std::numeric_limits<double>::infinity();
  Vec4 m0 = {inf, inf, inf, inf};
  Vec4 m1 = m0;
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    Vec4 a0, b0, a1, b1;
    std::memcpy(&a0, p + k, sizeof a0);
    std::memcpy(&b0, p + k + w, sizeof b0);
    std::memcpy(&a1, p + k + 4, sizeof a1);
    std::memcpy(&b1, p + k + 4 + w, sizeof b1);
    const Vec4 d0 = b0 - a0;
    const Vec4 d1 = b1 - a1;
    m0 = d0 < m0 ? d0 : m0;
    m1 = d1 < m1 ? d1 : m1;
  }
  m0 = m1 < m0 ? m1 : m0;
  double m = std::min(std::min(m0[0], m0[1]), std::min(m0[2], m0[3]));
  for (; k < count; ++k) {
    const double d = p[k + w] - p[k];
    m = d < m ? d : m;
  }
  return m;
}

}  // namespace detail

// The cap K >> (levels - 1) keeps stride << level a divisor of K even on the coarsest grid, which
// simulate() needs for its exact divisions. With nf = 100, K = 64 and 3 levels, row 30 has the cap
// min(30, 70, 16) = 16 and stride 16; row 95 has the cap 5, rounded down to 4.
int SlepianPlan::stride(int row) const noexcept {
  int cap = std::min(row, nf - row);
  cap = std::min(cap, steps_row1 >> (levels - 1));
  if (max_stride > 0) cap = std::min(cap, max_stride);
  if (cap < 1) return 1;  // row nf: a single position, the stride is not used
  return static_cast<int>(std::bit_floor(static_cast<unsigned>(cap)));
}

// The order matters: levels and K are bounded before K is shifted by levels - 1. Together the
// tests on K ensure that each stride is a power of two that divides K on every level.
void SlepianPlan::check() const {
  if (nf < 2) throw std::invalid_argument("Slepian plan: need at least two rows");
  if (levels < 1 || levels > 12) throw std::invalid_argument("Slepian plan: levels must be 1 to 12");
  for (int row : only_rows)
    if (row < 1 || row > nf) throw std::invalid_argument("Slepian plan: row out of range");
  if (steps_row1 < 1 || !std::has_single_bit(static_cast<unsigned>(steps_row1)))
    throw std::invalid_argument("Slepian plan: steps per first-row window must be a power of two");
  if ((steps_row1 >> (levels - 1)) < 1)
    throw std::invalid_argument("Slepian plan: too many levels for the steps per window");
}

SlepianMinima::SlepianMinima(const SlepianPlan& plan) : plan_(plan) {
  plan_.check();
  const auto n = static_cast<std::size_t>(plan_.steps());
  // Prefix arrays for every stride in use: powers of two up to K.
  const int max_exp = std::countr_zero(static_cast<unsigned>(plan_.steps_row1));
  prefix_.resize(static_cast<std::size_t>(max_exp + 1));
  // n is a multiple of K and so of each 2^e up to K; the extra element is for step 0, so both ends
  // of the path are kept.
  for (int e = 0; e <= max_exp; ++e) prefix_[static_cast<std::size_t>(e)].resize((n >> e) + 1);
  const auto cells = static_cast<std::size_t>(plan_.levels * plan_.nf);
  // Rows below nf that only_rows leaves out keep this +infinity, because simulate() skips them.
  minima_.assign(cells, std::numeric_limits<double>::infinity());
  active_.assign(static_cast<std::size_t>(plan_.nf), plan_.only_rows.empty());
  for (int row : plan_.only_rows) active_[static_cast<std::size_t>(row - 1)] = true;
  corrections_.assign(cells, 0.0);
  for (int level = 0; level < plan_.levels; ++level) {
    // Stops before row nf, which keeps the correction 0. Row 1 with K = 64 and stride 1 gets
    // 0.5826 * sqrt(2/64) = 0.103 on level 0, and each coarser level multiplies that by sqrt(2).
    for (int row = 1; row < plan_.nf; ++row) {
      const double stride = static_cast<double>(plan_.stride(row) << level);
      const double window = static_cast<double>(row) * plan_.steps_row1;
      corrections_[static_cast<std::size_t>(level * plan_.nf + row - 1)] =
          kOvershoot * std::sqrt(2.0 * stride / window);
    }
  }
}

void SlepianMinima::simulate(PathBits& bits) {
  const int n = plan_.steps();
  const int K = plan_.steps_row1;
  // W in units of one step's standard deviation; only its differences matter.
  std::vector<double>& p0 = prefix_[0];
  fill_prefix_sums(bits, p0);
  for (std::size_t e = 1; e < prefix_.size(); ++e) {
    std::vector<double>& pe = prefix_[e];
    for (std::size_t k = 0; k < pe.size(); ++k) pe[k] = p0[k << e];
  }
  const double total = p0[static_cast<std::size_t>(n)] / std::sqrt(static_cast<double>(n));
  for (int level = 0; level < plan_.levels; ++level) {
    for (int row = 1; row < plan_.nf; ++row) {
      if (!active_[static_cast<std::size_t>(row - 1)]) continue;
      const int stride = plan_.stride(row) << level;
      const int e = std::countr_zero(static_cast<unsigned>(stride));
      const int w = row * K;  // window in steps
      const auto ws = static_cast<std::size_t>(w / stride);
      const auto count = static_cast<std::size_t>((n - w) / stride + 1);
      const double m = detail::window_min(prefix_[static_cast<std::size_t>(e)].data(), ws, count);
      const std::size_t cell = static_cast<std::size_t>(level * plan_.nf + row - 1);
      minima_[cell] = m / std::sqrt(static_cast<double>(w)) - corrections_[cell];
    }
    // Row nf (f = 1): the one window is all of [0, 1]; nothing to correct.
    minima_[static_cast<std::size_t>(level * plan_.nf + plan_.nf - 1)] = total;
  }
}

// Solves t = a y + b for y. ln f is at most 0 for rows 1..nf, so the divisor is at least 1.
double CinfGrid::y_point(int row, int j) const noexcept {
  const double lf = std::log(static_cast<double>(row) / nf);
  return (t_point(j) + 1.7 * lf) / (1.0 - 0.3 * lf);
}

CinfCounts::CinfCounts(const CinfGrid& grid, int levels, bool pairs, std::vector<int> rows)
    : grid_(grid), levels_(levels), pairs_(pairs), row_list_(std::move(rows)) {
  if (grid_.nt < 2 || grid_.nf < 2 || !(grid_.tmax > grid_.tmin) || levels < 1)
    throw std::invalid_argument("Cinf counts: bad grid");
  if (row_list_.empty()) {
    for (int row = 1; row <= grid_.nf; ++row) row_list_.push_back(row);
  }
  row_slot_.assign(static_cast<std::size_t>(grid_.nf + 1), -1);
  for (std::size_t s = 0; s < row_list_.size(); ++s) {
    const int row = row_list_[s];
    if (row < 1 || row > grid_.nf) throw std::invalid_argument("Cinf counts: row out of range");
    row_slot_[static_cast<std::size_t>(row)] = static_cast<int>(s);
    const double lf = std::log(static_cast<double>(row) / grid_.nf);
    row_a_.push_back(1.0 - 0.3 * lf);
    row_b_.push_back(-1.7 * lf);
  }
  bins_.assign(static_cast<std::size_t>(histograms()) * row_list_.size() * static_cast<std::size_t>(grid_.nt + 1), 0);
  if (grid_.nt + 1 > 65535) throw std::invalid_argument("Cinf counts: too many points");
  pending_.assign(static_cast<std::size_t>(histograms()) * row_list_.size() * kChunk, 0);
}

int CinfCounts::histograms() const noexcept { return pairs_ ? levels_ + levels_ * (levels_ - 1) / 2 : levels_; }

std::size_t CinfCounts::slot(int row) const {
  if (row < 1 || row > grid_.nf || row_slot_[static_cast<std::size_t>(row)] < 0)
    throw std::out_of_range("Cinf counts: row not recorded");
  return static_cast<std::size_t>(row_slot_[static_cast<std::size_t>(row)]);
}

int CinfCounts::points_below(std::size_t row_slot, double minimum) const noexcept {
  // A path survives at point j when y_j < its minimum, i.e. when j < u.
  const double t = row_a_[row_slot] * minimum + row_b_[row_slot];
  // The result is the number of j in 1..nt strictly below u: u = 3.2 gives 3, and u = 3 gives 2.
  const double u = (t - grid_.tmin) / grid_.dt();
  // Tested before the conversion to int, which could not represent the +infinity of a skipped row.
  if (u > grid_.nt) return grid_.nt;
  if (u > 0.0) return static_cast<int>(std::ceil(u)) - 1;
  return 0;
}

// Buffers one bin number per histogram and recorded row. The minima must come from a plan with the
// same nf and at least levels_ levels, since corrected_min() does not check its arguments.
void CinfCounts::add(const SlepianMinima& minima) {
  if (pending_paths_ == kChunk) flush();
  const std::size_t slots = row_list_.size();
  std::uint16_t* out = pending_.data() + pending_paths_;
  for (std::size_t s = 0; s < slots; ++s) {
    const int row = row_list_[s];
    int h = 0;
    for (int level = 0; level < levels_; ++level, ++h) {
      out[(static_cast<std::size_t>(h) * slots + s) * kChunk] =
          static_cast<std::uint16_t>(points_below(s, minima.corrected_min(level, row)));
    }
    if (!pairs_) continue;
    for (int a = 0; a < levels_; ++a) {
      for (int b = a + 1; b < levels_; ++b, ++h) {
        // A path survives on both grids exactly when the smaller of its two minima lies above y.
        const double m = std::min(minima.corrected_min(a, row), minima.corrected_min(b, row));
        out[(static_cast<std::size_t>(h) * slots + s) * kChunk] = static_cast<std::uint16_t>(points_below(s, m));
      }
    }
  }
  ++pending_paths_;
  ++paths_;
  finished_ = false;
}

// Const for the callers, but it writes the mutable buffers, as finish() does; threads that share
// one object must therefore synchronize even their reads.
void CinfCounts::flush() const {
  if (pending_paths_ == 0) return;
  const std::size_t series = static_cast<std::size_t>(histograms()) * row_list_.size();
  const auto width = static_cast<std::size_t>(grid_.nt + 1);
  for (std::size_t q = 0; q < series; ++q) {
    std::uint64_t* hist = bins_.data() + q * width;
    const std::uint16_t* in = pending_.data() + q * kChunk;
    for (int p = 0; p < pending_paths_; ++p) ++hist[in[p]];
  }
  pending_paths_ = 0;
}

const std::vector<std::uint64_t>& CinfCounts::raw() const {
  flush();
  return bins_;
}

void CinfCounts::merge(const CinfCounts& other) {
  if (other.levels_ != levels_ || other.pairs_ != pairs_ || other.row_list_ != row_list_ ||
      other.grid_.nt != grid_.nt || other.grid_.nf != grid_.nf || other.grid_.tmin != grid_.tmin ||
      other.grid_.tmax != grid_.tmax)
    throw std::invalid_argument("Cinf counts: merging counts of different layouts");
  // Both buffers must be emptied before the bins are added, or paths_ would count paths that bins_
  // does not hold.
  flush();
  other.flush();
  for (std::size_t k = 0; k < bins_.size(); ++k) bins_[k] += other.bins_[k];
  paths_ += other.paths_;
  finished_ = false;
}

void CinfCounts::set_raw(std::vector<std::uint64_t> bins, std::uint64_t paths) {
  if (bins.size() != bins_.size()) throw std::invalid_argument("Cinf counts: raw bins of a different layout");
  bins_ = std::move(bins);
  // The given bins replace the whole count, so buffered paths are dropped, not added to them.
  pending_paths_ = 0;
  paths_ = paths;
  finished_ = false;
}

void CinfCounts::finish() const {
  flush();
  if (finished_) return;
  // A path in bin b survives at points 1..b, so the count at point j is the sum of bins j..nt.
  // With nt = 3 and bins {5, 2, 1, 2}, points 3, 2 and 1 get 2, 3 and 5; the 5 paths in bin 0
  // survive at no point.
  survivors_.assign(bins_.size(), 0);
  for (int h = 0; h < histograms(); ++h) {
    for (std::size_t s = 0; s < row_list_.size(); ++s) {
      std::uint64_t sum = 0;
      for (int b = grid_.nt; b >= 1; --b) {
        sum += bins_[index(h, s, b)];
        survivors_[index(h, s, b)] = sum;
      }
    }
  }
  finished_ = true;
}

double CinfCounts::survival(int histogram, int row, int j) const {
  if (j < 1 || j > grid_.nt) throw std::out_of_range("Cinf counts: point out of range");
  finish();
  if (paths_ == 0) return 0.0;
  return static_cast<double>(survivors_[index(histogram, slot(row), j)]) / static_cast<double>(paths_);
}

double CinfCounts::probability(int level, int row, int j) const {
  // Without this test a level past the end would read a pair histogram, as those follow the levels
  // in the same array.
  if (level < 0 || level >= levels_) throw std::out_of_range("Cinf counts: level out of range");
  return survival(level, row, j);
}

double CinfCounts::joint(int a, int b, int row, int j) const {
  if (!pairs_ || a < 0 || b <= a || b >= levels_) throw std::out_of_range("Cinf counts: no such pair");
  // Pairs follow the levels in the order (0,1), (0,2), ..., (1,2), ...
  int h = levels_;
  // Skips the pairs whose first level is below a. With 3 levels, (0,1) is histogram 3, (0,2) is 4
  // and (1,2) is 3 + 2 + 0 = 5.
  for (int x = 0; x < a; ++x) h += levels_ - 1 - x;
  h += b - a - 1;
  return survival(h, row, j);
}

// Two levels give the weights 2 and -1, three give about 3.094, -2.641 and 0.547. As some are
// negative, a combined probability can fall slightly outside 0 to 1.
std::vector<double> extrapolation_weights(int levels) {
  if (levels < 1 || levels > 6) throw std::invalid_argument("extrapolation over 1 to 6 grids");
  // Solve sum_l w_l = 1 and sum_l w_l 2^(l p) = 0 for p = 1, 1.5, 2, ...
  const auto n = static_cast<std::size_t>(levels);
  std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
  for (std::size_t l = 0; l < n; ++l) a[0][l] = 1.0;
  a[0][n] = 1.0;
  for (std::size_t r = 1; r < n; ++r) {
    const double p = 1.0 + 0.5 * static_cast<double>(r - 1);
    for (std::size_t l = 0; l < n; ++l) a[r][l] = std::pow(2.0, p * static_cast<double>(l));
  }
  // Gaussian elimination with partial pivoting on the small system.
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    std::swap(a[c], a[piv]);
    // Clearing the column above the pivot as well as below it leaves a diagonal system, so no back
    // substitution is needed.
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double q = a[r][c] / a[c][c];
      for (std::size_t k = c; k <= n; ++k) a[r][k] -= q * a[c][k];
    }
  }
  std::vector<double> w(n);
  for (std::size_t l = 0; l < n; ++l) w[l] = a[l][n] / a[l][l];
  return w;
}

}  // namespace ul::tablegen::brownian
