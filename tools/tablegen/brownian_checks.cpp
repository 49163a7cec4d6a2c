// Grid-bias and finite-mu checks of the Cinf simulation (see brownian_checks.hpp).
#include "tablegen/brownian_checks.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tablegen/brownian_poisson.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/progress.hpp"

namespace ul::tablegen::brownian {

namespace detail {

// Substreams of the stage's random streams: the table itself uses 0.
constexpr std::uint32_t kGridCheckStream = 1;
constexpr std::uint32_t kPoissonStream = 2;  // + index of mu
// The paths are divided into this many independent batches, whose scatter gives the standard
// errors of the bias.
constexpr int kBatches = 8;

// Applies the weights to w.size() consecutive levels from first_level on; probability() throws if
// they run past the last level.
double combine(const CinfCounts& c, const std::vector<double>& w, int first_level, int row, int j) {
  double v = 0.0;
  for (std::size_t l = 0; l < w.size(); ++l) v += w[l] * c.probability(first_level + static_cast<int>(l), row, j);
  return v;
}

int log2_exact(int v) {
  if (v < 1 || !std::has_single_bit(static_cast<unsigned>(v))) throw std::invalid_argument("not a power of two");
  return std::countr_zero(static_cast<unsigned>(v));
}

// Weighted least squares of v = c0 + c1 s + c2 s^2; returns c0 and its error.
void fit_limit(const std::vector<double>& s, const std::vector<double>& v, const std::vector<double>& se, double& c0,
               double& c0_se) {
  double a[3][3] = {};
  double b[3] = {};
  for (std::size_t k = 0; k < s.size(); ++k) {
    const double wt = 1.0 / (se[k] * se[k]);
    const double x[3] = {1.0, s[k], s[k] * s[k]};
    for (int r = 0; r < 3; ++r) {
      b[r] += wt * x[r] * v[k];
      for (int q = 0; q < 3; ++q) a[r][q] += wt * x[r] * x[q];
    }
  }
  // Inverse of the 3x3 normal matrix by cofactors.
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  const double i00 = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
  const double i01 = -(a[0][1] * a[2][2] - a[0][2] * a[2][1]) / det;
  const double i02 = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
  c0 = i00 * b[0] + i01 * b[1] + i02 * b[2];
  c0_se = std::sqrt(i00);
}

}  // namespace detail

GridBiasResult grid_bias_check(const SlepianPlan& plan, const CinfGrid& grid, const std::vector<int>& rows, int factor,
                               std::uint64_t paths, const CheckRun& run) {
  plan.check();
  SlepianPlan ref;
  ref.nf = plan.nf;
  ref.steps_row1 = factor * plan.steps_row1;
  ref.levels = detail::log2_exact(ref.steps_row1) + 1;
  ref.max_stride = 1;
  ref.only_rows = rows;
  ref.check();
  const int levels = plan.levels;
  if (ref.levels < levels + 1) throw std::invalid_argument("grid bias check: reference too coarse");

  struct Acc {
    SlepianMinima minima;
    std::vector<CinfCounts> batches;
  };
  Progress progress("ymintable grid-bias check", paths, run.progress);
  Acc total = parallel_accumulate(
      IndexRange{0, paths}, run.threads,
      [&] {
        return Acc{SlepianMinima(ref),
                   std::vector<CinfCounts>(detail::kBatches, CinfCounts(grid, ref.levels, false, rows))};
      },
      [&](std::uint64_t i, Acc& acc) {
        PathBits bits(run.seed, StageId::ymintable, i, detail::kGridCheckStream);
        acc.minima.simulate(bits);
        acc.batches[static_cast<std::size_t>(i % detail::kBatches)].add(acc.minima);
      },
      [](Acc& into, Acc&& part) {
        for (std::size_t b = 0; b < into.batches.size(); ++b) into.batches[b].merge(part.batches[b]);
      },
      &progress, 64);
  progress.finish();

  CinfCounts all = total.batches[0];
  for (std::size_t b = 1; b < total.batches.size(); ++b) all.merge(total.batches[b]);
  const std::vector<double> w = extrapolation_weights(levels);

  GridBiasResult result;
  result.reference_steps_row1 = ref.steps_row1;
  result.reference_levels = ref.levels;
  result.paths = paths;
  for (int row : rows) {
    // The production grids of this row, as levels of the reference.
    const int first = row == plan.nf ? 0 : detail::log2_exact(factor * plan.stride(row));
    GridBiasRow r;
    r.row = row;
    r.stride = plan.stride(row);
    const double dy = grid.dt() / (1.0 - 0.3 * std::log(static_cast<double>(row) / grid.nf));
    std::vector<double> shift_batch(total.batches.size(), 0.0);
    std::vector<double> refs(static_cast<std::size_t>(grid.nt) + 1, 1.0);
    for (int j = 1; j <= grid.nt; ++j) {
      const double reference = detail::combine(all, w, 0, row, j);
      const double d = detail::combine(all, w, first, row, j) - reference;
      double s2 = 0.0;
      for (std::size_t b = 0; b < total.batches.size(); ++b) {
        const CinfCounts& c = total.batches[b];
        const double db = detail::combine(c, w, first, row, j) - detail::combine(c, w, 0, row, j);
        s2 += (db - d) * (db - d);
        shift_batch[b] += db * dy;
      }
      const double se = std::sqrt(s2 / (detail::kBatches * (detail::kBatches - 1.0)));
      if (std::fabs(d) > r.max_abs_bias) {
        r.max_abs_bias = std::fabs(d);
        r.se_at_max = se;
      }
      r.max_se = std::max(r.max_se, se);
      r.shift_y += d * dy;
      refs[static_cast<std::size_t>(j)] = reference;
      r.reference_spread = std::max(r.reference_spread, std::fabs(detail::combine(all, w, 1, row, j) - reference));
    }
    double s2 = 0.0;
    for (double sb : shift_batch) s2 += (sb - r.shift_y) * (sb - r.shift_y);
    r.shift_y_se = std::sqrt(s2 / (detail::kBatches * (detail::kBatches - 1.0)));
    // Largest density of the row in y, from differences over 25 points (0.15 in t).
    double density = 0.0;
    for (std::size_t j = 26; j < refs.size(); ++j) density = std::max(density, (refs[j - 25] - refs[j]) / (25.0 * dy));
    r.implied_bias = std::fabs(r.shift_y) * density;
    result.rows.push_back(r);
  }
  return result;
}

// Finds y for each f and level, simulates the probability at that y for each mu, and extrapolates
// to infinite mu. The mu loop appends one value to every point in the order of mus, and the fit at
// the end relies on that order to pair values with s.
PoissonCheckResult poisson_check(const std::vector<double>& fs, const std::vector<double>& mus,
                                 const std::vector<double>& levels, std::uint64_t experiments,
                                 const std::function<double(double, double)>& cinf, const CheckRun& run) {
  PoissonCheckResult result;
  result.mu = mus;
  result.experiments = experiments;
  // The points: y where the table gives each level (bisection; Cinf falls in y).
  for (double f : fs) {
    for (double level : levels) {
      double lo = -12.0;
      double hi = 12.0;
      for (int it = 0; it < 100; ++it) {
        const double mid = 0.5 * (lo + hi);
        // A value above the level means that y is still too small. 100 halvings shrink the bracket
        // of width 24 to the resolution of a double.
        if (cinf(mid, f) > level) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      PoissonPoint p;
      p.f = f;
      p.level = level;
      p.y = 0.5 * (lo + hi);
      result.points.push_back(p);
    }
  }
  // Histograms of the smallest window count, per f, at each mu.
  for (std::size_t k = 0; k < mus.size(); ++k) {
    const double mu = mus[k];
    std::vector<std::size_t> sizes;
    // Mean plus 12 standard deviations plus 20: f = 0.1 and mu = 1000 give 100 + 120 + 20 = 240
    // bins. As y is at most 12, the counts m and m + 1 used below stay under the pooled last bin.
    for (double f : fs) sizes.push_back(static_cast<std::size_t>(f * mu + 12.0 * std::sqrt(f * mu) + 20.0));
    struct Acc {
      std::vector<double> events;
      std::vector<std::vector<std::uint64_t>> hist;  // [f][min count], the last bin holds all above
    };
    Progress progress("ymintable Poisson check, mu " + std::to_string(static_cast<long long>(mu)), experiments,
                      run.progress);
    Acc total = parallel_accumulate(
        IndexRange{0, experiments}, run.threads,
        [&] {
          Acc a;
          for (std::size_t s : sizes) a.hist.emplace_back(s, 0);
          return a;
        },
        [&](std::uint64_t i, Acc& acc) {
          // Each mu has its own substream, so the runs at different mu do not reuse random
          // numbers.
          PathBits bits(run.seed, StageId::ymintable, i, detail::kPoissonStream + static_cast<std::uint32_t>(k));
          poisson_events(bits, mu, acc.events);
          for (std::size_t q = 0; q < fs.size(); ++q) {
            const auto m = static_cast<std::size_t>(min_window_count(acc.events, fs[q]));
            ++acc.hist[q][std::min(m, acc.hist[q].size() - 1)];
          }
        },
        [](Acc& into, Acc&& part) {
          for (std::size_t q = 0; q < into.hist.size(); ++q)
            for (std::size_t m = 0; m < into.hist[q].size(); ++m) into.hist[q][m] += part.hist[q][m];
        },
        &progress, 64);
    progress.finish();
    const auto n = static_cast<double>(experiments);
    for (PoissonPoint& p : result.points) {
      // Comparing doubles for equality works here because p.f was copied from fs.
      const std::size_t q = static_cast<std::size_t>(std::find(fs.begin(), fs.end(), p.f) - fs.begin());
      const std::vector<std::uint64_t>& h = total.hist[q];
      const double x = p.f * mu;
      // P(min count > m) at the lattice points y_m = (m - x)/sqrt(x) next to y.
      const double mreal = x + p.y * std::sqrt(x);
      const auto m = static_cast<std::size_t>(std::max(0.0, std::floor(mreal)));
      auto above = [&](std::size_t mm) {
        std::uint64_t c = 0;
        for (std::size_t b = mm + 1; b < h.size(); ++b) c += h[b];
        return static_cast<double>(c) / n;
      };
      const double g0 = above(m);
      const double g1 = above(m + 1);
      const double w = mreal - static_cast<double>(m);
      // Linear interpolation between the two integer counts around mreal. For f = 0.1, mu = 1000
      // and y = -2.55, mreal is 74.5, so m = 74, w = 0.5 and g is the average of P(min > 74) and
      // P(min > 75).
      const double g = (1.0 - w) * g0 + w * g1;
      p.finite.push_back(g);
      // The floor of 1/n on the variance keeps the error above zero when g is 0 or 1, since
      // fit_limit() divides by its square.
      p.finite_se.push_back(std::sqrt(std::max(g * (1.0 - g), 1.0 / n) / n));
    }
  }
  std::vector<double> s;
  // The fit is in powers of 1/sqrt(mu), so its value at s = 0 is the limit of infinite mu; mus
  // must hold at least three distinct values.
  for (double mu : mus) s.push_back(1.0 / std::sqrt(mu));
  for (PoissonPoint& p : result.points) detail::fit_limit(s, p.finite, p.finite_se, p.limit, p.limit_se);
  return result;
}

}  // namespace ul::tablegen::brownian
