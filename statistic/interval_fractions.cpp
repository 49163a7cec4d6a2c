// Interval fractions: the plain loops, the choice of a vector kernel at run
// time, and the split of the work over threads.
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
#include <stdexcept>
#include <string>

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

// The sorted form without vectors: the same bounds, range by range.
void plain_sorted_rows(const double* FC, const double* /*T*/, std::int64_t /*stride*/, std::int64_t N,
                       std::int64_t m_begin, double* f) {
  for (std::int64_t m = m_begin; m <= N; ++m) {
    double best = f[m - 1];
    const std::int64_t n = N - m + 1;
    for (std::int64_t b = 0; b < n; b += kSortedRange) {
      const std::int64_t e = std::min(b + kSortedRange, n);
      if (!(FC[e + m] - FC[b] > best)) continue;
      for (std::int64_t i = b; i < e; ++i) {
        const double x = FC[i + m + 1] - FC[i];
        if (x > best) best = x;
      }
    }
    f[m] = best;
  }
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
template <class Block>
void split_rows(int threads, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, const Block& block) {
  if (m_end <= m_begin) return;
  const double a = static_cast<double>(N - m_begin + 1);
  const double b = static_cast<double>(N - m_end + 2);
  const double work = 0.5 * (a + b) * static_cast<double>(m_end - m_begin);
  const double most = std::floor(work / threading().work_per_thread);
  const int team = static_cast<int>(std::min<double>(resolve_threads(threads), most));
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

const FractionKernelSet kPlainFractionKernels = {&plain_signal_block, &plain_background_row,
                                                  &plain_background_block, &plain_sorted_rows};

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

void interval_fractions_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f) {
  const FractionKernelSet& ks = kernel_set(k);
  split_rows(threads, N, 0, N + 1, [&](std::int64_t m0, std::int64_t m1) { ks.signal_block(FC, N, m0, m1, f); });
}

// Sorted fractions: for FC[0] <= FC[1] <= ... <= FC[N+1] two bounds hold
// in floating point, because rounding to nearest is monotone:
//  - f[m] >= f[m-1]: every difference of row m-1 is at most one of row m
//    (FC[i+m+1] >= FC[i+m]), so f[m-1] is a lower bound of f[m];
//  - over a range [b, e) of i, every difference is at most
//    FC[e-1+m+1] - FC[b], the difference over the whole range.
// Row m starts from f[m-1] and computes the differences only in ranges of i
// whose bound exceeds the running maximum; every range skipped holds no
// difference above the result, so the result is that of the full pass, bit
// for bit. For long rows a window of m events is seldom longer than the
// record by the events that 16 more positions add, and most ranges are
// skipped: for N = 20000 about 16 of the 1250 ranges of a row are computed.
// The short rows (m below kSortedTiledRows), where little is skipped, keep
// the tiled kernel, and so does all of a small N.
constexpr std::int64_t kSortedTiledRows = 256;

void interval_fractions_sorted_using(FractionKernel k, const double* FC, std::int64_t N, double* f,
                                     std::vector<double>& work) {
  const FractionKernelSet& ks = kernel_set(k);
  if (N < 0) return;
  const std::int64_t tiled = std::min(N + 1, kSortedTiledRows);
  // Not non-decreasing (or NaN): the bounds do not hold; the full pass.
  bool sorted = true;
  for (std::int64_t i = 0; i <= N && sorted; ++i) sorted = FC[i] <= FC[i + 1];
  if (!sorted || tiled == N + 1) {
    ks.signal_block(FC, N, 0, N + 1, f);
    return;
  }
  ks.signal_block(FC, N, 0, tiled, f);
  const std::int64_t B = kSortedRange;
  const std::int64_t stride = (N + 1) / B + 2;
  work.assign(static_cast<std::size_t>(B * stride), 0.0);
  for (std::int64_t j = 0; j <= N + 1; ++j) work[static_cast<std::size_t>((j % B) * stride + j / B)] = FC[j];
  ks.sorted_rows(FC, work.data(), stride, N, tiled, f);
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
#pragma omp parallel for schedule(static, 1) num_threads(static_cast<int>(pieces))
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

double interval_fraction_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m,
                                    double t) {
  return detail::interval_fraction_background_using(detail::best_fraction_kernel(), 0, FC, FB, N, m, t);
}

void interval_fractions_background(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin,
                                   std::int64_t m_end, double t, double* f) {
  detail::interval_fractions_background_using(detail::best_fraction_kernel(), 0, FC, FB, N, m_begin, m_end, t, f);
}

}  // namespace ul
