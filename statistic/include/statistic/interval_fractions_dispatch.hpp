// Choice of kernel and thread count for the interval fractions.
//
// ul::interval_fractions and ul::interval_fraction_background use the widest
// kernel the processor supports and the threads OpenMP offers; these entry
// points name the kernel and the thread count explicitly, for tests that
// compare kernels bit for bit and for benchmarks. Every kernel and every
// thread count gives the same bits.
#pragma once

#include <cstdint>
#include <vector>

namespace ul::detail {

enum class FractionKernel : std::uint8_t {
  Plain,   // the plain double loop, the reference
  Sse2,    // 2 doubles per vector, every x86-64 processor
  Avx2,    // 4 doubles per vector
  Avx512,  // 8 doubles per vector (AVX-512F)
};

/// True when this processor (and its operating system) can run `k`.
bool fraction_kernel_supported(FractionKernel k) noexcept;
/// The widest supported kernel, found once with the processor's feature flags.
FractionKernel best_fraction_kernel() noexcept;
/// "plain", "sse2", "avx2" or "avx512".
const char* fraction_kernel_name(FractionKernel k) noexcept;

/// Threads used when a call asks for 0: OMP_NUM_THREADS when it is set,
/// otherwise the project's rule (base/parallel.hpp: the CPUs the process may
/// run on, within a Slurm job no more than SLURM_CPUS_PER_TASK).
int fraction_default_threads() noexcept;

/// When a pass is worth splitting over threads.
struct FractionThreading {
  double work_per_thread;      // differences each thread must get at least
  std::int64_t min_row_piece;  // shortest range of i when one row is split; 0: rows are not split
};
/// Sets the thresholds (tests use small ones to reach the threaded paths
/// with small inputs) and returns the previous ones. Process-wide: each
/// threshold is read and written atomically, so a change from one thread
/// never tears a value another reads; the defaults suit real runs.
FractionThreading set_fraction_threading(FractionThreading t) noexcept;

/// The work of a pruned pass, for the benchmarks and tests: blocks checked
/// per group, blocks kept by those checks, blocks whose differences were
/// computed (seeds not counted), and rows left to the exhaustive pass.
struct PruneCounts {
  std::int64_t checked_blocks = 0;
  std::int64_t kept_blocks = 0;
  std::int64_t computed_blocks = 0;
  std::int64_t exhaustive_rows = 0;
  PruneCounts& operator+=(const PruneCounts& o) noexcept {
    checked_blocks += o.checked_blocks;
    kept_blocks += o.kept_blocks;
    computed_blocks += o.computed_blocks;
    exhaustive_rows += o.exhaustive_rows;
    return *this;
  }
};

/// The signal-only form, f[m] for m = 0..N, with kernel `k` on at most
/// `threads` threads (0: the default; 1: the calling thread only): the
/// pruned pass where it applies (non-decreasing fractions, N of a few
/// hundred or more, a vector kernel), else the exhaustive one; the bits are
/// the same. Throws std::invalid_argument when `k` is not supported here.
void interval_fractions_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f);

/// The exhaustive pass: every difference, tiled, split over rows of m.
void interval_fractions_exhaustive_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f);

/// Scratch space of the pruned pass (the fractions by residue, about N
/// doubles, and a list of blocks per thread), kept by its owner between
/// passes so that a pass of a size seen before allocates nothing.
struct FractionScratch {
  std::vector<double> residues;
  std::vector<std::uint32_t> lists;
};

/// The signal-only form by the pruned pass, which skips blocks of
/// intervals whose exact bounds lie at or below the running result (the
/// bits of the exhaustive pass), for fractions that never decrease; other
/// input (a decrease, a NaN), the plain kernel and N below a few hundred
/// take the exhaustive pass. `sorted`: the caller knows FC[0] <= ... <=
/// FC[N+1] (no NaN), and the check is left out. The work done is added to
/// *counts when it is not null. Returns true when the pruned pass ran.
bool interval_fractions_pruned_using(FractionKernel k, int threads, const double* FC, std::int64_t N, double* f,
                                     FractionScratch& scratch, bool sorted = false, PruneCounts* counts = nullptr);

/// The background form for one m (as ul::interval_fraction_background).
/// Split over the threads by ranges of i only when FractionThreading asks
/// for it (not by default).
double interval_fraction_background_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                          std::int64_t N, std::int64_t m, double t);

/// The background form for every m in [m_begin, m_end) at one t, into f[m]:
/// the same values as interval_fraction_background for each m, by the
/// pruned pass where it applies (both fractions non-decreasing, 0 <= t <= 1,
/// N of a few thousand, a vector kernel, a probe that finds skipping worth
/// it), else by the exhaustive pass, in tiles of rows split over the threads
/// by ranges of m; the bits are the same.
void interval_fractions_background_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                         std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double t, double* f);

/// The background form over a range of m by the exhaustive pass only.
void interval_fractions_background_exhaustive_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                                    std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double t,
                                                    double* f);

/// The background form over a range of m by the pruned pass (see
/// interval_fractions_pruned_using), falling back to the exhaustive pass
/// where it does not apply; returns true when the pruned pass ran.
bool interval_fractions_background_pruned_using(FractionKernel k, int threads, const double* FC, const double* FB,
                                                std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double t,
                                                double* f, FractionScratch& scratch, PruneCounts* counts = nullptr);

}  // namespace ul::detail
