// Stage ymintable: the table of Cinf(y, f), the large-mu limit of C_m(x, mu)
// with x = f mu and y = (m - x)/sqrt(x), read by Cinf.
//
// Cinf(y, f) = P(min_{0 <= s <= 1 - f} (W(s + f) - W(s))/sqrt(f) > y), W a
// standard Brownian motion on [0, 1], is simulated directly (brownian.hpp):
// W on nf*K steps, the window minima on three grids of positions with the
// continuity correction for a discretely watched minimum, and an
// extrapolation over the three grids. The counts are integers per (grid,
// row, t point), so threads and shards merge exactly.
//
// ymintable.txt (tables/layout/ymintable.hpp): a header with tmin, tmax, the
// number of steps of W on [0, 1], nf, nt and the number of simulated paths;
// then for each row i = 1..nf (f = i/nf) the values at
// t_j = tmin + j (tmax - tmin)/nt, j = 1..nt.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "tablegen/brownian.hpp"
#include "tablegen/brownian_checks.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/progress.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/sharded_stage.hpp"
#include "tablegen/stages.hpp"
#include "tables/layout/table_text.hpp"
#include "tables/layout/ymintable.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"

namespace ul::tablegen {

namespace detail {

using brownian::CinfCounts;
using brownian::CinfGrid;
using brownian::SlepianMinima;
using brownian::SlepianPlan;

// Everything that defines the table and its checks.
struct CinfSpec {
  SlepianPlan plan;
  CinfGrid grid;
  std::uint64_t paths = 0;
  // Grid-bias check: paths with factor times finer steps of W, on these rows.
  int bias_factor = 4;
  std::uint64_t bias_paths = 0;
  std::vector<int> bias_rows;
  // Finite-mu check.
  std::vector<double> poisson_f;
  std::vector<double> poisson_mu;
  std::uint64_t poisson_experiments = 0;
};

// The coordinate range: at tmin = -7 every row is above 1 - 1e-6 (row 1, the
// slowest, reaches 1 - 1e-4 near t = -5; row nf is 1 - Phi(-7)), and at
// tmax = 5 every row is below 3e-7 (row nf: 1 - Phi(5)); 2000 points give
// dt = 0.006, where linear interpolation errs by at most 1.1e-6 (row nf,
// max |Phi''| dt^2 / 8).
//
// Grids: K = 64 steps of W per window of the first row (6400 steps on
// [0, 1]); three grids of positions per row, strides sigma, 2 sigma, 4 sigma
// with sigma up to 16 steps. 10^8 paths give a Monte Carlo standard error of
// at most 5e-5 (at Cinf = 1/2) in about 11 minutes on 8 threads.
CinfSpec cinf_spec(const StageOptions& options) {
  CinfSpec s;
  s.plan.nf = 100;
  s.plan.levels = 3;
  s.grid.tmin = -7.0;
  s.grid.tmax = 5.0;
  s.grid.nt = 2000;
  s.grid.nf = 100;
  s.bias_rows = {1, 2, 5, 10, 25, 50, 75, 90, 99};
  s.poisson_f = {0.1, 0.5};
  if (options.quick) {
    s.plan.steps_row1 = 16;
    s.paths = 100'000;
    s.bias_factor = 4;
    s.bias_paths = 4'000;
    s.poisson_mu = {250.0, 1000.0, 4000.0};
    s.poisson_experiments = 4'000;
  } else {
    s.plan.steps_row1 = 64;
    s.paths = 100'000'000;
    s.bias_factor = 4;
    s.bias_paths = 4'000'000;
    s.poisson_mu = {1000.0, 4000.0, 16000.0, 64000.0};
    s.poisson_experiments = 250'000;
  }
  if (options.experiments > 0) s.paths = options.experiments;
  return s;
}

// Identifies a run: shards of different configurations never merge.
std::string cinf_config(const CinfSpec& s, const StageOptions& options) {
  std::ostringstream o;
  o.precision(17);
  o << "ymintable seed=" << options.seed << " paths=" << s.paths << " nf=" << s.plan.nf << " K=" << s.plan.steps_row1
    << " levels=" << s.plan.levels << " nt=" << s.grid.nt << " tmin=" << s.grid.tmin << " tmax=" << s.grid.tmax;
  return o.str();
}

PartialResult cinf_simulate(const CinfSpec& s, const StageOptions& options, IndexRange range) {
  struct Acc {
    SlepianMinima minima;
    CinfCounts counts;
  };
  Progress progress("ymintable Monte Carlo", range.size(), options.progress);
  Acc total = parallel_accumulate(
      range, options.threads,
      [&] {
        return Acc{SlepianMinima(s.plan), CinfCounts(s.grid, s.plan.levels, true)};
      },
      [&](std::uint64_t i, Acc& acc) {
        brownian::PathBits bits(options.seed, StageId::ymintable, i);
        acc.minima.simulate(bits);
        acc.counts.add(acc.minima);
      },
      [](Acc& into, Acc&& part) { into.counts.merge(part.counts); }, &progress, 1024);
  progress.finish();
  PartialResult result("ymintable", cinf_config(s, options), range);
  result.counts("bins") = total.counts.raw();
  result.counts("paths") = {total.counts.paths()};
  return result;
}

// The computed table, before it is written.
struct CinfTable {
  std::vector<double> value;       // [row - 1][j - 1]
  std::vector<double> se;          // Monte Carlo standard error of the extrapolated estimate
  double max_extrapolation = 0.0;  // max |extrapolated - finest grid|
  double max_monotone_fix = 0.0;   // max change made to keep rows non-increasing in t
  int nt = 0;
  [[nodiscard]] double at(const std::vector<double>& v, int row, int j) const {
    return v[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(nt) + static_cast<std::size_t>(j - 1)];
  }
};

// Pool-adjacent-violators: the non-increasing sequence closest to v in least
// squares (Monte Carlo noise of the extrapolation can make a value rise by a
// few 1e-7 from one point to the next; Cinf itself never rises in t).
void make_non_increasing(std::vector<double>& v) {
  std::vector<double> mean;
  std::vector<std::size_t> size;
  for (double x : v) {
    mean.push_back(x);
    size.push_back(1);
    while (mean.size() > 1 && mean[mean.size() - 2] < mean.back()) {
      const std::size_t n1 = size[size.size() - 2];
      const std::size_t n2 = size.back();
      const double m = (mean[mean.size() - 2] * static_cast<double>(n1) + mean.back() * static_cast<double>(n2)) /
                       static_cast<double>(n1 + n2);
      mean.pop_back();
      size.pop_back();
      mean.back() = m;
      size.back() = n1 + n2;
    }
  }
  std::size_t k = 0;
  for (std::size_t b = 0; b < mean.size(); ++b)
    for (std::size_t q = 0; q < size[b]; ++q) v[k++] = mean[b];
}

CinfTable build_cinf_table(const CinfSpec& s, const CinfCounts& c) {
  const int nt = s.grid.nt;
  const int levels = s.plan.levels;
  const std::vector<double> w = brownian::extrapolation_weights(levels);
  const auto n = static_cast<double>(c.paths());
  CinfTable table;
  table.nt = nt;
  for (int row = 1; row <= s.grid.nf; ++row) {
    std::vector<double> v(static_cast<std::size_t>(nt));
    for (int j = 1; j <= nt; ++j) {
      double est = 0.0;
      double second = 0.0;  // E[(sum_l w_l I_l)^2], I_l the survival indicator on grid l
      for (int a = 0; a < levels; ++a) {
        const double pa = c.probability(a, row, j);
        est += w[static_cast<std::size_t>(a)] * pa;
        second += w[static_cast<std::size_t>(a)] * w[static_cast<std::size_t>(a)] * pa;
        for (int b = a + 1; b < levels; ++b)
          second += 2.0 * w[static_cast<std::size_t>(a)] * w[static_cast<std::size_t>(b)] * c.joint(a, b, row, j);
      }
      table.se.push_back(std::sqrt(std::max(second - est * est, 0.0) / n));
      table.max_extrapolation = std::max(table.max_extrapolation, std::fabs(est - c.probability(0, row, j)));
      v[static_cast<std::size_t>(j - 1)] = std::clamp(est, 0.0, 1.0);
    }
    std::vector<double> fixed = v;
    make_non_increasing(fixed);
    for (std::size_t k = 0; k < v.size(); ++k)
      table.max_monotone_fix = std::max(table.max_monotone_fix, std::fabs(fixed[k] - v[k]));
    table.value.insert(table.value.end(), fixed.begin(), fixed.end());
  }
  return table;
}

std::string ymintable_text(const CinfSpec& s, const CinfTable& table, std::uint64_t paths) {
  if (paths > 999'999'999ULL) throw std::invalid_argument("ymintable: the path count does not fit its I9 field");
  ul::tables::layout::HeaderTableText text{
      {{s.grid.tmin, s.grid.tmax},
       {static_cast<std::int64_t>(s.plan.steps()), static_cast<std::int64_t>(s.grid.nf),
        static_cast<std::int64_t>(s.grid.nt), static_cast<std::int64_t>(paths)}},
      {}};
  for (int row = 1; row <= s.grid.nf; ++row) {
    auto& values = text.lists.emplace_back();
    for (int j = 1; j <= s.grid.nt; ++j) values.push_back(table.at(table.value, row, j));
  }
  return ul::tables::layout::ymintable_text(text);
}

// Monte Carlo error, extrapolation, range of the table and the f = 1 row
// against 1 - Phi(y).
void report_table(const CinfSpec& s, const CinfTable& table, std::uint64_t paths) {
  static const ul::io::Format line("(1X,A,1P,E10.2)");
  double se_max = 0.0;
  double se_cl = 0.0;  // where 0.8 <= Cinf <= 0.9999, the range the limit search inverts
  double top_gap = 0.0;
  double bottom = 0.0;
  double f1_diff = 0.0;
  double f1_z = 0.0;
  double f1_z2 = 0.0;
  for (int row = 1; row <= s.grid.nf; ++row) {
    top_gap = std::max(top_gap, 1.0 - table.at(table.value, row, 1));
    bottom = std::max(bottom, table.at(table.value, row, s.grid.nt));
    for (int j = 1; j <= s.grid.nt; ++j) {
      const double v = table.at(table.value, row, j);
      const double e = table.at(table.se, row, j);
      se_max = std::max(se_max, e);
      if (v >= 0.8 && v <= 0.9999) se_cl = std::max(se_cl, e);
      if (row == s.grid.nf) {
        // The error of the exact p: in the far tails, where a few paths lie
        // beyond y, the estimated error would follow the count's fluctuation.
        const double exact = 0.5 * std::erfc(s.grid.y_point(row, j) / std::sqrt(2.0));
        const double d = v - exact;
        const double z = d / std::max(std::sqrt(exact * (1.0 - exact) / static_cast<double>(paths)),
                                      1.0 / static_cast<double>(paths));
        f1_diff = std::max(f1_diff, std::fabs(d));
        f1_z = std::max(f1_z, std::fabs(z));
        f1_z2 += z * z;
      }
    }
  }
  ul::io::console_free({"ymintable.txt:", static_cast<std::int64_t>(paths), "paths of W on",
                        static_cast<std::int64_t>(s.plan.steps()), "steps,", static_cast<std::int64_t>(s.plan.levels),
                        "grids of window positions per row, t from", s.grid.tmin, "to", s.grid.tmax, "in",
                        static_cast<std::int64_t>(s.grid.nt), "points"});
  ul::io::console_record(line, {"Monte Carlo standard error, max over the table:         ", se_max});
  ul::io::console_record(line, {"Monte Carlo standard error, max where 0.8 <= Cinf <= 0.9999:", se_cl});
  ul::io::console_record(line, {"extrapolation over the grids, max |change|:             ", table.max_extrapolation});
  ul::io::console_record(line, {"max change to keep the rows non-increasing in t:       ", table.max_monotone_fix});
  ul::io::console_record(line, {"max 1 - Cinf at the first point of a row:             ", top_gap});
  ul::io::console_record(line, {"max Cinf at the last point of a row:                  ", bottom});
  ul::io::console_record(line, {"f = 1 against 1 - Phi(y): max |diff|                 ", f1_diff});
  ul::io::console_record(line, {"f = 1 against 1 - Phi(y): max |diff| / standard error ", f1_z});
  ul::io::console_record(line,
                         {"f = 1 against 1 - Phi(y): rms of diff / standard error", std::sqrt(f1_z2 / s.grid.nt)});
}

void report_grid_bias(const brownian::GridBiasResult& r, int steps_row1) {
  static const ul::io::Format line("(1X,I4,I6,1P,7E11.2)");
  ul::io::console_free({"grid bias: the estimate of each row (K =", static_cast<std::int64_t>(steps_row1),
                        ") against paths with K =", static_cast<std::int64_t>(r.reference_steps_row1), ",",
                        static_cast<std::int64_t>(r.paths), "paths, errors from 8 batches"});
  ul::io::console_free(
      {"  row stride  max|bias|  its error  max error  shift in y  its error  "
       "|shift|*density  reference spread"});
  double worst = 0.0;
  double worst_se = 0.0;
  double implied = 0.0;
  for (const brownian::GridBiasRow& row : r.rows) {
    ul::io::console_record(
        line, {static_cast<std::int64_t>(row.row), static_cast<std::int64_t>(row.stride), row.max_abs_bias,
               row.se_at_max, row.max_se, row.shift_y, row.shift_y_se, row.implied_bias, row.reference_spread});
    if (row.max_abs_bias > worst) {
      worst = row.max_abs_bias;
      worst_se = row.se_at_max;
    }
    implied = std::max(implied, row.implied_bias);
  }
  static const ul::io::Format total("(1X,A,1P,E10.2,A,E10.2)");
  ul::io::console_record(total, {"grid bias, max over the rows and points checked:", worst, " +-", worst_se});
  ul::io::console_record(total, {"grid bias from the shift in y, max over the rows:", implied});
}

void report_poisson(const brownian::PoissonCheckResult& r) {
  ul::io::console_free({"finite mu: P(min count > x + y sqrt(x)), x = f mu, Poisson experiments per mu:",
                        static_cast<std::int64_t>(r.experiments)});
  std::string head = "     f  table       y";
  for (double mu : r.mu) head += "  mu=" + std::to_string(static_cast<long long>(mu));
  head += "   limit     +-       z";
  ul::io::console_free({std::string_view(head)});
  static const ul::io::Format line("(1X,F5.2,F7.3,F8.4,10F9.5)");
  double zmax = 0.0;
  for (const brownian::PoissonPoint& p : r.points) {
    std::vector<ul::io::Arg> args{p.f, p.level, p.y};
    for (double g : p.finite) args.emplace_back(g);
    const double z = (p.limit - p.level) / p.limit_se;
    zmax = std::max(zmax, std::fabs(z));
    args.emplace_back(p.limit);
    args.emplace_back(p.limit_se);
    args.emplace_back(z);
    std::string text;
    ul::io::format_record(text, line, args);
    ul::io::write_console(text);
  }
  ul::io::console_free({"finite mu extrapolated in 1/sqrt(mu): max |limit - table| / error", zmax});
}

// The table read back through the library's Cinf at the grid points.
double check_lookup(const CinfSpec& s, const CinfTable& table, const ul::Lookups& lookups) {
  double worst = 0.0;
  for (int row = 1; row <= s.grid.nf; ++row) {
    const double f = static_cast<double>(row) / s.grid.nf;
    for (int j = 2; j <= s.grid.nt; ++j) {
      std::int64_t status = 0;
      const double v = lookups.Cinf(s.grid.y_point(row, j), f, status);
      if (status != 0) continue;
      worst = std::max(worst, std::fabs(v - table.at(table.value, row, j)));
    }
  }
  return worst;
}

void cinf_finish(const CinfSpec& s, const StageOptions& options, const PartialResult& result) {
  CinfCounts counts(s.grid, s.plan.levels, true);
  counts.set_raw(result.counts("bins"), result.counts("paths").at(0));
  const CinfTable table = build_cinf_table(s, counts);
  write_text_file(options.out_dir / ul::tables::layout::kYmintable.file, ymintable_text(s, table, counts.paths()));
  report_table(s, table, counts.paths());

  // The file just written, read back from out_dir alone.
  const ul::detail::TableStore store{ul::tables::detail::TableSource{options.out_dir}};
  const ul::Lookups lookups(store, ul::LookupSwitches{});
  static const ul::io::Format line("(1X,A,1P,E10.2)");
  ul::io::console_record(
      line, {"ymintable.txt read back by Cinf at the grid points, max |diff|:", check_lookup(s, table, lookups)});

  const brownian::CheckRun run{options.seed, options.threads, options.progress};
  report_grid_bias(brownian::grid_bias_check(s.plan, s.grid, s.bias_rows, s.bias_factor, s.bias_paths, run),
                   s.plan.steps_row1);
  const auto cinf = [&lookups](double y, double f) {
    std::int64_t status = 0;
    return lookups.Cinf(y, f, status);
  };
  report_poisson(brownian::poisson_check(s.poisson_f, s.poisson_mu, {0.1, 0.3, 0.5, 0.7, 0.9, 0.99},
                                         s.poisson_experiments, cinf, run));
}

}  // namespace detail

WrittenTables stage_ymintable(const StageOptions& options) {
  const detail::CinfSpec layout = detail::cinf_spec(options);
  layout.plan.check();
  WrittenTables written;
  run_sharded(
      options, "ymintable", detail::cinf_config(layout, options), layout.paths,
      [&](IndexRange range) { return detail::cinf_simulate(layout, options, range); },
      [&](const PartialResult& result) {
        detail::cinf_finish(layout, options, result);
        written.push_back({"ymintable.txt", result.counts("paths").at(0)});
      });
  return written;
}

}  // namespace ul::tablegen
