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
inline typename V::vec mixed(typename V::vec T, typename V::vec S, const double* hb, const double* lb, const double* hc,
                             const double* lc) {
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

// ---- Pruned form for non-decreasing fractions (FractionKernelSet::pruned_rows). ----
//
// The bounds that make skipping exact are proved in interval_fractions.cpp;
// here: B = kPruneBlock positions of i per block, R rows per group, and the
// fractions by residue modulo B (T[r stride + j] = FC[j B + r]), so that the
// bounds of consecutive blocks b, over FC[(b + 1) B + m] and FC[b B], are two
// contiguous runs, T_{m mod B}[b + 1 + m / B] and T_0[b]. One body serves
// both forms through a form object: the difference of an interval from its
// two ends, a block of them, the same over the residue runs, the rows past
// the whole blocks, and the exhaustive pass over a tile of rows.

// Signal form: FC[hi] - FC[lo].
template <class V>
struct SignalForm {
  using vec = typename V::vec;
  const double* FC;
  const double* T;  // FC by residue
  std::int64_t stride;
  std::int64_t N;
  double one(std::int64_t lo, std::int64_t hi) const { return FC[hi] - FC[lo]; }
  // Lanes b..b+W of the run: upper ends T[ru stride + off + b], lower T[b].
  vec run(std::int64_t ru, std::int64_t off, std::int64_t b) const {
    return V::sub(V::load(T + ru * stride + off + b), V::load(T + b));
  }
  double run1(std::int64_t ru, std::int64_t off, std::int64_t b) const { return T[ru * stride + off + b] - T[b]; }
  // The B/W vectors of positions s.. of row m, folded into one by MAXPD.
  vec block(std::int64_t m, std::int64_t s) const {
    constexpr std::int64_t W = V::W;
    const double* lo = FC + s;
    const double* hi = lo + m + 1;
    vec v = V::max(V::sub(V::load(hi), V::load(lo)), V::zero());
#pragma GCC unroll 8
    for (std::int64_t w = W; w < ul::detail::kPruneBlock; w += W)
      v = V::max(V::sub(V::load(hi + w), V::load(lo + w)), v);
    return v;
  }
  double tail(std::int64_t m, std::int64_t i0, std::int64_t n) const {
    return signal_row<V>(FC + i0 + m + 1, FC + i0, n - i0);
  }
  void exhaustive(std::int64_t m0, std::int64_t m1, double* f) const { signal_block<V>(FC, N, m0, m1, f); }
};

// Background form: t (FB[hi] - FB[lo]) + s (FC[hi] - FC[lo]), s = 1 - t, in
// the operation order of the plain loop.
template <class V>
struct BackgroundForm {
  using vec = typename V::vec;
  const double* FC;
  const double* FB;
  const double* TC;  // FC by residue
  const double* TB;  // FB by residue
  std::int64_t stride;
  std::int64_t N;
  double t;
  double s;
  vec Tv;
  vec Sv;
  double one(std::int64_t lo, std::int64_t hi) const { return t * (FB[hi] - FB[lo]) + s * (FC[hi] - FC[lo]); }
  vec run(std::int64_t ru, std::int64_t off, std::int64_t b) const {
    const std::int64_t u = ru * stride + off + b;
    return mixed<V>(Tv, Sv, TB + u, TB + b, TC + u, TC + b);
  }
  double run1(std::int64_t ru, std::int64_t off, std::int64_t b) const {
    const std::int64_t u = ru * stride + off + b;
    return t * (TB[u] - TB[b]) + s * (TC[u] - TC[b]);
  }
  vec block(std::int64_t m, std::int64_t p) const {
    constexpr std::int64_t W = V::W;
    vec v = V::max(mixed<V>(Tv, Sv, FB + p + m + 1, FB + p, FC + p + m + 1, FC + p), V::zero());
#pragma GCC unroll 8
    for (std::int64_t w = W; w < ul::detail::kPruneBlock; w += W) {
      v = V::max(mixed<V>(Tv, Sv, FB + p + w + m + 1, FB + p + w, FC + p + w + m + 1, FC + p + w), v);
    }
    return v;
  }
  double tail(std::int64_t m, std::int64_t i0, std::int64_t n) const { return background_row<V>(FC, FB, m, t, i0, n); }
  void exhaustive(std::int64_t m0, std::int64_t m1, double* f) const { background_block<V>(FC, FB, N, m0, m1, t, f); }
};

// The seed of a row: the blocks `seed` - 1 and `seed` of the previous row's
// largest difference, among the first `full` blocks. The largest interval of
// m + 1 events mostly extends that of m events by one event on either side,
// so these two blocks usually hold the row's result, and every other block
// is then measured against it. Returns the largest of their differences
// (0 when none is computed), moves `seed` to the block that holds it and
// sets [lo, hi] to the blocks computed (empty when lo > hi).
template <class V, class Form>
inline double seed_max(const Form& F, std::int64_t m, std::int64_t full, std::int64_t& seed, std::int64_t& lo,
                       std::int64_t& hi) {
  double best = 0.0;
  lo = std::max<std::int64_t>(seed - 1, 0);
  hi = std::min(seed, full - 1);
  if (seed < 0) hi = -1;
  for (std::int64_t b = lo; b <= hi; ++b) {
    const double x = fold<V>(F.block(m, b * ul::detail::kPruneBlock));
    if (x > best) {
      best = x;
      seed = b;
    }
  }
  return best;
}

// Rows [m_begin, m_end) of one chunk (see FractionKernelSet::pruned_rows).
template <class V, class Form>
void pruned_pass(const Form& F, std::int64_t N, std::int64_t m_begin, std::int64_t m_end, std::int64_t group_rows,
                 double* f, std::uint32_t* list, ul::detail::PruneCounts* counts) {
  using vec = typename V::vec;
  constexpr std::int64_t W = V::W;
  constexpr std::int64_t B = ul::detail::kPruneBlock;
  const std::int64_t R = group_rows;
  if (m_begin >= m_end) return;
  ul::detail::PruneCounts tally;
  std::int64_t m = m_begin;
  // A lower bound of f[m_begin] from the first difference of every block,
  // (b B, b B + m + 1) (no row before it is known here), and the first block
  // that holds it as the seed.
  double start = 0.0;
  std::int64_t seed = -1;
  {
    const std::int64_t blocks = (N - m) / B + 1;  // b B <= N - m
    const std::int64_t ru = (m + 1) % B;
    const std::int64_t off = (m + 1) / B;
    vec acc = V::zero();
    std::int64_t b = 0;
    for (; b + W <= blocks; b += W) acc = V::max(F.run(ru, off, b), acc);
    start = fold<V>(acc);
    for (; b < blocks; ++b) {
      const double x = F.run1(ru, off, b);
      if (x > start) start = x;
    }
    if (start > 0.0) {
      for (b = 0; b < blocks; ++b) {
        if (F.run1(ru, off, b) == start) break;
      }
      seed = b;
    }
  }
  while (m < m_end) {
    const std::int64_t g_end = std::min(m + R, m_end);
    const std::int64_t last = g_end - 1;
    // Blocks that lie inside the intervals of every row of the group.
    const std::int64_t full = (N - last + 1) / B;
    // The first row's lower bound: the previous row's result (or the
    // sample's), raised by the seed blocks.
    std::int64_t seed_lo = 0;
    std::int64_t seed_hi = -1;
    const double lb = std::max(start, seed_max<V>(F, m, full, seed, seed_lo, seed_hi));
    // The blocks that may hold a difference above lb in some row of the
    // group: the bound over (b B, (b + 1) B + last), that of the last row.
    std::int64_t count = 0;
    {
      const std::int64_t ru = last % B;
      const std::int64_t off = last / B + 1;
      const vec vlb = V::set1(lb);
      // More blocks kept than this, and skipping does not pay (evenly
      // spaced events keep them all): the check stops there.
      const std::int64_t most = full / ul::detail::kPruneKeepRatio;
      std::int64_t b = 0;
      for (; b + W <= full && count <= most; b += W) {
        unsigned mask = V::greater(F.run(ru, off, b), vlb);
        while (mask != 0U) {
          list[count++] = static_cast<std::uint32_t>(b + __builtin_ctz(mask));
          mask &= mask - 1U;
        }
      }
      for (; b < full && count <= most; ++b) {
        if (F.run1(ru, off, b) > lb) list[count++] = static_cast<std::uint32_t>(b);
      }
      tally.checked_blocks += b;
    }
    tally.kept_blocks += count;
    // Too many blocks kept: the exhaustive tiled pass over a tile of rows
    // (at least the group's).
    if (count * ul::detail::kPruneKeepRatio > full) {
      const std::int64_t t_end = std::min(m + std::max(R, ul::detail::kPruneRows), m_end);
      F.exhaustive(m, t_end, f);
      tally.exhaustive_rows += t_end - m;
      start = f[t_end - 1];
      seed = -1;
      m = t_end;
      continue;
    }
    for (bool first = true; m < g_end; ++m, first = false) {
      const std::int64_t n = N - m + 1;  // intervals i = 0..N-m
      double best = first ? lb : std::max(start, seed_max<V>(F, m, full, seed, seed_lo, seed_hi));
      vec vbest = V::set1(best);
      for (std::int64_t k = 0; k < count; ++k) {
        const std::int64_t b = list[k];
        if (b >= seed_lo && b <= seed_hi) continue;  // computed as the seed
        // Every kept block is computed, without a check of its own: the
        // group's check leaves few, and a branch on each block's bound
        // costs more in mispredictions than its differences.
        ++tally.computed_blocks;
        const vec v = F.block(m, b * B);
        if (V::greater(v, vbest) != 0U) {
          best = fold<V>(V::max(v, vbest));
          vbest = V::set1(best);
          seed = b;
        }
      }
      // The positions past the full blocks, [full B, n), whose bound is
      // the interval (full B, N + 1).
      const std::int64_t i0 = full * B;
      if (i0 < n && F.one(i0, N + 1) > best) {
        const double x = F.tail(m, i0, n);
        if (x > best) {
          best = x;
          std::int64_t i = i0;
          while (F.one(i, i + m + 1) != best) ++i;
          seed = i / B;
        }
      }
      f[m] = best;
      start = best;
    }
  }
  if (counts != nullptr) *counts += tally;
}

template <class V>
void pruned_rows(const double* FC, const double* T, std::int64_t stride, std::int64_t N, std::int64_t m_begin,
                 std::int64_t m_end, std::int64_t group_rows, double* f, std::uint32_t* list,
                 ul::detail::PruneCounts* counts) {
  const SignalForm<V> form{FC, T, stride, N};
  pruned_pass<V>(form, N, m_begin, m_end, group_rows, f, list, counts);
}

template <class V>
void pruned_background_rows(const double* FC, const double* FB, const double* TC, const double* TB, std::int64_t stride,
                            std::int64_t N, std::int64_t m_begin, std::int64_t m_end, std::int64_t group_rows, double t,
                            double* f, std::uint32_t* list, ul::detail::PruneCounts* counts) {
  const double s = 1.0 - t;
  const BackgroundForm<V> form{FC, FB, TC, TB, stride, N, t, s, V::set1(t), V::set1(s)};
  pruned_pass<V>(form, N, m_begin, m_end, group_rows, f, list, counts);
}

// The kernel set of this instruction set.
template <class V>
constexpr ul::detail::FractionKernelSet kernel_set() {
  return {&signal_block<V>, &background_row<V>, &background_block<V>, &pruned_rows<V>, &pruned_background_rows<V>};
}
