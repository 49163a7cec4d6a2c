// Stages cltable and cltablenew: the tables of C_m(x, mu) read by ConfLev
// (CLtable.txt) and ConfLevNew (CLtableNew.txt).
//
// xtab(m, k, i) is the x at which C_m(x, mu_i) = clev(k), for the levels
// below P(N >= m + 1; mu_i) (their number is npts(m, i)). m = 0 comes from
// the closed form of the largest empty interval; m >= 1 from the Monte Carlo
// of interval_mc.hpp, one unit-rate process per experiment for all rows.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "tablegen/interval_mc.hpp"
#include "tablegen/largest_gap.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/progress.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/sharded_stage.hpp"
#include "tablegen/stages.hpp"
#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/layout/table_text.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"

namespace ul::tablegen {

namespace detail {

// Everything that defines one of the two tables: the file's layout (rows,
// row grid, m range, formats) and the simulation behind it.
struct ConfTableSpec {
  const char* stage;
  StageId id;
  const ul::tables::layout::ConfTableLayout& file_layout;
  std::vector<double> levels;       // as many as the layout holds
  int bins;                         // histogram bins of x / mu
  std::uint64_t experiments;        // shipping precision
  std::uint64_t quick_experiments;  // --quick
};

// Levels. The limit search compares C_m with CMax critical values, which
// lie between 0.8 and 0.9999 (CL itself is at least 0.8), so values of C_m
// below 0.8 never decide anything and the levels are concentrated above it.
// There they are spaced so that the quadratic interpolation of the lookups
// has about the same error everywhere: for a distribution of Gumbel shape,
// p = exp(-e^{-y}) (the large-mu form of C_0), the points are placed at
// y = y0 + (y1 - y0) (e^{1.5 u} - 1) / (e^{1.5} - 1), u uniform, from
// p = 0.79 (0.78) to 0.9999, and rounded; the worst interpolation error of
// that model between 0.8 and 0.9999 is 1.0e-4 for CLtable (22 levels) and
// 1.4e-5 for CLtableNew (44 levels). A few levels below 0.8 follow the bulk;
// the lookups extrapolate linearly below the first one.
const std::vector<double>& cltable_levels() {
  static const std::vector<double> levels{0.01,  0.3,   0.6,   0.79,   0.82,   0.85,  0.88,  0.905,
                                          0.925, 0.945, 0.96,  0.972,  0.981,  0.987, 0.992, 0.995,
                                          0.997, 0.998, 0.999, 0.9995, 0.9998, 0.9999};
  return levels;
}

const std::vector<double>& cltablenew_levels() {
  static const std::vector<double> levels{
      0.001,   0.01,    0.05,    0.1,     0.2,     0.3,     0.4,     0.5,     0.6,     0.7,     0.78,
      0.79945, 0.81819, 0.83613, 0.85318, 0.86928, 0.88436, 0.8984,  0.91137, 0.92324, 0.93403, 0.94375,
      0.95243, 0.96011, 0.96685, 0.97271, 0.97774, 0.98203, 0.98564, 0.98865, 0.99113, 0.99315, 0.99477,
      0.99606, 0.99707, 0.99785, 0.99845, 0.9989,  0.99923, 0.99947, 0.99964, 0.99976, 0.99984, 0.9999};
  return levels;
}

ConfTableSpec cltable_spec() {
  return {"cltable", StageId::cltable, ul::tables::layout::kCLtable, cltable_levels(), 4096, 100'000'000, 20'000};
}

ConfTableSpec cltablenew_spec() {
  return {"cltablenew", StageId::cltablenew, ul::tables::layout::kCLtableNew, cltablenew_levels(), 8192, 500'000'000,
          200'000};
}

double round5(double v) { return std::round(v * 1e5) / 1e5; }

// Row grid: exp((i - 1) * step) rounded to the 5 decimals written in the
// file, so that each row holds exactly the mu it declares.
std::vector<double> row_mus(const ConfTableSpec& layout) {
  const auto rows = static_cast<int>(layout.file_layout.rows);
  std::vector<double> mu(static_cast<std::size_t>(rows));
  for (int i = 0; i < rows; ++i) mu[static_cast<std::size_t>(i)] = round5(std::exp(i * layout.file_layout.row_step));
  return mu;
}

// P(N >= m + 1) for N ~ Poisson(mu), summed in long double: the upper tail
// directly when m + 1 > mu (terms decrease at once), else 1 - the lower sum.
double poisson_tail(double mu, int m) {
  const long double lmu = mu;
  if (m + 1 > mu) {
    long double term = std::exp(-lmu);
    for (int n = 1; n <= m + 1; ++n) term *= lmu / n;
    long double sum = 0;
    for (int n = m + 1; n < m + 2000 && term > 1e-30L * sum; ++n) {
      sum += term;
      term *= lmu / (n + 1);
    }
    return static_cast<double>(sum);
  }
  long double term = std::exp(-lmu);
  long double sum = term;
  for (int n = 1; n <= m; ++n) {
    term *= lmu / n;
    sum += term;
  }
  return static_cast<double>(1.0L - sum);
}

std::uint64_t experiment_count(const ConfTableSpec& layout, const StageOptions& options) {
  if (options.experiments > 0) return options.experiments;
  return options.quick ? layout.quick_experiments : layout.experiments;
}

// Identifies a run: shards of different configurations never merge.
std::string config_string(const ConfTableSpec& layout, const StageOptions& options) {
  std::ostringstream s;
  s.precision(17);
  s << layout.stage << " seed=" << options.seed << " experiments=" << experiment_count(layout, options)
    << " rows=" << layout.file_layout.rows << " step=" << layout.file_layout.row_step
    << " m_max=" << layout.file_layout.max_m << " bins=" << layout.bins << " levels=";
  for (double p : layout.levels) s << p << ',';
  return s.str();
}

PartialResult simulate(const ConfTableSpec& layout, const StageOptions& options, const GapGrid& grid,
                       IndexRange range) {
  Progress progress(std::string(layout.stage) + " Monte Carlo", range.size(), options.progress);
  const GapHistogram total = parallel_accumulate(
      range, options.threads, [&] { return GapHistogram(grid); },
      [&](std::uint64_t i, GapHistogram& h) {
        RandomStream stream(options.seed, layout.id, i);
        h.add_experiment(stream);
      },
      [](GapHistogram& into, GapHistogram&& part) { into.merge(part); }, &progress, 1024);
  progress.finish();
  PartialResult result(layout.stage, config_string(layout, options), range);
  total.add_to(result.counts("hist"));
  result.counts("experiments") = {total.experiments()};
  return result;
}

// The computed table, before it is written.
struct ConfTable {
  std::vector<double> mu;                               // rows
  std::vector<std::vector<int>> npts;                   // [row][m]
  std::vector<std::vector<std::vector<double>>> x;      // [row][m][k]
  std::vector<std::vector<std::vector<double>>> sigma;  // [row][m][k], Monte Carlo error (m >= 1)
  int tie_adjustments = 0;
};

// Rounds each x to the 5 decimals of the file and makes the rounded values
// strictly increase in k, as the lookups require: a value that rounds onto
// (or below) the one before it is raised by one unit of the last decimal.
// Only Monte Carlo noise on a very steep part of C_m can cause that; the
// count is reported.
int make_increasing(std::vector<double>& xs) {
  int adjusted = 0;
  long long previous = -1;
  for (double& v : xs) {
    long long r = std::llround(v * 1e5);
    if (r <= previous) {
      r = previous + 1;
      ++adjusted;
    }
    previous = r;
    v = static_cast<double>(r) / 1e5;
  }
  return adjusted;
}

struct Summary {
  double max = 0.0;
  std::vector<double> all;
  void add(double v) {
    max = std::max(max, v);
    all.push_back(v);
  }
  [[nodiscard]] double median() {
    if (all.empty()) return 0.0;
    std::sort(all.begin(), all.end());
    return all[all.size() / 2];
  }
};

ConfTable build_table(const ConfTableSpec& layout, const StageOptions& options, const GapGrid& grid,
                      const PartialResult& result) {
  const auto& hist = result.counts("hist");
  const std::uint64_t n_exp = result.counts("experiments").at(0);
  const std::size_t rows = grid.mu.size();
  const std::size_t levels = layout.levels.size();
  const int ms = static_cast<int>(layout.file_layout.max_m) + 1;

  ConfTable table;
  table.mu = grid.mu;
  table.npts.assign(rows, std::vector<int>(static_cast<std::size_t>(ms), 0));
  table.x.assign(rows, std::vector<std::vector<double>>(static_cast<std::size_t>(ms)));
  table.sigma = table.x;
  std::vector<double> g(rows * static_cast<std::size_t>(ms));
  for (std::size_t i = 0; i < rows; ++i) {
    for (int m = 0; m < ms; ++m) {
      const double tail = poisson_tail(grid.mu[i], m);
      g[i * static_cast<std::size_t>(ms) + static_cast<std::size_t>(m)] = tail;
      int n = 0;
      while (static_cast<std::size_t>(n) < levels && layout.levels[static_cast<std::size_t>(n)] < tail) ++n;
      table.npts[i][static_cast<std::size_t>(m)] = n;
    }
  }

  // m = 0: quantiles of the closed form, one bisection per (row, level).
  const std::uint64_t jobs = rows * levels;
  const std::vector<double> closed = parallel_map(IndexRange{0, jobs}, options.threads, [&](std::uint64_t j) {
    const std::size_t i = j / levels;
    const std::size_t k = j % levels;
    if (static_cast<int>(k) >= table.npts[i][0]) return 0.0;
    return largest_gap_quantile(layout.levels[k], grid.mu[i]);
  });

  // Every cell from the histograms; m = 0 only as a check of the Monte Carlo.
  Summary z0;     // |MC - closed form| / sigma, m = 0
  Summary diff0;  // |MC - closed form|, m = 0
  double sum_z2 = 0.0;
  std::vector<Summary> sigma_by_level(levels);
  for (std::size_t i = 0; i < rows; ++i) {
    for (int m = 0; m < ms; ++m) {
      const std::size_t mm = static_cast<std::size_t>(m);
      const int n = table.npts[i][mm];
      const std::span<const std::uint64_t> cell(hist.data() + grid.cell_offset(i, m), grid.slots());
      const double tail = g[i * static_cast<std::size_t>(ms) + mm];
      auto& xs = table.x[i][mm];
      auto& ss = table.sigma[i][mm];
      for (int k = 0; k < n; ++k) {
        const std::size_t kk = static_cast<std::size_t>(k);
        const CellQuantile q = cell_quantile(cell, grid.mu[i], tail, layout.levels[kk]);
        if (m == 0) {
          const double exact = closed[i * levels + kk];
          xs.push_back(exact);
          ss.push_back(0.0);
          const double z = std::abs(q.x - exact) / q.sigma;
          z0.add(z);
          diff0.add(std::abs(q.x - exact));
          sum_z2 += z * z;
        } else {
          xs.push_back(q.x);
          ss.push_back(q.sigma);
          sigma_by_level[kk].add(q.sigma);
        }
      }
      table.tie_adjustments += make_increasing(xs);
    }
  }

  // Report: the Monte Carlo error per level and the m = 0 check.
  static const ul::io::Format head("(1X,A,I12,A)");
  static const ul::io::Format line("(1X,F8.5,I8,2F11.6)");
  ul::io::console_record(head, {layout.file_layout.file, static_cast<std::int64_t>(n_exp), " experiments"});
  ul::io::console_free({"Monte Carlo standard error of xtab for m >= 1, by level: level, cells, median, max"});
  for (std::size_t k = 0; k < levels; ++k) {
    auto& s = sigma_by_level[k];
    const auto cells = static_cast<std::int64_t>(s.all.size());
    ul::io::console_record(line, {layout.levels[k], cells, s.median(), s.max});
  }
  const double rms = z0.all.empty() ? 0.0 : std::sqrt(sum_z2 / static_cast<double>(z0.all.size()));
  const auto n0 = static_cast<std::int64_t>(z0.all.size());
  const double z0_max = z0.max;
  const double z0_median = z0.median();
  ul::io::console_free({"m = 0, Monte Carlo against the closed form over", n0, "cells: max |diff|", diff0.max,
                        "max |z|", z0_max, "median |z|", z0_median, "rms z", rms});
  ul::io::console_free(
      {"values raised by 1e-5 to keep xtab increasing in k:", static_cast<std::int64_t>(table.tie_adjustments)});
  return table;
}

// The file in its layout. CLtable.txt has two header lines that no
// computation reads: hdr1 the m values 0..50, hdr2 the row mu values, each
// padded with zeros to its 70 values.
std::string table_text(const ConfTableSpec& layout, const ConfTable& table) {
  namespace tl = ul::tables::layout;
  tl::ConfTableText text;
  if (layout.file_layout.header_lines > 0) {
    const auto width = static_cast<std::size_t>(layout.file_layout.header_values);
    std::vector<double> ms(width, 0.0);
    std::vector<double> mus(width, 0.0);
    for (std::size_t j = 0; j < width; ++j) {
      if (j <= static_cast<std::size_t>(layout.file_layout.max_m)) ms[j] = static_cast<double>(j);
      if (j < table.mu.size()) mus[j] = table.mu[j];
    }
    text.header = {ms, mus};
  }
  text.levels = layout.levels;
  for (std::size_t i = 0; i < table.mu.size(); ++i) {
    tl::ConfTableText::Row row;
    row.mu = table.mu[i];
    row.npts.assign(table.npts[i].begin(), table.npts[i].end());
    row.x = table.x[i];
    text.rows.push_back(std::move(row));
  }
  return tl::conf_table_text(layout.file_layout, text);
}

// Reads the table just written back through the library's lookup and
// compares it for m = 0 with the closed form, over x where C_0 lies in
// [0.8, 0.9999] and mu between and on the rows: the error of the table as the
// search sees it (level choice and interpolation in mu included). `mu_lo`
// and `mu_hi` bound the range of mu where the search uses this table.
void check_lookup(const ConfTableSpec& layout, const StageOptions& options, bool new_table, double mu_lo,
                  double mu_hi) {
  // The file just written (and the other table, where it is there), read
  // back from out_dir alone.
  const ul::detail::TableStore store{ul::tables::detail::TableSource{options.out_dir}};
  const ul::Lookups lookups(store, ul::LookupSwitches{});
  double worst = 0.0;
  double worst_mu = 0.0;
  double worst_x = 0.0;
  for (double lmu = std::log(mu_lo); std::exp(lmu) < mu_hi; lmu += 0.0123) {
    const double mu = std::exp(lmu);
    // From the top down: C_0 increases with x, so the scan stops below 0.8
    // (and never evaluates the costly many-term sums at small x).
    for (int j = 999; j >= 1; --j) {
      const double x = mu * j / 1000.0;
      const double exact = largest_gap_cdf(x, mu);
      if (exact < 0.8) break;
      if (exact > 0.9999) continue;
      std::int64_t status = 0;
      const std::int64_t m = 0;
      const double v = new_table ? lookups.ConfLevNew(m, x, mu, status) : lookups.ConfLev(m, x, mu, status);
      if (std::abs(v - exact) > worst) {
        worst = std::abs(v - exact);
        worst_mu = mu;
        worst_x = x;
      }
    }
  }
  ul::io::console_free({layout.file_layout.file, " read back, m = 0, mu from", mu_lo, "to", mu_hi,
                        "where 0.8 <= C_0 <= 0.9999: max |lookup - C_0|", worst, "at mu", worst_mu, "x", worst_x});
}

WrittenTables run_conf_stage(const ConfTableSpec& layout, const StageOptions& options, bool new_table) {
  GapGrid grid;
  grid.mu = row_mus(layout);
  grid.m_max = static_cast<int>(layout.file_layout.max_m);
  grid.bins = layout.bins;
  const std::uint64_t total = experiment_count(layout, options);
  WrittenTables written;
  run_sharded(
      options, layout.stage, config_string(layout, options), total,
      [&](IndexRange range) { return simulate(layout, options, grid, range); },
      [&](const PartialResult& result) {
        const ConfTable table = build_table(layout, options, grid, result);
        write_text_file(options.out_dir / layout.file_layout.file, table_text(layout, table));
        written.push_back({std::string(layout.file_layout.file), result.counts("experiments").at(0)});
        // ConfLevNew answers mu up to 12; above that (and for m > 5) ConfLev does.
        const double mu_switch = ul::tables::layout::kCLtableNew.mu_served;
        if (new_table) {
          check_lookup(layout, options, true, 1.0, mu_switch);
        } else {
          check_lookup(layout, options, false, mu_switch, grid.mu.back());
        }
      });
  return written;
}

}  // namespace detail

WrittenTables stage_cltable(const StageOptions& options) {
  return detail::run_conf_stage(detail::cltable_spec(), options, false);
}

WrittenTables stage_cltablenew(const StageOptions& options) {
  return detail::run_conf_stage(detail::cltablenew_spec(), options, true);
}

}  // namespace ul::tablegen
