// AVX2 build of the interval-fraction kernels: __m256d vectors of 4 doubles.
// Compiled with -mavx2 and -ffp-contract=off (see statistic/CMakeLists.txt); only
// called after the processor has been found to support it.
#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "detail/interval_fractions_kernels.hpp"

namespace ul::detail {
namespace {

struct V {
  using vec = __m256d;
  static constexpr std::int64_t W = 4;
  static constexpr int kSignalTile = 12;  // rows per tile: accumulators that fit in the 16 YMM registers
  static constexpr int kBackgroundTile = 6;
  static vec load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, vec v) { _mm256_storeu_pd(p, v); }
  static vec zero() { return _mm256_setzero_pd(); }
  static vec set1(double x) { return _mm256_set1_pd(x); }
  static vec sub(vec a, vec b) { return _mm256_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm256_mul_pd(a, b); }
  static vec add(vec a, vec b) { return _mm256_add_pd(a, b); }
  // x > best ? x : best in each lane: MAX returns its second operand when
  // the first is NaN, when both are zero and when they are equal.
  static vec max(vec x, vec best) { return _mm256_max_pd(x, best); }
  static unsigned greater(vec x, vec y) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_cmp_pd(x, y, _CMP_GT_OQ)));
  }
};

#include "detail/interval_fractions_simd.hpp"

}  // namespace

extern const FractionKernelSet kAvx2FractionKernels = kernel_set<V>();

}  // namespace ul::detail
