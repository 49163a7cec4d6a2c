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

#include "statistic/interval_fractions_dispatch.hpp"

namespace ul::detail {

/// Positions of i per block whose bound the pruned form checks, and rows
/// per group whose blocks are checked at once (one tile of the widest kernel).
inline constexpr std::int64_t kPruneBlock = 16;
inline constexpr std::int64_t kPruneRows = 16;
/// A group of rows is computed by the exhaustive tiled pass when more than
/// one block in kPruneKeepRatio survives its check: the blocks kept then
/// cost about as much as computing every difference.
inline constexpr std::int64_t kPruneKeepRatio = 8;

/// One instruction set's kernels.
struct FractionKernelSet {
  /// Signal-only form for m in [m_begin, m_end): f[m] = max over i = 0..N-m of FC[i+m+1] - FC[i].
  void (*signal_block)(const double* FC, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double* f);
  /// Background form for one m, over i in [i_begin, i_end) only (0 when empty).
  double (*background_row)(const double* FC, const double* FB, std::int64_t m, double t, std::int64_t i_begin,
                           std::int64_t i_end);
  /// Background form for m in [m_begin, m_end), each over i = 0..N-m.
  void (*background_block)(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin, std::int64_t m_end,
                           double t, double* f);
  /// Signal-only form for non-decreasing FC (FC[0] <= ... <= FC[N+1], no NaN), rows m in
  /// [m_begin, m_end) on the calling thread, skipping blocks of kPruneBlock intervals
  /// by exact bounds (see interval_fractions.cpp). Needs no row before m_begin. T is FC
  /// by residue modulo kPruneBlock, T[r * stride + j] = FC[j kPruneBlock + r] for
  /// j kPruneBlock + r <= N + 1; `list` has room for N / kPruneBlock + 1 indices; the
  /// work done is added to *counts when it is not null.
  void (*pruned_rows)(const double* FC, const double* T, std::int64_t stride, std::int64_t N, std::int64_t m_begin,
                      std::int64_t m_end, std::int64_t group_rows, double* f, std::uint32_t* list, PruneCounts* counts);
  /// The same for the background form at share t (0 <= t <= 1, so that both
  /// t and 1 - t are non-negative), FB non-decreasing too, with TC and TB
  /// the residues of FC and FB.
  void (*pruned_background_rows)(const double* FC, const double* FB, const double* TC, const double* TB,
                                 std::int64_t stride, std::int64_t N, std::int64_t m_begin, std::int64_t m_end,
                                 std::int64_t group_rows, double t, double* f, std::uint32_t* list,
                                 PruneCounts* counts);
};

// The plain double loops (reference; no vector instructions of their own).
extern const FractionKernelSet kPlainFractionKernels;
// SSE2 (every x86-64), AVX2 and AVX-512F builds of the vector kernels.
extern const FractionKernelSet kSse2FractionKernels;
extern const FractionKernelSet kAvx2FractionKernels;
extern const FractionKernelSet kAvx512FractionKernels;

}  // namespace ul::detail
