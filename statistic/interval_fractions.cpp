// Interval fractions: the plain loops, the choice of a vector kernel at run
// time, the split of the work over threads, and the pruned pass for
// non-decreasing fractions (below), which skips blocks of intervals that
// cannot hold a row's result and gives the bits of the exhaustive one.
//
// Kernels (statistic/detail/interval_fractions_*.cpp): one build per instruction
// set (SSE2, AVX2, AVX-512F), chosen once from the processor's feature flags
// (__builtin_cpu_supports, which also checks that the operating system saves
// the wider registers), so that one binary runs on any x86-64 processor.
// Threads: OpenMP, whose team persists between passes (a pass is one call of
// a routine the search calls once or many times). A pass over rows of m is
// split over m (each f[m] is computed by one kernel call on one thread); a
// single row of the background form can be split over ranges of i, whose
// partial maxima are combined with the rule of the plain loop. As the result
// of that rule does not depend on the order of the comparisons (see
// interval_fractions_kernels.hpp), one thread and many give the same bits.
#include "statistic/interval_fractions.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "base/parallel.hpp"
#include "detail/interval_fractions_kernels.hpp"
#include "statistic/interval_fractions_dispatch.hpp"

namespace ul {

namespace detail {

namespace {

// ---- The plain double loops: the reference every kernel must reproduce. ----

// For each m, the largest FC[i+m+1] - FC[i] over i = 0..N-m, starting from 0.
// The comparison "x > best" is false for a NaN difference and for an equal
// value, so neither ever replaces the running value.
void plain_signal_block(const double* FC, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double* f) {
  for (std::int64_t m = m_begin; m < m_end; ++m) {
    double best = 0.0;
    const double* hi = FC + m + 1;
    for (std::int64_t i = 0; i <= N - m; ++i) {
      const double x = hi[i] - FC[i];
      if (x > best) best = x;
    }
    f[m] = best;
  }
}

// The expected fraction of interval (i, m) when a share t of the expectation
// is the known background: t (FB[i+m+1] - FB[i]) + (1 - t)(FC[i+m+1] - FC[i]).
double plain_background_row(const double* FC, const double* FB, std::int64_t m, double t, std::int64_t i_begin,
                            std::int64_t i_end) {
  double best = 0.0;
  const double s = 1.0 - t;
  for (std::int64_t i = i_begin; i < i_end; ++i) {
    const double x = t * (FB[i + m + 1] - FB[i]) + s * (FC[i + m + 1] - FC[i]);
    if (x > best) best = x;
  }
  return best;
}

void plain_background_block(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin,
                            std::int64_t m_end, double t, double* f) {
  for (std::int64_t m = m_begin; m < m_end; ++m) f[m] = plain_background_row(FC, FB, m, t, 0, N - m + 1);
}

// The plain set has no pruned form: its entry computes every difference of
// the rows asked for (the driver never calls it; it keeps the set complete).
void plain_pruned_rows(const double* FC, const double* /*T*/, std::int64_t /*stride*/, std::int64_t N,
                       std::int64_t m_begin, std::int64_t m_end, std::int64_t /*group_rows*/, double* f,
                       std::uint32_t* /*list*/, PruneCounts* counts) {
  plain_signal_block(FC, N, m_begin, m_end, f);
  if (counts != nullptr) counts->exhaustive_rows += std::max<std::int64_t>(m_end - m_begin, 0);
}

void plain_pruned_background_rows(const double* FC, const double* FB, const double* /*TC*/, const double* /*TB*/,
                                  std::int64_t /*stride*/, std::int64_t N, std::int64_t m_begin, std::int64_t m_end,
                                  std::int64_t /*group_rows*/, double t, double* f, std::uint32_t* /*list*/,
                                  PruneCounts* counts) {
  plain_background_block(FC, FB, N, m_begin, m_end, t, f);
  if (counts != nullptr) counts->exhaustive_rows += std::max<std::int64_t>(m_end - m_begin, 0);
}

// ---- Threads. ----

// Rows of m handed to a thread at a time: a multiple of every kernel's tile.
constexpr std::int64_t kRowsPerTask = 96;
// At most this many ranges of i for one row of the background form.
constexpr int kMaxRowPieces = 256;

// When threads are used (see FractionThreading). Each thread of a pass gets
// at least 64 million differences (about 5 ms of work on one core with the
// widest kernels), so that only passes that clearly gain run on a team: on a
// busy machine a new or descheduled team member can keep the others waiting
// for a scheduler time slice, several milliseconds, and a pass of N = 10,000
// (50 million differences) runs faster on the calling thread alone.
// One row of the background form is not split by default (min_row_piece 0):
// a row of N = 499,999 is about 0.1 ms of work, and a team started for each
// of the rows that fup asks for one by one gained at best a factor 2 with two
// threads on an idle machine and lost up to a factor 2 on a busy one. The
// pass over a range of rows is where threads pay.
// Process-wide, read and set atomically (each threshold on its own).
struct AtomicThreading {
  std::atomic<double> work_per_thread{64.0e6};
  std::atomic<std::int64_t> min_row_piece{0};
};

AtomicThreading& threading_state() {
  static AtomicThreading t;
  return t;
}

FractionThreading threading() {
  const AtomicThreading& t = threading_state();
  return {t.work_per_thread.load(std::memory_order_relaxed), t.min_row_piece.load(std::memory_order_relaxed)};
}

int resolve_threads(int threads) noexcept {
  if (threads > 0) return threads;
  return fraction_default_threads();
}

const FractionKernelSet& kernel_set(FractionKernel k) {
  if (!fraction_kernel_supported(k)) {
    throw std::invalid_argument(std::string("interval fractions: kernel ") + fraction_kernel_name(k) +
                                " is not supported by this processor");
  }
  switch (k) {
    case FractionKernel::Sse2: return kSse2FractionKernels;
    case FractionKernel::Avx2: return kAvx2FractionKernels;
    case FractionKernel::Avx512: return kAvx512FractionKernels;
    case FractionKernel::Plain: break;
  }
  return kPlainFractionKernels;
}

// Rows [m_begin, m_end) of a pass whose rows cost about N - m + 1 each:
// in tasks of kRowsPerTask rows handed out in increasing m, so that the
// long rows go first and the short ones fill the gaps at the end.
// The threads of a pass over rows [m_begin, m_end) that cost about N - m + 1
// each: at most `threads`, and each with at least work_per_thread of it.
int team_size(int threads, std::int64_t N, std::int64_t m_begin, std::int64_t m_end) {
  const double a = static_cast<double>(N - m_begin + 1);
  const double b = static_cast<double>(N - m_end + 2);
  const double work = 0.5 * (a + b) * static_cast<double>(m_end - m_begin);
  const double most = std::floor(work / threading().work_per_thread);
  return static_cast<int>(std::min<double>(resolve_threads(threads), most));
}

template <class Block>
void split_rows(int threads, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, const Block& block) {
  if (m_end <= m_begin) return;
  const int team = team_size(threads, N, m_begin, m_end);
  if (team <= 1) {
    block(m_begin, m_end);
    return;
  }
  const std::int64_t tasks = (m_end - m_begin + kRowsPerTask - 1) / kRowsPerTask;
#pragma omp parallel for schedule(dynamic, 1) num_threads(team)
  for (std::int64_t task = 0; task < tasks; ++task) {
    const std::int64_t m0 = m_begin + task * kRowsPerTask;
    block(m0, std::min(m0 + kRowsPerTask, m_end));
  }
}

}  // namespace

const FractionKernelSet kPlainFractionKernels = {&plain_signal_block, &plain_background_row, &plain_background_block,
                                                 &plain_pruned_rows, &plain_pruned_background_rows};

bool fraction_kernel_supported(FractionKernel k) noexcept {
  switch (k) {
    case FractionKernel::Plain:
    case FractionKernel::Sse2: return true;  // part of x86-64 itself
    case FractionKernel::Avx2: return __builtin_cpu_supports("avx2") != 0;
    case FractionKernel::Avx512: return __builtin_cpu_supports("avx512f") != 0;
  }
  return false;
}

FractionKernel best_fraction_kernel() noexcept {
  static const FractionKernel best = [] {
    if (fraction_kernel_supported(FractionKernel::Avx512)) return FractionKernel::Avx512;
    if (fraction_kernel_supported(FractionKernel::Avx2)) return FractionKernel::Avx2;
    return FractionKernel::Sse2;
  }();
  return best;
}

const char* fraction_kernel_name(FractionKernel k) noexcept {
  switch (k) {
    case FractionKernel::Plain: return "plain";
    case FractionKernel::Sse2: return "sse2";
    case FractionKernel::Avx2: return "avx2";
    case FractionKernel::Avx512: return "avx512";
  }
  return "?";
}

FractionThreading set_fraction_threading(FractionThreading t) noexcept {
  AtomicThreading& s = threading_state();
  return {s.work_per_thread.exchange(t.work_per_thread), s.min_row_piece.exchange(t.min_row_piece)};
}

int fraction_default_threads() noexcept {
#ifdef _OPENMP
  // OMP_NUM_THREADS is the user's explicit count for these loops (as
  // OpenMP's team size, which a program may also set); without it, the
  // project's rule.
  static const bool explicit_count = std::getenv("OMP_NUM_THREADS") != nullptr;
  return explicit_count ? std::max(1, omp_get_max_threads()) : thread_count(0);
#else
  return 1;
#endif
}

void interval_fractions_exhaustive_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f) {
  const FractionKernelSet& ks = kernel_set(k);
  split_rows(threads, N, 0, N + 1, [&](std::int64_t m0, std::int64_t m1) { ks.signal_block(FC, N, m0, m1, f); });
}

// ---- The pruned pass for non-decreasing fractions. ----
//
// For FC[0] <= FC[1] <= ... <= FC[N+1] (no NaN) write D(i, m) for the
// computed difference FC[i+m+1] - FC[i], and T(m) for the plain loop's
// result, the largest of +0 and every D(i, m), i = 0..N-m. Rounding to
// nearest is monotone: for real a <= a' and b >= b', fl(a - b) <=
// fl(a' - b'). Hence:
//  (1) D(i, m) <= D(i', m') whenever i' <= i and i + m + 1 <= i' + m' + 1.
//  (2) T(m-1) <= T(m): every interval of row m-1 lies inside one of row m
//      (i = 0..N-m inside itself extended to the right; i = N-m+1 inside
//      i = N-m), so by (1) each of its differences is at most one of row m.
//  (3) Over a block of positions [b B, b B + B) and every row m <= last,
//      each difference is at most U(b) = FC[b B + B + last] - FC[b B], by
//      (1); over the positions [i0, N - m] of row m, at most FC[N+1] - FC[i0].
// The pass (pruned_rows in the kernels) takes the rows of a chunk in groups
// of consecutive rows first..last. Row `first` starts from L0, the largest
// of the previous row's result (or, at the start of a chunk, of the first
// difference of every block of its own) and of the differences of the two
// seed blocks; a later row m starts from the larger of f[m-1] and its own
// seed blocks. A block b inside every row of the group is kept when
// U(b) > L0; each row then takes, by the rule of the plain loop (x
// replaces the running value only when x > it), the differences of the
// kept blocks, and those of the positions past the last whole block when
// their bound (3) exceeds the running value. Its result r(m) equals T(m):
//  - r(m) <= T(m): r(m) is the largest of some differences of row m and of
//    a start that is one of them, +0, or f[m-1] = T(m-1) <= T(m) by (2)
//    (the rows before being exact, by induction).
//  - r(m) >= every D(i, m): a difference not computed lies in a block not
//    kept, so D(i, m) <= U(b) <= L0 by (3), and L0 <= r(first) = T(first)
//    <= T(m-1) <= r(m) by (2); or past the whole blocks, below a running
//    value that is at most r(m).
// Both are +0 or positive (every start is +0 or positive, and a -0 never
// replaces a +0), so equal values are equal bits. A group that keeps too
// many blocks is computed instead by the exhaustive tiled kernel, exactly.
// The background form, x = t (FB[hi] - FB[lo]) + (1 - t)(FC[hi] - FC[lo])
// with FB non-decreasing too and 0 <= t <= 1, is monotone in the same way
// (a product by a non-negative number and a sum both round monotonically),
// so (1) to (3) and all that follows hold for it word for word; a share
// outside [0, 1] (or NaN) takes the exhaustive pass.
//
// Work. Blocks of B = 16 positions; a row's result is mostly within one
// event of the previous row's winner (the seed), so most blocks' bounds lie
// below it: on uniform random fractions at N = 10^5, 1 % of the blocks
// are kept by the groups' checks. Where the fractions are evenly spaced,
// every bound exceeds every difference and nothing can be skipped: a probe
// of two rows (worth_pruning) sends such input to the exhaustive pass
// before any work, and a group whose check keeps more than one block in
// kPruneKeepRatio is computed by the exhaustive tiled kernel, so that input
// where skipping does not pay costs about the exhaustive pass.

namespace {

// Below this N the whole pass takes microseconds and the exhaustive kernel
// wins over the set-up of the pruned one.
constexpr std::int64_t kPrunedFromN = 2048;
// Fewest rows of a range of the background form that the pruned pass takes.
constexpr std::int64_t kPrunedFromRows = 1024;
// Rows per task when the pruned pass is split over threads.
constexpr std::int64_t kPrunedTaskRows = 256;

// Work of the pruned pass in differences of the exhaustive one (each
// thread of a pass gets at least work_per_thread of them, as there): about
// N (2960 + 0.0079 N) on uniform fractions, measured single-threaded at
// N = 10^5 (11.5 ms, 3750 per row) and 499,999 (105 ms, 6900 per row).
double pruned_work(std::int64_t N) {
  const double n = static_cast<double>(N + 1);
  return n * (2960.0 + 0.0079 * n);
}

// Rows per group whose blocks are checked at once. A group's check uses
// the bound at its last row against the first row's result, which loosens
// it by about one event per row; with short rows (small N) the spread of
// the differences is small and a tight check pays, with long rows the cost
// of the check itself dominates. Measured on uniform fractions.
std::int64_t group_rows(std::int64_t N) {
  if (N < 8000) return 2;
  if (N < 30000) return 4;
  if (N < 300000) return 8;
  return kPruneRows;
}

// Whether skipping can pay on these (non-decreasing) fractions, decided
// from two rows (m = N/4 and N/2 for a whole pass) before any work: a lower bound of the row
// from the first difference of every block and every difference of the two
// blocks around the largest of those, and the share of blocks whose bound
// over a group of rows exceeds it. Where more than a quarter of them are
// kept (evenly spaced fractions keep all of them) the exhaustive pass runs
// as it is, on the threads it takes; below that, each group of rows still
// falls back to it on its own check. About N/8 reads.
template <class Diff>
bool worth_pruning(std::int64_t N, std::initializer_list<std::int64_t> rows, const Diff& x) {
  constexpr std::int64_t B = kPruneBlock;
  for (const std::int64_t m : rows) {
    const std::int64_t last = m + group_rows(N) - 1;
    const std::int64_t full = (N - last + 1) / B;
    if (full < 64) continue;
    double lb = 0.0;
    std::int64_t at = 0;
    for (std::int64_t b = 0; b < full; ++b) {
      const double v = x(b * B, b * B + m + 1);
      if (v > lb) {
        lb = v;
        at = b;
      }
    }
    for (std::int64_t i = std::max<std::int64_t>(at - 1, 0) * B; i < std::min(at + 1, full) * B; ++i) {
      lb = std::max(lb, x(i, i + m + 1));
    }
    std::int64_t kept = 0;
    for (std::int64_t b = 0; b < full; ++b) kept += x(b * B, (b + 1) * B + last) > lb ? 1 : 0;
    if (kept * 4 > full) return false;
  }
  return true;
}

bool non_decreasing(const double* FC, std::int64_t N) {
  bool sorted = true;
  for (std::int64_t i = 0; i <= N; ++i) sorted &= FC[i] <= FC[i + 1];  // false for a NaN
  return sorted;
}

FractionScratch& own_scratch() {
  thread_local FractionScratch s;
  return s;
}

}  // namespace

namespace {

// FC[0..N+1] by residue modulo kPruneBlock into T (stride as the kernels take it).
void fill_residues(const double* FC, std::int64_t N, std::int64_t stride, double* T) {
  constexpr std::int64_t B = kPruneBlock;
  for (std::int64_t j = 0; j <= N + 1; ++j) T[(j % B) * stride + j / B] = FC[j];
}

// A pruned pass over rows [m_begin, m_end) of `work` differences (in those
// of the exhaustive pass): on this thread, or in tasks of kPrunedTaskRows
// rows, each starting from its own lower bound, on a team sized by the rule
// of the exhaustive pass. rows(m0, m1, list, counts) runs the kernel.
template <class Rows>
void run_pruned(int threads, double work, std::int64_t N, std::int64_t m_begin, std::int64_t m_end,
                FractionScratch& scratch, PruneCounts* counts, const Rows& rows) {
  const auto list_size = static_cast<std::size_t>(N / kPruneBlock + 1);
  const double most = std::floor(work / threading().work_per_thread);
  const int team = static_cast<int>(std::min<double>(resolve_threads(threads), most));
  if (team <= 1) {
    if (scratch.lists.size() < list_size) scratch.lists.resize(list_size);
    rows(m_begin, m_end, scratch.lists.data(), counts);
    return;
  }
  if (scratch.lists.size() < list_size * static_cast<std::size_t>(team)) {
    scratch.lists.resize(list_size * static_cast<std::size_t>(team));
  }
  std::uint32_t* lists = scratch.lists.data();
  const std::int64_t tasks = (m_end - m_begin + kPrunedTaskRows - 1) / kPrunedTaskRows;
  PruneCounts total;
#pragma omp parallel num_threads(team)
  {
    PruneCounts mine;
#ifdef _OPENMP
    std::uint32_t* list = lists + list_size * static_cast<std::size_t>(omp_get_thread_num());
#else
    std::uint32_t* list = lists;
#endif
#pragma omp for schedule(dynamic, 1)
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t m0 = m_begin + task * kPrunedTaskRows;
      rows(m0, std::min(m0 + kPrunedTaskRows, m_end), list, counts != nullptr ? &mine : nullptr);
    }
    if (counts != nullptr) {
#pragma omp critical(ul_prune_counts)
      total += mine;
    }
  }
  if (counts != nullptr) *counts += total;
}

}  // namespace

bool interval_fractions_pruned_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f,
                                     FractionScratch& scratch, bool sorted, PruneCounts* counts) {
  const FractionKernelSet& ks = kernel_set(k);
  if (N < 0) return false;
  if (k == FractionKernel::Plain || N < kPrunedFromN || !(sorted || non_decreasing(FC, N)) ||
      !worth_pruning(N, {N / 4, N / 2}, [FC](std::int64_t lo, std::int64_t hi) { return FC[hi] - FC[lo]; })) {
    interval_fractions_exhaustive_using(k, threads, FC, N, f);
    if (counts != nullptr) counts->exhaustive_rows += N + 1;
    return false;
  }
  const std::int64_t stride = (N + 1) / kPruneBlock + 2;
  const auto size = static_cast<std::size_t>(kPruneBlock * stride);
  if (scratch.residues.size() < size) scratch.residues.resize(size);
  double* T = scratch.residues.data();
  fill_residues(FC, N, stride, T);
  const std::int64_t R = group_rows(N);
  run_pruned(threads, pruned_work(N), N, 0, N + 1, scratch, counts,
             [&](std::int64_t m0, std::int64_t m1, std::uint32_t* list, PruneCounts* c) {
               ks.pruned_rows(FC, T, stride, N, m0, m1, R, f, list, c);
             });
  return true;
}

bool interval_fractions_background_pruned_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                                std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double t,
                                                double* f, FractionScratch& scratch, PruneCounts* counts) {
  const FractionKernelSet& ks = kernel_set(k);
  m_begin = std::max<std::int64_t>(m_begin, 0);
  m_end = std::min(m_end, N + 1);
  if (m_end <= m_begin) return false;
  const double s = 1.0 - t;
  const auto x = [=](std::int64_t lo, std::int64_t hi) { return t * (FB[hi] - FB[lo]) + s * (FC[hi] - FC[lo]); };
  // Both shares non-negative (a NaN share fails too) and both fractions in
  // order: the bounds hold. Otherwise, or where the probe says skipping
  // does not pay, the exhaustive pass.
  // Fewer rows than kPrunedFromRows: the set-up (reading both fractions a
  // few times) would cost a tenth of the exhaustive pass or more.
  if (k == FractionKernel::Plain || N < kPrunedFromN || m_end - m_begin < kPrunedFromRows || !(t >= 0.0 && t <= 1.0) ||
      !non_decreasing(FC, N) || !non_decreasing(FB, N) ||
      !worth_pruning(N, {m_begin + (m_end - m_begin) / 4, m_begin + (m_end - m_begin) / 2}, x)) {
    split_rows(threads, N, m_begin, m_end,
               [&](std::int64_t m0, std::int64_t m1) { ks.background_block(FC, FB, N, m0, m1, t, f); });
    if (counts != nullptr) counts->exhaustive_rows += m_end - m_begin;
    return false;
  }
  const std::int64_t stride = (N + 1) / kPruneBlock + 2;
  const auto size = static_cast<std::size_t>(kPruneBlock * stride);
  if (scratch.residues.size() < 2 * size) scratch.residues.resize(2 * size);
  double* TC = scratch.residues.data();
  double* TB = TC + size;
  fill_residues(FC, N, stride, TC);
  fill_residues(FB, N, stride, TB);
  const std::int64_t R = group_rows(N);
  // Each difference of the form costs about two of the signal form.
  const double work = 2.0 * pruned_work(N) * static_cast<double>(m_end - m_begin) / static_cast<double>(N + 1);
  run_pruned(threads, work, N, m_begin, m_end, scratch, counts,
             [&](std::int64_t m0, std::int64_t m1, std::uint32_t* list, PruneCounts* c) {
               ks.pruned_background_rows(FC, FB, TC, TB, stride, N, m0, m1, R, t, f, list, c);
             });
  return true;
}

void interval_fractions_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f) {
  (void)interval_fractions_pruned_using(k, threads, FC, N, f, own_scratch(), false, nullptr);
}

double interval_fraction_background_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                          std::int64_t N, std::int64_t m, double t) {
  const FractionKernelSet& ks = kernel_set(k);
  const std::int64_t n = N - m + 1;  // intervals i = 0..N-m
  if (n <= 0) return 0.0;
  const std::int64_t piece = threading().min_row_piece;
  const std::int64_t pieces =
      piece <= 0 ? 1 : std::min<std::int64_t>({resolve_threads(threads), n / piece, kMaxRowPieces});
  // A short row: one kernel call on this thread.
  if (pieces <= 1) return ks.background_row(FC, FB, m, t, 0, n);
  // A long row: contiguous ranges of i, one per thread, combined in order.
  double partial[kMaxRowPieces];
#pragma omp parallel for schedule(static, 1) num_threads(static_cast <int>(pieces))
  for (std::int64_t p = 0; p < pieces; ++p) {
    partial[p] = ks.background_row(FC, FB, m, t, n * p / pieces, n * (p + 1) / pieces);
  }
  double best = 0.0;
  for (std::int64_t p = 0; p < pieces; ++p) {
    if (partial[p] > best) best = partial[p];
  }
  return best;
}

void interval_fractions_background_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                         std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double t,
                                         double* f) {
  (void)interval_fractions_background_pruned_using(k, threads, FC, FB, N, m_begin, m_end, t, f, own_scratch(), nullptr);
}

void interval_fractions_background_exhaustive_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                                    std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double t,
                                                    double* f) {
  const FractionKernelSet& ks = kernel_set(k);
  m_begin = std::max<std::int64_t>(m_begin, 0);
  m_end = std::min(m_end, N + 1);
  split_rows(threads, N, m_begin, m_end,
             [&](std::int64_t m0, std::int64_t m1) { ks.background_block(FC, FB, N, m0, m1, t, f); });
}

}  // namespace detail

void interval_fractions(const double* FC, std::int64_t N, double* f) {
  detail::interval_fractions_using(detail::best_fraction_kernel(), 0, FC, N, f);
}

double interval_fraction_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m, double t) {
  return detail::interval_fraction_background_using(detail::best_fraction_kernel(), 0, FC, FB, N, m, t);
}

void interval_fractions_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin,
                                   std::int64_t m_end, double t, double* f) {
  detail::interval_fractions_background_using(detail::best_fraction_kernel(), 0, FC, FB, N, m_begin, m_end, t, f);
}

}  // namespace ul
