// fup: CMax(mu) minus its critical value on a context; the limit is where it
// crosses zero.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "io/console.hpp"
#include "statistic/cmax.hpp"
#include "statistic/context.hpp"
#include "statistic/interval_fractions.hpp"
#include "statistic/interval_fractions_dispatch.hpp"
#include "statistic/records.hpp"

namespace ul {

namespace {
constexpr bool debug2 = false;  // diagnostic lines; nothing switches them on

// Rows of the background form are computed a batch at a time (the tiled
// kernels reuse each value they load across rows) into the context's scratch
// row, and f(m) is copied into the record only when the loop reaches m, so
// that values above the m where the loop stops stay as they were. From
// kBackgroundWholeFrom events on, the first batch is every row: the loop
// reaches the last row unless a fraction reaches 1 before it (events at 0
// or 1 in both FC and FB), and one pass over all rows lets the pruned pass
// skip most of them (its set-up reads the fractions once per call).
constexpr std::int64_t kBackgroundBatch = 128;
constexpr std::int64_t kBackgroundWholeFrom = 2048;
}  // namespace

double detail::fup(SearchContext& ctx, const double& mu, const std::int32_t& flag) {
  SearchRecords& c = ctx.c;
  if (flag == 1) c.ncalls = 0;
  double CMax = 0.0;
  const double critical = ctx.lookups.CMaxinf(c.CL, c.Ifmin, mu);
  const double fmin = c.fmin[static_cast<std::size_t>(c.Ifmin)];
  const bool background = c.muB != 0.0;  // a NaN muB counts as a background too

  const bool finite_enters = finite_form_enters(mu, c.mucut);
  const double t = c.muB / mu;
  std::int64_t batch_end = 0;
  for (std::int64_t m = 0; m <= c.N; ++m) {
    auto& fm = c.f[static_cast<std::size_t>(m)];
    if (background) {
      if (m >= batch_end) {
        batch_end = c.N >= kBackgroundWholeFrom ? c.N + 1 : std::min(c.N + 1, m + kBackgroundBatch);
        interval_fractions_background_using(best_fraction_kernel(), ctx.fraction_threads, c.FCcopy.data(),
                                            c.FBcopy.data(), c.N, m, batch_end, t, c.background_rows.data());
      }
      fm = c.background_rows[static_cast<std::size_t>(m)];
    }
    if (!(fm > fmin)) continue;
    const double p = interval_probability(ctx.lookups, m, fm, mu, c.mucut, c.istat);
    // A ConfLevNew status of 2 abandons the evaluation wherever that form
    // enters (below the switch, the band included); from the switch on the
    // status is Cinf's, whose 2 (t below its table: 1) is a value like any.
    if (finite_enters && c.istat == 2) {
      c.istat = 5;
      return 0.0;
    }
    if (m <= 9) c.prob[static_cast<std::size_t>(m)] = p;
    if (p > CMax) {
      CMax = p;
      c.mmax = m;
    }
    if (fm >= 1.0) break;
  }
  const double result = CMax - critical;

  if (debug2) {
    if (flag == 3) {
      io::console_free({"ncalls, mmax, f(mmax), CMax:", c.ncalls, c.mmax, c.f[static_cast<std::size_t>(c.mmax)], CMax});
    }
    if (c.ncalls == 0) ctx.fupsave = result;
    if (c.ncalls == 1 && ctx.fupsave * result > 0) io::console_free({"RZERO will fail: ", mu, c.muB, CMax, c.mmax});
  }
  ++c.ncalls;
  if (ctx.observer) ctx.observer(mu, flag, result);
  return result;
}

std::int64_t detail::fup_last_interval(const SearchContext& ctx) {
  const SearchRecords& c = ctx.c;
  const double fmin = c.fmin[static_cast<std::size_t>(c.Ifmin)];
  for (std::int64_t m = 0; m <= c.N; ++m) {
    const double fm = c.f[static_cast<std::size_t>(m)];
    if (fm > fmin && fm >= 1.0) return m;
  }
  return c.N + 1;
}

double detail::fup_interval_bound(const SearchContext& ctx, double mu, std::int64_t m, std::int64_t last) {
  const SearchRecords& c = ctx.c;
  constexpr double none = -HUGE_VAL;
  if (m < 0 || m > c.N) return none;
  // Where the finite-mu form enters, any interval's ConfLevNew status of 2
  // makes fup 0 whatever this one's probability: no bound unless the tables
  // serve every m at this mu.
  const bool finite_enters = finite_form_enters(mu, c.mucut);
  if (finite_enters && Lookups::conf_lev_refuses(mu)) return none;
  const double fmin = c.fmin[static_cast<std::size_t>(c.Ifmin)];
  double fm = 0.0;
  if (c.muB != 0.0) {
    // f(0..m) at this mu by the kernels fup uses (each row's value does not
    // depend on the rows computed with it); fup's loop reaches m when no
    // smaller m stops it.
    if (!(mu > 0.0)) return none;
    interval_fractions_background_using(best_fraction_kernel(), ctx.fraction_threads, c.FCcopy.data(), c.FBcopy.data(),
                                        c.N, 0, m + 1, c.muB / mu, c.background_rows.data());
    for (std::int64_t k = 0; k < m; ++k) {
      const double fk = c.background_rows[static_cast<std::size_t>(k)];
      if (fk > fmin && fk >= 1.0) return none;
    }
    fm = c.background_rows[static_cast<std::size_t>(m)];
  } else {
    if (m > last) return none;
    fm = c.f[static_cast<std::size_t>(m)];
  }
  if (!(fm > fmin)) return none;
  std::int64_t table_status = 0;
  const double p = interval_probability(ctx.lookups, m, fm, mu, c.mucut, table_status);
  if (finite_enters && table_status == 2) return none;  // excluded by the test above; kept for safety
  return p - ctx.lookups.CMaxinf(c.CL, c.Ifmin, mu);
}

}  // namespace ul

namespace ul {

std::size_t detail::fup_fall_points(const SearchContext& ctx, double a, double b, std::span<double> out,
                                    FallCache* cache) {
  const SearchRecords& c = ctx.c;
  if (c.muB != 0.0 || out.empty()) return 0;
  b = std::min(b, c.mucut);  // from the switch on, the large-mu form alone
  if (!(b > a)) return 0;
  const double fmin = c.fmin[static_cast<std::size_t>(c.Ifmin)];
  // The values at a from the call that ended there (the same lookups, so the
  // same bits); the values at b kept for the next call.
  const auto size = static_cast<std::size_t>(c.N + 1);
  const bool cached = cache != nullptr && cache->mu == a && cache->p.size() == size;
  if (cache != nullptr) cache->next.resize(size);
  const double crit_a = cached ? cache->critical : ctx.lookups.CMaxinf(c.CL, c.Ifmin, a);
  const double crit_b = ctx.lookups.CMaxinf(c.CL, c.Ifmin, b);
  // Every fall of one interval in (a, b): at most two per curve of the
  // interpolation and row, far fewer than this in a cell.
  std::array<ConfDownJump, 512> jumps;
  std::size_t n = 0;
  for (std::int64_t m = 0; m <= c.N; ++m) {
    const double fm = c.f[static_cast<std::size_t>(m)];
    if (!(fm > fmin)) continue;
    // An interval whose probability lies well below the critical value at
    // both ends (by more than five times the largest fall, kFallWindow)
    // does not reach it in between.
    const auto i = static_cast<std::size_t>(m);
    std::int64_t s_a = 0;
    std::int64_t s_b = 0;
    const double p_a = cached ? cache->p[i] : interval_probability(ctx.lookups, m, fm, a, c.mucut, s_a);
    const bool low_a = p_a < crit_a - kFallWindow;
    double p_b = 0.0;
    if (low_a || cache != nullptr) p_b = interval_probability(ctx.lookups, m, fm, b, c.mucut, s_b);
    if (cache != nullptr) cache->next[i] = p_b;
    if (low_a && p_b < crit_b - kFallWindow) {
      if (fm >= 1.0) break;
      continue;
    }
    const std::size_t first = n;
    n = ctx.lookups.conf_down_jumps(m, fm, a, b, jumps, n);
    if (n > jumps.size()) {
      // Cannot happen for tables of at most 44 levels over a cell; look just
      // above every point of the interval's own that did fit instead.
      n = jumps.size();
    }
    // Keep the falls that take this interval across the critical value.
    std::size_t kept = first;
    for (std::size_t k = first; k < n; ++k) {
      const ConfDownJump& j = jumps[k];
      std::int64_t s_below = 0;
      std::int64_t s_above = 0;
      const double before = interval_probability(ctx.lookups, m, fm, j.below, c.mucut, s_below);
      const double after = interval_probability(ctx.lookups, m, fm, j.above, c.mucut, s_above);
      if (before > ctx.lookups.CMaxinf(c.CL, c.Ifmin, j.below) &&
          !(after > ctx.lookups.CMaxinf(c.CL, c.Ifmin, j.above))) {
        jumps[kept++] = j;
      }
    }
    n = kept;
    if (fm >= 1.0) break;
  }
  if (cache != nullptr) {
    cache->p.swap(cache->next);
    cache->mu = b;
    cache->critical = crit_b;
  }
  std::sort(jumps.begin(), jumps.begin() + static_cast<std::ptrdiff_t>(n),
            [](const ConfDownJump& x, const ConfDownJump& y) { return x.above < y.above; });
  std::size_t count = 0;
  for (std::size_t k = 0; k < n && count < out.size(); ++k) {
    const double q = jumps[k].above;
    if (q <= a || q >= b) continue;
    if (count > 0 && q == out[count - 1]) continue;
    out[count++] = q;
  }
  return count;
}

}  // namespace ul
