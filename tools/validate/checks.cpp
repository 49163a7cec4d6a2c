// The table checks of upperlim-validate.
#include "validate/checks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/format.hpp"
#include "io/record_reader.hpp"
#include "io/record_writer.hpp"
#include "statistic/cmax.hpp"
#include "statistic/fmin.hpp"
#include "statistic/interval_fractions_dispatch.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/random_stream.hpp"
#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/layout/cmaxf.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"
#include "validate/closed_form.hpp"
#include "validate/table_nodes.hpp"

namespace ul::validate {

namespace detail {

using ul::io::Arg;
using ul::io::Format;
using ul::jobs::IndexRange;
using ul::tablegen::RandomStream;
using ul::tablegen::StageId;

namespace tl = ul::tables::layout;

constexpr double kMucut = tl::kCMaxfLow.mu_served;

// Substreams of the validation stream: one block per check, so that no two
// checks share random numbers.
constexpr std::uint32_t kCmSubstream = 100;
constexpr std::uint32_t kCmaxSubstream = 200;
constexpr std::uint32_t kInterpolationSubstream = 400;

// One formatted line (without its end of line).
std::string line(const Format& f, std::initializer_list<Arg> args) {
  std::string s = ul::io::format_record(f, args);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

CheckResult finish(CheckResult r) {
  r.passed = r.worst <= r.tolerance;
  return r;
}

// Unit-rate arrival times below mu_max.
void arrivals(RandomStream& s, double mu_max, std::vector<double>& t) {
  t.clear();
  for (double v = s.exponential(); v < mu_max; v += s.exponential()) t.push_back(v);
}

// The fractions of the events below mu, as UpperLim lays them out (FC[0] =
// 0, FC[N+1] = 1), and f(m) for m = 0..N on this thread.
std::int64_t fractions_at(const std::vector<double>& t, double mu, std::vector<double>& fc, std::vector<double>& f) {
  const auto n = static_cast<std::size_t>(std::lower_bound(t.begin(), t.end(), mu) - t.begin());
  fc.resize(n + 2);
  f.resize(n + 1);
  fc[0] = 0.0;
  for (std::size_t k = 0; k < n; ++k) fc[k + 1] = t[k] / mu;
  fc[n + 1] = 1.0;
  const auto N = static_cast<std::int64_t>(n);
  ul::detail::interval_fractions_using(ul::detail::best_fraction_kernel(), 1, fc.data(), N, f.data());
  return N;
}

std::vector<std::uint64_t> sum_counts(IndexRange range, int threads, std::size_t size,
                                      const std::function<void(std::uint64_t, std::vector<std::uint64_t>&)>& body) {
  return ul::tablegen::parallel_accumulate(
      range, threads, [&] { return std::vector<std::uint64_t>(size, 0); }, body,
      [](std::vector<std::uint64_t>& into, std::vector<std::uint64_t>&& part) {
        for (std::size_t k = 0; k < into.size(); ++k) into[k] += part[k];
      },
      nullptr, 64);
}

// P(N >= 2; mu) = CL solved by bisection: the upper end of the exact-CL regime.
double mu_two_events(double cl) {
  double lo = 0.0;
  double hi = 50.0;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (1.0 - std::exp(-mid) * (1.0 + mid) < cl ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

}  // namespace detail

CheckResult check_m0_nodes(const std::filesystem::path& tables, bool new_table) {
  using namespace detail;
  static const Format fmt("(1X,A,I6,A,1P,E10.2,A,E10.2,A,0P,F9.5,A,F9.5,A,F7.5)");
  const tl::ConfTableLayout& layout = new_table ? tl::kCLtableNew : tl::kCLtable;
  const ConfTableNodes t = read_table_nodes(tables / layout.file, layout);
  CheckResult r;
  r.name = new_table ? "m0-nodes CLtableNew.txt" : "m0-nodes CLtable.txt";
  r.measure = "max |x_tab - x_exact|";
  // The generator inverts the closed form to 1e-14 and writes five decimals:
  // half a unit of the last one, 5e-6. (ConfLevNew reads CLtableNew.txt in
  // single precision, at most 4.8e-7 more for x <= 12; that is the
  // loader's, not the file's.)
  r.tolerance = 5.0e-6 + 1e-9;
  double worst_level = 0.0;
  double at_mu = 0.0;
  double at_x = 0.0;
  double at_level = 0.0;
  std::int64_t nodes = 0;
  for (std::size_t i = 0; i < t.mu.size(); ++i) {
    const auto& xs = t.x[i][0];
    for (std::size_t k = 0; k < xs.size(); ++k) {
      const double x = xs[k];
      const double c = largest_empty_interval_cdf(x, t.mu[i]);
      // One Newton step from the tabulated x to the exact quantile.
      const double dx = (c - t.levels[k]) / largest_empty_interval_density(x, t.mu[i]);
      ++nodes;
      worst_level = std::max(worst_level, std::abs(c - t.levels[k]));
      if (std::abs(dx) > r.worst) {
        r.worst = std::abs(dx);
        at_mu = t.mu[i];
        at_x = x;
        at_level = t.levels[k];
      }
    }
  }
  r.lines.push_back(line(fmt, {"nodes", nodes, ", max |x_tab - x_exact|", r.worst, ", max |C_0(x_tab) - level|",
                               worst_level, ", at mu", at_mu, " x", at_x, " level", at_level}));
  return finish(r);
}

CheckResult check_m0_lookup(const Lookups& lookups, double mu_lo, double mu_hi, int threads) {
  using namespace detail;
  static const Format fmt("(1X,A,F6.2,A,F6.2,A,I8,A,1P,E10.2,A,0P,F9.4,A,F9.5,A,F8.5)");
  CheckResult r;
  r.name = "m0-lookup mu " + std::to_string(static_cast<int>(mu_lo)) + ".." + std::to_string(static_cast<int>(mu_hi));
  r.measure = "max |ConfLevNew(0, x, mu) - C_0(x, mu)| where 0.8 <= C_0 <= 0.9999";
  // The critical values have a Monte Carlo error of 1e-4 to 3e-4 in level;
  // a lookup within 2e-4 of the closed form changes no limit beyond that.
  r.tolerance = 2e-4;
  std::vector<double> mus;
  for (double l = std::log(mu_lo); std::exp(l) <= mu_hi; l += 0.00731) mus.push_back(std::exp(l));
  struct Worst {
    double err = 0.0, mu = 0.0, x = 0.0;
    std::int64_t points = 0;
  };
  const std::vector<Worst> per_mu = ul::tablegen::parallel_map(
      IndexRange{0, mus.size()}, threads,
      [&](std::uint64_t j) {
        const double mu = mus[j];
        Worst w;
        for (int q = 1; q < 800; ++q) {
          const double x = mu * q / 800.0;
          const double exact = largest_empty_interval_cdf(x, mu);
          if (exact < 0.8 || exact > 0.9999) continue;
          std::int64_t status = 0;
          const double v = lookups.ConfLevNew(std::int64_t{0}, x, mu, status);
          ++w.points;
          if (std::abs(v - exact) > w.err) w = {std::abs(v - exact), mu, x, w.points};
        }
        return w;
      },
      nullptr, 1);
  Worst worst;
  std::int64_t points = 0;
  for (const Worst& w : per_mu) {
    points += w.points;
    if (w.err > worst.err) worst = w;
  }
  r.worst = worst.err;
  r.lines.push_back(
      line(fmt, {"mu", mu_lo, " to", mu_hi, ", points", points, ", max |lookup - C_0|", worst.err, " at mu", worst.mu,
                 " x", worst.x, " C_0", largest_empty_interval_cdf(worst.x, worst.mu)}));
  return finish(r);
}

CheckResult check_cinf_normal(const Lookups& lookups) {
  using namespace detail;
  static const Format fmt("(1X,A,I6,A,1P,E10.2,A,0P,F8.4,A,1P,E10.2,A,E10.2,A,0P,F8.4)");
  CheckResult r;
  r.name = "cinf-normal";
  r.measure = "max |Cinf(y, 1) - (1 - Phi(y))| where 0.8 <= 1 - Phi(y) <= 0.9999";
  // As for the C_m lookups: within 2e-4 of the exact value, below the
  // Monte Carlo error of the critical values it is compared with.
  r.tolerance = 2e-4;
  double worst_abs = 0.0;
  double at_abs = 0.0;
  double worst_rel = 0.0;
  double at_rel = 0.0;
  std::int64_t points = 0;
  for (double y = -6.0; y <= 6.0; y += 0.001) {
    std::int64_t status = 0;
    const double v = lookups.Cinf(y, 1.0, status);
    if (status != 0) continue;
    const double exact = 0.5 * std::erfc(y / std::sqrt(2.0));
    ++points;
    if (std::abs(v - exact) > worst_abs) {
      worst_abs = std::abs(v - exact);
      at_abs = y;
    }
    if (exact >= 0.8 && exact <= 0.9999) {
      r.worst = std::max(r.worst, std::abs(v - exact));
      const double rel = std::abs(v - exact) / (1.0 - exact);
      if (rel > worst_rel) {
        worst_rel = rel;
        at_rel = y;
      }
    }
  }
  r.lines.push_back(line(fmt, {"points", points, ", max |Cinf(y,1) - (1 - Phi(y))|", worst_abs, " at y", at_abs,
                               ", in the range used", r.worst, ", relative to Phi(y)", worst_rel, " at y", at_rel}));
  return finish(r);
}

CheckResult check_y_vs_clf(const Lookups& lookups) {
  using namespace detail;
  static const Format fmt("(1X,A,A,I7,A,1P,E10.2,A,0P,F8.5,A,F7.4,A,1P,E10.2)");
  CheckResult r;
  r.name = "y_vs_clf-cinf";
  r.measure = "max |Cinf(y_vs_CLf(CL, f), f) - CL| on the grid of both tables (f = i/100, CL rows)";
  r.tolerance = 2e-4;  // as for Cinf itself
  // On the grid each lookup returns its own tabulated value (Cinf
  // interpolates in t only), so the two tables are compared as they stand;
  // between the grid points each lookup adds its own interpolation in f and
  // CL, shown as a second figure.
  std::vector<double> rows;
  for (std::int64_t k = 1; k <= tl::kYvsCLf.rows; ++k) rows.push_back(tl::kYvsCLf.cl(k));
  for (int pass = 0; pass < 2; ++pass) {
    double worst = 0.0, worst_abs = 0.0, at_cl = 0.0, at_f = 0.0;
    std::int64_t points = 0;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const double cl = pass == 0 ? rows[k] : (k + 1 < rows.size() ? 0.5 * (rows[k] + rows[k + 1]) : rows[k]);
      for (int i = 1; i <= 100; ++i) {
        const double f = pass == 0 ? i / 100.0 : (i + 0.5) / 100.0;
        if (f > 1.0 || cl > tl::kYvsCLf.cl_last) continue;
        std::int64_t status = 0;
        const double y = lookups.y_vs_CLf(cl, f, status);
        if (status != 0) continue;
        std::int64_t s2 = 0;
        const double back = lookups.Cinf(y, f, s2);
        if (s2 != 0) continue;
        ++points;
        const double rel = std::abs(back - cl) / (1.0 - cl);
        worst_abs = std::max(worst_abs, std::abs(back - cl));
        if (rel > worst) {
          worst = rel;
          at_cl = cl;
          at_f = f;
        }
      }
    }
    if (pass == 0) r.worst = worst_abs;
    r.lines.push_back(line(fmt, {pass == 0 ? "on the grid:      " : "between the grid: ", "points", points,
                                 ", max relative error of 1 - CL", worst, " at CL", at_cl, " f", at_f,
                                 ", max |Cinf(y_vs_CLf) - CL|", worst_abs}));
  }
  return finish(r);
}

CheckResult check_cm_spots(const std::filesystem::path& tables, const CheckOptions& options) {
  using namespace detail;
  static const Format fmt("(1X,A,A,F9.5,A,I4,A,I4,A,F8.4,A,F8.4)");
  static const Format sum("(1X,A,I6,A,I9,A,F7.3,A,F7.3)");
  CheckResult r;
  r.name = "cm-spots";
  r.measure = "max |P_fresh(X_m < x_tab) - level| / sigma";
  r.tolerance = options.z_max;
  const std::uint64_t n = options.quick ? options.cm_experiments / 10 : options.cm_experiments;
  struct Row {
    bool new_table;
    std::size_t i;        // row index
    std::vector<int> ms;  // counts checked
  };
  // Rows across both tables, m from 1 to 50, levels from 0.5 up.
  const std::vector<Row> rows{{true, 16, {1, 2}},          {true, 22, {1, 2, 3, 4, 5}},     {true, 36, {1, 2, 3, 5}},
                              {true, 46, {1, 3, 5}},       {false, 25, {1, 3, 6, 10}},      {false, 30, {1, 5, 10, 20}},
                              {false, 35, {2, 8, 16, 30}}, {false, 39, {1, 10, 25, 40, 50}}};
  const ConfTableNodes ct = read_table_nodes(tables / tl::kCLtable.file, tl::kCLtable);
  const ConfTableNodes cn = read_table_nodes(tables / tl::kCLtableNew.file, tl::kCLtableNew);
  double chi2 = 0.0;
  std::int64_t nodes = 0;
  for (std::size_t ri = 0; ri < rows.size(); ++ri) {
    const Row& row = rows[ri];
    const ConfTableNodes& t = row.new_table ? cn : ct;
    const double mu = t.mu[row.i];
    struct Node {
      int m;
      double x, level;
    };
    std::vector<Node> list;
    for (int m : row.ms) {
      const auto& xs = t.x[row.i][static_cast<std::size_t>(m)];
      for (std::size_t k = 0; k < xs.size(); ++k) {
        if (t.levels[k] >= 0.5) list.push_back({m, xs[k], t.levels[k]});
      }
    }
    const auto counts =
        sum_counts(IndexRange{0, n}, options.threads, list.size(), [&](std::uint64_t e, std::vector<std::uint64_t>& c) {
          RandomStream s(options.seed, StageId::validation, e, kCmSubstream + static_cast<std::uint32_t>(ri));
          thread_local std::vector<double> times, fc, f;
          arrivals(s, mu, times);
          const std::int64_t N = fractions_at(times, mu, fc, f);
          for (std::size_t q = 0; q < list.size(); ++q) {
            // X_m = mu f(m) for m <= N, and the whole range mu for m > N.
            const double x = list[q].m <= N ? mu * f[static_cast<std::size_t>(list[q].m)] : mu;
            if (x < list[q].x) ++c[q];
          }
        });
    double row_worst = 0.0;
    int row_worst_m = 0;
    double row_worst_level = 0.0;
    for (std::size_t q = 0; q < list.size(); ++q) {
      const double p = static_cast<double>(counts[q]) / static_cast<double>(n);
      const double sigma = std::sqrt(list[q].level * (1.0 - list[q].level) / static_cast<double>(n));
      const double z = (p - list[q].level) / sigma;
      chi2 += z * z;
      ++nodes;
      if (std::abs(z) > row_worst) {
        row_worst = std::abs(z);
        row_worst_m = list[q].m;
        row_worst_level = list[q].level;
      }
    }
    r.worst = std::max(r.worst, row_worst);
    r.lines.push_back(line(
        fmt, {row.new_table ? "CLtableNew" : "CLtable   ", " mu", mu, ", nodes", static_cast<std::int64_t>(list.size()),
              ", worst at m", row_worst_m, " level", row_worst_level, ", |z|", row_worst}));
  }
  r.lines.push_back(line(sum, {"nodes", nodes, ", experiments per row", static_cast<std::int64_t>(n), ", chi2/nodes",
                               chi2 / static_cast<double>(std::max<std::int64_t>(nodes, 1)), ", max |z|", r.worst}));
  return finish(r);
}

CheckResult check_critical_values(const Lookups& lookups, const CheckOptions& options) {
  using namespace detail;
  static const Format fmt("(1X,A,F9.2,A,I2,A,F6.3,A,F9.5,A,F9.5,A,F7.2,A,F7.2)");
  static const Format sum("(1X,A,I5,A,F7.2,A,F7.2,A,F6.2,A,I5)");
  CheckResult r;
  r.name = "critical-values";
  r.measure = "max deviation / sigma (below CL: coverage; above: excess)";
  r.tolerance = options.z_max;
  struct Group {
    double mu;
    std::vector<std::int64_t> ifmins;
    bool conservative_only;     // only P(CMax <= value) >= CL is claimed (the third table for Ifmin > 1,
                                // the asymptotic block beyond the listed mu)
    std::uint64_t divisor = 1;  // fewer experiments where each costs most
  };
  constexpr double kSwitch = ul::tables::layout::kCMaxfLow.mu_served;  // 54.5, the switch of statistic
  const std::vector<Group> groups{
      {2.0, {1}, false},           {3.0, {1}, false},           {4.0, {1}, false},        {5.0, {1}, false},
      {5.0, {4, 7}, true},         {6.5, {1}, false},           {8.0, {1}, false},        {10.0, {1}, false},
      {12.0, {1}, false},          {13.0, {1, 3, 6}, false},    {20.0, {1, 3, 6}, false}, {30.0, {1, 4, 7}, false},
      {45.0, {1, 3, 6}, false},    {kSwitch, {1, 4, 7}, false}, {60.0, {1, 4, 7}, false}, {100.0, {1, 4, 7}, false},
      {300.0, {1, 4, 7}, false},   {1000.0, {1, 4, 7}, false},  {2200.0, {1, 5}, false},  {4500.0, {1, 3}, false, 2},
      {10000.0, {1, 7}, false, 5}, {30000.0, {1, 7}, true, 20}};
  const std::vector<double> cls{0.8, 0.85, 0.9, 0.95, 0.99, 0.995};
  const std::span<const double> fmins(kFmin.data() + 1, 7);
  std::int64_t cells = 0;
  std::int64_t smooth_cells = 0;
  double sum_z2 = 0.0;
  double worst_low = 0.0;
  double worst_high = 0.0;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const Group& grp = groups[g];
    const bool main = grp.mu > kMucut;
    std::uint64_t n = (main ? options.cmax_main_experiments : options.cmax_experiments) / grp.divisor;
    if (options.quick) n /= 10;
    const std::uint64_t n_table = grp.mu <= 12.0 ? options.table_experiments_third
                                  : main         ? options.table_experiments_main
                                                 : options.table_experiments_low;
    // The critical values and the comparison points, looked up before the
    // threads start.
    struct Cell {
      std::int64_t ifmin;
      double cl, value;
    };
    std::vector<Cell> list;
    for (std::int64_t j : grp.ifmins) {
      for (double cl : cls) list.push_back({j, cl, lookups.CMaxinf(cl, j, grp.mu)});
    }
    // Slots 2q: CMax <= value; 2q + 1: CMax < value - 5e-5 (below the upward
    // rounding and any atom margin, so that an atom at the quantile does not
    // count as excess), and not on the experiment's own atom a_N within 3e-3
    // below the value (the tables raise their values above an atom near the
    // quantile to keep the interpolation above it, by up to a few 1e-3).
    const auto counts = sum_counts(
        IndexRange{0, n}, options.threads, 2 * list.size(), [&](std::uint64_t e, std::vector<std::uint64_t>& c) {
          RandomStream s(options.seed, StageId::validation, e, kCmaxSubstream + static_cast<std::uint32_t>(g));
          thread_local std::vector<double> times, fc, f;
          arrivals(s, grp.mu, times);
          const std::int64_t N = fractions_at(times, grp.mu, fc, f);
          double cmax[7];
          (void)cmax_signal(lookups, f.data(), N, grp.mu, kMucut, fmins, std::span<double>(cmax, 7));
          std::int64_t status = 0;
          const double atom = interval_probability(lookups, N, 1.0, grp.mu, kMucut, status);
          for (std::size_t q = 0; q < list.size(); ++q) {
            const double v = cmax[list[q].ifmin - 1];
            if (v <= list[q].value) ++c[2 * q];
            const bool near_atom = v == atom && v > list[q].value - 3e-3;
            if (v < list[q].value - 5e-5 && !near_atom) ++c[2 * q + 1];
          }
        });
    for (std::size_t q = 0; q < list.size(); ++q) {
      const Cell& cell = list[q];
      const double sigma =
          std::sqrt(cell.cl * (1.0 - cell.cl) * (1.0 / static_cast<double>(n) + 1.0 / static_cast<double>(n_table)));
      const double at = static_cast<double>(counts[2 * q]) / static_cast<double>(n);
      const double below = static_cast<double>(counts[2 * q + 1]) / static_cast<double>(n);
      const double z_low = std::max(0.0, (cell.cl - at) / sigma);
      // A value at CL is CMaxinf's floor (the quantile lies below CL): no excess is claimed.
      const bool floor = cell.value - cell.cl < 2e-5;
      const double z_high = grp.conservative_only || floor ? 0.0 : std::max(0.0, (below - cell.cl) / sigma);
      worst_low = std::max(worst_low, z_low);
      worst_high = std::max(worst_high, z_high);
      ++cells;
      // Where no atom or floor sits at the value, (P - CL)/sigma should be a
      // standard normal deviate if the stated errors are right.
      if (!floor && !grp.conservative_only && (at - below) < 2.0 * sigma) {
        sum_z2 += ((at - cell.cl) / sigma) * ((at - cell.cl) / sigma);
        ++smooth_cells;
      }
      r.lines.push_back(line(fmt, {"mu", grp.mu, " Ifmin", cell.ifmin, " CL", cell.cl, ": value", cell.value,
                                   ", P(CMax <= value)", at, ", shortfall/sigma", z_low, ", excess/sigma", z_high}));
    }
  }
  r.worst = std::max(worst_low, worst_high);
  r.lines.push_back(line(
      sum, {"cells", cells, ", max shortfall/sigma", worst_low, ", max excess/sigma", worst_high,
            ", rms of (P - CL)/sigma away from atoms",
            std::sqrt(sum_z2 / static_cast<double>(std::max<std::int64_t>(smooth_cells, 1))), " over", smooth_cells}));
  return finish(r);
}

CheckResult check_exact_cl_regime(const std::filesystem::path& tables, const CheckOptions& options,
                                  double m0_lookup_error) {
  using namespace detail;
  static const Format fmt("(1X,A,F7.4,A,F7.4,A,F7.4,A,I4,A,1P,E10.2,A,E10.2)");
  static const Format sum("(1X,A,I6,A,1P,E10.2,A,0P,F7.2)");
  CheckResult r;
  r.name = "exact-cl-regime";
  r.measure = "max |value - CL| / (4 sigma + m0 lookup error + 1.1e-5)";
  r.tolerance = 1.0;
  // The raw third table (the lookup would hide values below CL).
  constexpr auto& third = tl::kCMaxflowNew;
  const Format values(third.values_format);
  ul::io::RecordReader in(tables / third.file, std::string(third.file));
  std::vector<double> cl3(static_cast<std::size_t>(third.cl_points));
  in.read(values, {std::span<double>(cl3)});
  std::vector<std::vector<double>> blocks;
  std::vector<double> block(static_cast<std::size_t>(third.values_per_block));
  while (std::cmp_less(blocks.size(), third.max_blocks) &&
         in.read(values, {std::span<double>(block)}, ul::io::AtEnd::Report)) {
    blocks.push_back(block);
  }
  const double n = static_cast<double>(options.table_experiments_third);
  std::int64_t cells = 0;
  double worst_ratio = 0.0;
  double worst_z = 0.0;
  // Every level from 0.805 up (0.8 is replaced by the loader in this range).
  const double mu_step = 1.0 / third.mu_scale;
  for (std::size_t k = 2; k < cl3.size(); ++k) {
    const double cl = cl3[k];
    const double lo = std::log(1.0 / (1.0 - cl)) + mu_step;
    const double hi = mu_two_events(cl) - mu_step;
    if (hi <= lo) continue;
    const double sigma = std::sqrt(cl * (1.0 - cl) / n);
    const double allowed = 4.0 * sigma + m0_lookup_error + 1.1e-5;
    double row_worst = 0.0;
    std::int64_t row_cells = 0;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      const double mu = third.mu(static_cast<std::int64_t>(b) + 1);
      if (mu < lo || mu > hi) continue;
      const double d = blocks[b][k + 1] - cl;
      row_worst = std::max(row_worst, std::abs(d));
      worst_z = std::max(worst_z, std::abs(d) / sigma);
      ++row_cells;
    }
    cells += row_cells;
    worst_ratio = std::max(worst_ratio, row_worst / allowed);
    if (k % 10 == 0 || k + 1 == cl3.size()) {
      r.lines.push_back(line(fmt, {"CL", cl, ": mu", lo, " to", hi, ", points", row_cells, ", max |value - CL|",
                                   row_worst, ", sigma", sigma}));
    }
  }
  r.worst = worst_ratio;
  r.lines.push_back(
      line(sum, {"points", cells, ", max |value - CL| / allowed", worst_ratio, ", max |value - CL|/sigma", worst_z}));
  return finish(r);
}

CheckResult check_interpolation_bias(const Lookups& lookups, const CheckOptions& options, std::uint64_t experiments,
                                     double mu_max, bool every_low_cell) {
  using namespace detail;
  static const Format fmt(
      "(1X,A,F8.2,A,F8.2,A,F8.3,A,I2,A,F6.4,A,1P,E10.2,A,E9.2,A,0P,F6.2,A,1P,E10.2,A,E9.2,A,0P,F6.2)");
  static const Format cl_fmt("(1X,A,F8.2,A,I2,A,F6.4,A,1P,E10.2,A,E9.2,A,0P,F6.2,A,1P,E10.2,A,E9.2,A,0P,F6.2)");
  static const Format sum("(1X,A,F6.4,A,I3,A,1P,E10.2,A,E9.2,A,0P,F6.2,A,E10.2,A,I9)");
  static const Format cover("(1X,A,F6.4,A,I3,A,1P,E10.2,A,E9.2,A,0P,I3,A,I3)");
  CheckResult r;
  r.name = "interpolation bias";
  r.measure = "largest shortfall of the coverage at a mid-point below CL, in combined errors";
  r.tolerance = 3.5;
  // Neighbouring mu of the tables and the point the lookup interpolates to
  // between them: the listed mu of the main table (linear in ln mu: the
  // geometric mean) and two pairs of the low table (linear in mu).
  std::vector<double> listed;
  for (const double mu : ul::tables::layout::kCMaxfMu) {
    if (mu <= 4000.0) listed.push_back(mu);
  }
  struct Triplet {
    double a, mid, b;
    bool main;
  };
  // The low table (linear in mu, steps of 0.1): two cells in the middle and
  // cells near its top, up to the last one it serves.
  std::vector<Triplet> triplets = {{20.0, 20.05, 20.1, false}, {40.0, 40.05, 40.1, false}};
  if (every_low_cell) {
    for (int k = 450; k < 545; ++k) triplets.push_back({k / 10.0, (k + 0.5) / 10.0, (k + 1) / 10.0, false});
  } else {
    for (double a : {45.0, 47.0, 49.0, 50.0, 51.0, 52.0, 53.0, 54.0, 54.4})
      triplets.push_back({a, a + 0.05, a + 0.1, false});
  }
  const auto low_triplets = static_cast<std::int64_t>(triplets.size());
  for (std::size_t k = 0; k + 1 < listed.size() && listed[k + 1] <= mu_max; ++k) {
    triplets.push_back({listed[k], std::sqrt(listed[k] * listed[k + 1]), listed[k + 1], true});
  }
  const std::vector<double> cls{0.8, 0.9, 0.95, 0.99};
  // Between CL rows at the listed mu: 0.9025 between 0.9 and 0.905.
  const std::vector<double> cl_pair{0.9, 0.905, 0.9025};
  const std::vector<std::int64_t> ifmins{1, 5};
  const std::span<const double> fmins(kFmin.data() + 1, 7);
  std::uint64_t n = options.quick ? std::max<std::uint64_t>(experiments / 10, 1000) : experiments;
  double worst = 0.0;
  std::vector<double> sum_d(cls.size(), 0.0), sum_w(cls.size(), 0.0);
  // Per CL over the main table's mid-points (Ifmin 1): the mean coverage
  // excess, and how many cells lie below CL by more than 1 and 2 errors.
  std::vector<double> sum_cover(cls.size(), 0.0);
  std::vector<std::int64_t> cover_cells(cls.size(), 0), below1(cls.size(), 0), below2(cls.size(), 0);
  for (std::size_t g = 0; g < triplets.size(); ++g) {
    const Triplet& tr = triplets[g];
    const double pts[3] = {tr.a, tr.mid, tr.b};
    // Per cell (CL, Ifmin): the critical values at the three points.
    struct Cell {
      double cl;
      std::int64_t ifmin;
      double value[3];
    };
    std::vector<Cell> cells;
    for (double cl : cls) {
      for (std::int64_t j : ifmins) {
        cells.push_back(
            {cl, j, {lookups.CMaxinf(cl, j, tr.a), lookups.CMaxinf(cl, j, tr.mid), lookups.CMaxinf(cl, j, tr.b)}});
      }
    }
    // Between CL rows, at the first point, CMax <= value for the three CL.
    const std::size_t cl_base = cells.size();
    for (std::int64_t j : ifmins) {
      cells.push_back({0.0,
                       j,
                       {lookups.CMaxinf(cl_pair[0], j, tr.a), lookups.CMaxinf(cl_pair[1], j, tr.a),
                        lookups.CMaxinf(cl_pair[2], j, tr.a)}});
    }
    // Slots per cell: the three indicators, and the sum of d and of d^2 for
    // d = 2 I(mid) - I(a) - I(b) (the deficit of one experiment; the same
    // process serves the three mu, so most of the noise cancels in d).
    constexpr std::size_t kSlots = 5;
    const auto counts = sum_counts(
        IndexRange{0, n}, options.threads, kSlots * cells.size(), [&](std::uint64_t e, std::vector<std::uint64_t>& c) {
          RandomStream s(options.seed, StageId::validation, e, kInterpolationSubstream + static_cast<std::uint32_t>(g));
          thread_local std::vector<double> times, fc, f;
          arrivals(s, tr.b, times);
          double cmax[3][7];
          for (int p = 0; p < 3; ++p) {
            const std::int64_t N = fractions_at(times, pts[p], fc, f);
            (void)cmax_signal(lookups, f.data(), N, pts[p], kMucut, fmins, std::span<double>(cmax[p], 7));
          }
          for (std::size_t q = 0; q < cells.size(); ++q) {
            const Cell& cell = cells[q];
            int in[3];
            for (int p = 0; p < 3; ++p) {
              // Cells between CL rows compare the first point's CMax with three values.
              const double v = q >= cl_base ? cmax[0][cell.ifmin - 1] : cmax[p][cell.ifmin - 1];
              in[p] = v <= cell.value[p] ? 1 : 0;
              c[kSlots * q + static_cast<std::size_t>(p)] += static_cast<std::uint64_t>(in[p]);
            }
            // For a CL cell the middle is the third value (CL 0.9025), the ends the first two.
            const int d = q >= cl_base ? 2 * in[2] - in[0] - in[1] : 2 * in[1] - in[0] - in[2];
            c[kSlots * q + 3] += static_cast<std::uint64_t>(d + 2);
            c[kSlots * q + 4] += static_cast<std::uint64_t>(d * d);
          }
        });
    const auto nd = static_cast<double>(n);
    const double n_table =
        static_cast<double>(tr.main ? options.table_experiments_main : options.table_experiments_low);
    for (std::size_t q = 0; q < cells.size(); ++q) {
      const Cell& cell = cells[q];
      const bool cl_cell = q >= cl_base;
      const double cl = cl_cell ? cl_pair[2] : cell.cl;
      const double mean_d = (static_cast<double>(counts[kSlots * q + 3]) / nd - 2.0) / 2.0;
      const double mean_d2 = static_cast<double>(counts[kSlots * q + 4]) / nd / 4.0;
      const double err = std::sqrt(std::max(0.0, mean_d2 - mean_d * mean_d) / nd);
      const double table_sigma = std::sqrt(cl * (1.0 - cl) / n_table);
      const double p_mid = static_cast<double>(counts[kSlots * q + (cl_cell ? 2 : 1)]) / nd;
      // The coverage at the middle: its binomial error, and combined with the
      // table's own Monte Carlo error.
      const double fresh_sigma = std::sqrt(cl * (1.0 - cl) / nd);
      const double combined = std::hypot(fresh_sigma, table_sigma);
      const double z_mid = (p_mid - cl) / combined;
      worst = std::max(worst, -z_mid);
      if (!cl_cell) {
        const std::size_t k = static_cast<std::size_t>(std::find(cls.begin(), cls.end(), cell.cl) - cls.begin());
        if (cell.ifmin == 1 && tr.main && err > 0) {
          sum_d[k] += mean_d / (err * err);
          sum_w[k] += 1.0 / (err * err);
          sum_cover[k] += p_mid - cl;
          ++cover_cells[k];
          if (z_mid < -1.0) ++below1[k];
          if (z_mid < -2.0) ++below2[k];
        }
        r.lines.push_back(line(fmt, {"mu",
                                     tr.a,
                                     " to",
                                     tr.b,
                                     " at",
                                     tr.mid,
                                     ", Ifmin",
                                     cell.ifmin,
                                     " CL",
                                     cell.cl,
                                     ": P(mid) - mean P(ends)",
                                     mean_d,
                                     " +-",
                                     err,
                                     ", /table error",
                                     mean_d / table_sigma,
                                     "; P(mid) - CL",
                                     p_mid - cl,
                                     " +-",
                                     fresh_sigma,
                                     ", /combined error",
                                     z_mid}));
      } else {
        r.lines.push_back(line(cl_fmt, {"mu", tr.a, " Ifmin", cell.ifmin, " CL", cl, ": P(CL) - mean P(rows)", mean_d,
                                        " +-", err, ", /table error", mean_d / table_sigma, "; P(CL) - CL", p_mid - cl,
                                        " +-", fresh_sigma, ", /combined error", z_mid}));
      }
    }
  }
  for (std::size_t k = 0; k < cls.size(); ++k) {
    if (sum_w[k] <= 0) continue;
    const double mean = sum_d[k] / sum_w[k];
    const double err = 1.0 / std::sqrt(sum_w[k]);
    const double table_sigma = std::sqrt(cls[k] * (1.0 - cls[k]) / static_cast<double>(options.table_experiments_main));
    r.lines.push_back(line(sum, {"main table, Ifmin 1, CL", cls[k], ": mean d over",
                                 static_cast<std::int64_t>(triplets.size()) - low_triplets, " mid-points", mean, " +-",
                                 err, ", /table error", mean / table_sigma, ", main-table error", table_sigma,
                                 ", experiments", static_cast<std::int64_t>(n)}));
    // The cells share the table's experiments, so the mean coverage carries
    // the table's error in full; the fresh experiments' error shrinks with
    // the number of cells.
    const auto cells_k = static_cast<double>(std::max<std::int64_t>(cover_cells[k], 1));
    const double fresh = std::sqrt(cls[k] * (1.0 - cls[k]) / static_cast<double>(n) / cells_k);
    r.lines.push_back(line(
        cover, {"main table, Ifmin 1, CL", cls[k], ": mean P(mid) - CL over", cover_cells[k], " mid-points",
                sum_cover[k] / cells_k, " +-", fresh,
                " (fresh experiments); below CL by more than 1 and 2 combined errors:", below1[k], " and", below2[k]}));
  }
  r.worst = worst;
  return finish(r);
}

}  // namespace ul::validate
