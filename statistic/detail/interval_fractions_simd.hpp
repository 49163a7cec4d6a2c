// Body of the vector kernels of the interval fractions, written once over a
// small set of vector operations V and compiled once per instruction set.
//
// Each instruction-set file includes this header inside an anonymous
// namespace, after <cstdint> and <immintrin.h> and after defining V:
//   vec, W (doubles per vector), kSignalTile and kBackgroundTile (rows of m
//   per tile), load (unaligned), store, zero, set1, sub, mul, add,
//   max(x, best), which must be x > best ? x : best lane by lane (MAXPD), and
//   greater(x, y), the lanes with x > y as bits (bit l for lane l).
// Everything here then has internal linkage, so no function compiled for a
// wider instruction set can be picked up by code that runs on a narrower one.
//
// Why the order of the maxima does not matter: starting from +0 and taking
// x only when x > best, the result is the largest non-NaN x, or +0. Each
// lane starts at +0 and never holds NaN or -0, so lanes, tiles and threads
// can be combined in any order with the same rule and give the bits of the
// plain loop.

// The lanes of v folded with the rule of the plain loop.
template <class V>
inline double fold(typename V::vec v) {
  alignas(64) double lanes[V::W];
  V::store(lanes, v);
  double best = 0.0;
  for (std::int64_t l = 0; l < V::W; ++l) {
    if (lanes[l] > best) best = lanes[l];
  }
  return best;
}

// max over i in [0, n) of hi[i] - lo[i], from 0: four independent
// accumulators so that the loop runs at the rate of its loads, not at the
// latency of MAXPD.
template <class V>
double signal_row(const double* hi, const double* lo, std::int64_t n) {
  using vec = typename V::vec;
  constexpr std::int64_t W = V::W;
  vec a0 = V::zero();
  vec a1 = a0;
  vec a2 = a0;
  vec a3 = a0;
  std::int64_t i = 0;
  for (; i + 4 * W <= n; i += 4 * W) {
    a0 = V::max(V::sub(V::load(hi + i), V::load(lo + i)), a0);
    a1 = V::max(V::sub(V::load(hi + i + W), V::load(lo + i + W)), a1);
    a2 = V::max(V::sub(V::load(hi + i + 2 * W), V::load(lo + i + 2 * W)), a2);
    a3 = V::max(V::sub(V::load(hi + i + 3 * W), V::load(lo + i + 3 * W)), a3);
  }
  for (; i + W <= n; i += W) a0 = V::max(V::sub(V::load(hi + i), V::load(lo + i)), a0);
  a0 = V::max(a1, a0);
  a2 = V::max(a3, a2);
  double best = fold<V>(V::max(a2, a0));
  for (; i < n; ++i) {
    const double x = hi[i] - lo[i];
    if (x > best) best = x;
  }
  return best;
}

// Signal form for the M rows m0 .. m0+M-1 at once. Row m0+k has the
// intervals i = 0 .. N-m0-k; the first N-m0-M+2 of them are common to all M
// rows. Over that common run each vector of lower ends FC[i..] is loaded once
// and serves all M rows, whose running maxima stay in registers; so the
// loop needs about one load per vector of differences and reads FC from
// memory twice per tile instead of twice per row.
template <class V, int M>
void signal_tile(const double* FC, std::int64_t N, std::int64_t m0, double* f) {
  using vec = typename V::vec;
  constexpr std::int64_t W = V::W;
  const std::int64_t n_common = N - m0 - M + 2;
  const double* hi = FC + m0 + 1;
  vec acc[M];
#pragma GCC unroll 64
  for (int k = 0; k < M; ++k) acc[k] = V::zero();
  std::int64_t i = 0;
  for (; i + W <= n_common; i += W) {
    const vec lo = V::load(FC + i);
#pragma GCC unroll 64
    for (int k = 0; k < M; ++k) acc[k] = V::max(V::sub(V::load(hi + k + i), lo), acc[k]);
  }
  for (int k = 0; k < M; ++k) {
    double best = fold<V>(acc[k]);
    const std::int64_t n = N - m0 - k + 1;  // intervals of row m0 + k
    for (std::int64_t j = i; j < n; ++j) {
      const double x = hi[k + j] - FC[j];
      if (x > best) best = x;
    }
    f[m0 + k] = best;
  }
}

template <class V>
void signal_block(const double* FC, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, double* f) {
  constexpr int M = V::kSignalTile;
  std::int64_t m = m_begin;
  // Tiles while their common run is long enough to pay; the last, short
  // rows (and a remainder of fewer than M rows) one by one.
  for (; m + M <= m_end && N - m - M + 2 >= 4 * V::W; m += M) signal_tile<V, M>(FC, N, m, f);
  for (; m < m_end; ++m) f[m] = signal_row<V>(FC + m + 1, FC, N - m + 1);
}

// One difference of the background form, in the operation order of the
// plain loop: t (FB[hi] - FB[lo]) + s (FC[hi] - FC[lo]), s = 1 - t.
template <class V>
inline typename V::vec mixed(typename V::vec T, typename V::vec S, const double* hb, const double* lb,
                             const double* hc, const double* lc) {
  return V::add(V::mul(T, V::sub(V::load(hb), V::load(lb))), V::mul(S, V::sub(V::load(hc), V::load(lc))));
}

template <class V>
double background_row(const double* FC, const double* FB, std::int64_t m, double t, std::int64_t i_begin,
                      std::int64_t i_end) {
  using vec = typename V::vec;
  constexpr std::int64_t W = V::W;
  const double s = 1.0 - t;
  const vec T = V::set1(t);
  const vec S = V::set1(s);
  const double* hc = FC + m + 1;
  const double* hb = FB + m + 1;
  vec a0 = V::zero();
  vec a1 = a0;
  std::int64_t i = i_begin;
  for (; i + 2 * W <= i_end; i += 2 * W) {
    a0 = V::max(mixed<V>(T, S, hb + i, FB + i, hc + i, FC + i), a0);
    a1 = V::max(mixed<V>(T, S, hb + i + W, FB + i + W, hc + i + W, FC + i + W), a1);
  }
  for (; i + W <= i_end; i += W) a0 = V::max(mixed<V>(T, S, hb + i, FB + i, hc + i, FC + i), a0);
  double best = fold<V>(V::max(a1, a0));
  for (; i < i_end; ++i) {
    const double x = t * (hb[i] - FB[i]) + s * (hc[i] - FC[i]);
    if (x > best) best = x;
  }
  return best;
}

// Background form for M rows at once, tiled as signal_tile: the lower ends
// FB[i..] and FC[i..] are loaded once per vector and serve all M rows.
template <class V, int M>
void background_tile(const double* FC, const double* FB, std::int64_t N, std::int64_t m0, double t, double* f) {
  using vec = typename V::vec;
  constexpr std::int64_t W = V::W;
  const double s = 1.0 - t;
  const vec T = V::set1(t);
  const vec S = V::set1(s);
  const std::int64_t n_common = N - m0 - M + 2;
  const double* hc = FC + m0 + 1;
  const double* hb = FB + m0 + 1;
  vec acc[M];
#pragma GCC unroll 64
  for (int k = 0; k < M; ++k) acc[k] = V::zero();
  std::int64_t i = 0;
  for (; i + W <= n_common; i += W) {
    const vec lb = V::load(FB + i);
    const vec lc = V::load(FC + i);
#pragma GCC unroll 64
    for (int k = 0; k < M; ++k) {
      const vec x = V::add(V::mul(T, V::sub(V::load(hb + k + i), lb)), V::mul(S, V::sub(V::load(hc + k + i), lc)));
      acc[k] = V::max(x, acc[k]);
    }
  }
  for (int k = 0; k < M; ++k) {
    double best = fold<V>(acc[k]);
    const std::int64_t n = N - m0 - k + 1;
    for (std::int64_t j = i; j < n; ++j) {
      const double x = t * (hb[k + j] - FB[j]) + s * (hc[k + j] - FC[j]);
      if (x > best) best = x;
    }
    f[m0 + k] = best;
  }
}

template <class V>
void background_block(const double* FC, const double* FB, std::int64_t N, std::int64_t m_begin, std::int64_t m_end,
                      double t, double* f) {
  constexpr int M = V::kBackgroundTile;
  std::int64_t m = m_begin;
  for (; m + M <= m_end && N - m - M + 2 >= 4 * V::W; m += M) background_tile<V, M>(FC, FB, N, m, t, f);
  for (; m < m_end; ++m) f[m] = background_row<V>(FC, FB, m, t, 0, N - m + 1);
}

// Sorted form (see FractionKernelSet::sorted_rows): for row m = q B + r the
// bounds of the ranges b = 0, 1, ... are FC[(b + 1) B + m] - FC[b B] =
// T_r[q + 1 + b] - T_0[b], two contiguous runs, checked a vector at a time;
// a range is computed only when its lane says its bound exceeds the running
// maximum (checked again against the maximum as it has grown).
template <class V>
void sorted_rows(const double* FC, const double* T, std::int64_t stride, std::int64_t N, std::int64_t m_begin,
                 double* f) {
  using vec = typename V::vec;
  constexpr std::int64_t W = V::W;
  constexpr std::int64_t B = ul::detail::kSortedRange;
  const double* L = T;  // FC[b B]
  for (std::int64_t m = m_begin; m <= N; ++m) {
    double best = f[m - 1];
    const std::int64_t n = N - m + 1;  // intervals i = 0..N-m
    const std::int64_t full = n / B;   // ranges [b B, b B + B) inside [0, n)
    const double* U = T + (m % B) * stride + m / B + 1;  // U[b] = FC[(b + 1) B + m]
    const double* hi = FC + m + 1;
    vec vbest = V::set1(best);
    std::int64_t b = 0;
    for (; b + W <= full; b += W) {
      unsigned mask = V::greater(V::sub(V::load(U + b), V::load(L + b)), vbest);
      if (mask == 0) continue;
      for (std::int64_t j = 0; mask != 0; ++j, mask >>= 1) {
        if ((mask & 1U) == 0 || !(U[b + j] - L[b + j] > best)) continue;
        const std::int64_t i0 = (b + j) * B;
        const double x = signal_row<V>(hi + i0, FC + i0, B);
        if (x > best) best = x;
      }
      vbest = V::set1(best);
    }
    for (; b < full; ++b) {
      if (!(U[b] - L[b] > best)) continue;
      const double x = signal_row<V>(hi + b * B, FC + b * B, B);
      if (x > best) best = x;
    }
    if (full * B < n) {  // the last, short range
      const double x = signal_row<V>(hi + full * B, FC + full * B, n - full * B);
      if (x > best) best = x;
    }
    f[m] = best;
  }
}

// The kernel set of this instruction set.
template <class V>
constexpr ul::detail::FractionKernelSet kernel_set() {
  return {&signal_block<V>, &background_row<V>, &background_block<V>, &sorted_rows<V>};
}
