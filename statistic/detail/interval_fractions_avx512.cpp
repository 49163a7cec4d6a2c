// AVX-512F build of the interval-fraction kernels: __m512d vectors of 8 doubles.
// Compiled with -mavx512f and -ffp-contract=off (see statistic/CMakeLists.txt); only
// called after the processor has been found to support it.
#include <algorithm>
#include <cstdint>

#include <immintrin.h>

#include "detail/interval_fractions_kernels.hpp"

namespace ul::detail {
namespace {

struct V {
  using vec = __m512d;
  static constexpr std::int64_t W = 8;
  static constexpr int kSignalTile = 16;  // rows per tile: accumulators that fit in the 32 ZMM registers
  static constexpr int kBackgroundTile = 16;
  static vec load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, vec v) { _mm512_storeu_pd(p, v); }
  static vec zero() { return _mm512_setzero_pd(); }
  static vec set1(double x) { return _mm512_set1_pd(x); }
  static vec sub(vec a, vec b) { return _mm512_sub_pd(a, b); }
  static vec mul(vec a, vec b) { return _mm512_mul_pd(a, b); }
  static vec add(vec a, vec b) { return _mm512_add_pd(a, b); }
  // x > best ? x : best in each lane: MAX returns its second operand when
  // the first is NaN, when both are zero and when they are equal. (The
  // masked form with every lane selected is the same instruction; it spares
  // GCC 12's _mm512_max_pd and its uninitialised pass-through operand.)
  static vec max(vec x, vec best) { return _mm512_mask_max_pd(best, static_cast<__mmask8>(0xFF), x, best); }
  static unsigned greater(vec x, vec y) { return static_cast<unsigned>(_mm512_cmp_pd_mask(x, y, _CMP_GT_OQ)); }
};

#include "detail/interval_fractions_simd.hpp"

}  // namespace

extern const FractionKernelSet kAvx512FractionKernels = kernel_set<V>();

}  // namespace ul::detail
