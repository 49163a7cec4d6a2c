// SSE2 build of the interval-fraction kernels: __m128d vectors of 2 doubles.
// Compiled with -msse2 (the x86-64 baseline) and -ffp-contract=off (see statistic/CMakeLists.txt); only
// called after the processor has been found to support it.
#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "detail/interval_fractions_kernels.hpp"

namespace ul::detail {
namespace {

struct V {
  using vec = __m128d;
  static constexpr std::int64_t W = 2;
  static constexpr int kSignalTile = 12;  // rows per tile: accumulators that fit in the 16 XMM registers
  static constexpr int kBackgroundTile = 4;
  static vec load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, vec v) { _mm_storeu_pd(p, v); }
  static vec zero() { return _mm_setzero_pd(); }
  static vec set1(double x) { return _mm_set1_pd(x); }
  static vec sub(vec a, vec b) { return _mm_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm_mul_pd(a, b); }
  static vec add(vec a, vec b) { return _mm_add_pd(a, b); }
  // x > best ? x : best in each lane: MAX returns its second operand when
  // the first is NaN, when both are zero and when they are equal.
  static vec max(vec x, vec best) { return _mm_max_pd(x, best); }
  static unsigned greater(vec x, vec y) { return static_cast<unsigned>(_mm_movemask_pd(_mm_cmpgt_pd(x, y))); }
};

#include "detail/interval_fractions_simd.hpp"

}  // namespace

extern const FractionKernelSet kSse2FractionKernels = kernel_set<V>();

}  // namespace ul::detail
