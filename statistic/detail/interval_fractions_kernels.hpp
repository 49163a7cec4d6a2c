// Entry points of the vector kernels of the interval fractions, one set per
// instruction set. Each set lives in its own translation unit compiled for
// that instruction set; statistic/interval_fractions.cpp chooses one at run
// time and spreads the work over threads.
//
// Every entry point computes maxima with the rule of the plain loop,
// "if (x > best) best = x" starting from +0: a NaN difference and a value
// equal to the running one never replace it. The result of that rule is the
// largest non-NaN difference, or +0 when none is positive (a -0 can never
// replace the starting +0), whatever the order of the comparisons; so the
// kernels may split and reorder the maxima freely and still give the bits of
// the plain loop. Each difference itself is computed with the same IEEE
// operations in the same order as the plain loop (no contraction into FMA).
#pragma once

#include <cstdint>

namespace ul::detail {

/// One instruction set's kernels.
struct FractionKernelSet {
  /// Signal-only form for m in [m_begin, m_end): f[m] = max over i = 0..N-m of FC[i+m+1] - FC[i].
  void (*signal_block)(const double* FC, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double* f);
  /// Background form for one m, over i in [i_begin, i_end) only (0 when empty).
  double (*background_row)(const double* FC, const double* FB, std::int64_t m, double t, std::int64_t i_begin,
                           std::int64_t i_end);
  /// Background form for m in [m_begin, m_end), each over i = 0..N-m.
  void (*background_block)(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin,
                           std::int64_t m_end, double t, double* f);
  /// Signal-only form for non-decreasing FC, rows m in [m_begin, N] (m_begin >= 1,
  /// f[m_begin - 1] already computed): each row starts from f[m-1] and computes the
  /// differences only in the ranges of kSortedRange positions whose bound
  /// FC[e + m] - FC[b] exceeds the running maximum. T is FC by residue modulo
  /// kSortedRange: T[r * stride + j] = FC[j kSortedRange + r] for j kSortedRange + r <= N + 1.
  void (*sorted_rows)(const double* FC, const double* T, std::int64_t stride, std::int64_t N, std::int64_t m_begin,
                      double* f);
};

/// Positions of i per range whose bound the sorted form checks.
inline constexpr std::int64_t kSortedRange = 16;

// The plain double loops (reference; no vector instructions of their own).
extern const FractionKernelSet kPlainFractionKernels;
// SSE2 (every x86-64), AVX2 and AVX-512F builds of the vector kernels.
extern const FractionKernelSet kSse2FractionKernels;
extern const FractionKernelSet kAvx2FractionKernels;
extern const FractionKernelSet kAvx512FractionKernels;

}  // namespace ul::detail
