// upperlim-validate: checks that the shipped tables are right, and the
// coverage of the limit computed with them.
//
//   upperlim-validate --tables data                 (table checks, a few minutes)
//   upperlim-validate --tables data --coverage      (and the coverage runs)
//   upperlim-validate --tables data --quick         (a tenth of the experiments)
//   upperlim-validate --tables data --coverage --no-checks --slurm run1
//                                                   (the coverage runs as a Slurm job array)
//
// Every check prints its figures and PASS or FAIL against its stated
// tolerance; the exit status is 0 when all pass, 1 when one fails, and 2 when
// a table file cannot be read.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/interrupt.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/files.hpp"
#include "io/format.hpp"
#include "io/progress_display.hpp"
#include "io/standard_streams.hpp"
#include "jobs/cluster_options.hpp"
#include "jobs/shard.hpp"
#include "statistic/fmin.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/layout/files.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"
#include "upperlim/upperlim.hpp"
#include "upperlim/version.hpp"
#include "validate/checks.hpp"
#include "validate/coverage.hpp"
#include "validate/dense_coverage.hpp"

namespace {

// Where the critical values come from the third table (and C_m from
// CLtableNew.txt), and where the low table and ConfLevNew stop.
constexpr double kThirdServed = ul::tables::layout::kCMaxflowNew.mu_served;
constexpr double kLowServed = ul::tables::layout::kCMaxfLow.mu_served;

using ul::validate::CheckResult;

// What a run stopped by Ctrl-C leaves, for its message (set once the
// options are read).
std::string g_interrupted_note = "nothing was written";

void print(const CheckResult& r) {
  static const ul::io::Format head("(1X,A,A,A,1P,E11.3,A,E11.3,A)");
  for (const auto& l : r.lines) ul::io::console_free({std::string_view(l)});
  ul::io::console_record(
      head, {r.passed ? "PASS " : "FAIL ", std::string_view(r.name), ": ", r.worst, " (tolerance", r.tolerance, ")"});
  ul::io::console_free({"      ", std::string_view(r.measure)});
}

// How the coverage experiments of this run are split: all here, one shard
// of them (its counts written to a partial-result file), or the merge of
// every shard's counts.
struct CoverageSplit {
  int index = 0;
  int count = 1;
  bool shard = false;  // --shard given: write the counts (of shard 1/1 too)
  bool merge = false;
  std::filesystem::path dir;  // partial results
  std::string tables;         // fingerprint of the tables the limits use
};

// The fingerprint of the seven table files: coverage shards computed with
// other tables must never be merged.
std::string tables_fingerprint(const std::string& dir) {
  // The files as named in the directory (a file that cannot be read, or a
  // directory in its place, is named before the tables are loaded).
  std::vector<std::filesystem::path> files;
  for (const std::string_view name : ul::tables::layout::reordered(ul::tables::layout::kFingerprintOrder)) {
    files.push_back(std::filesystem::path(dir) / name);
  }
  return ul::jobs::files_fingerprint(files, ul::jobs::FingerprintForm::joined);
}

// Coverage of the 90 % limit: pure signal at ten mu, then unknown
// backgrounds as many events as the signal expects, piled into 5 % of the
// fraction axis or spread over half of it. A case fails when its coverage
// lies more than 3.5 standard errors (of the run and of the tables' own
// Monte Carlo) below 0.9. A shard run only writes its counts (and returns
// true); the merging run prints the table of all of them.
bool coverage(const ul::Tables& tables, const ul::validate::CheckOptions& o, std::uint64_t n_signal,
              std::uint64_t n_background, const CoverageSplit& split) {
  using ul::validate::CoverageCase;
  using ul::validate::CoverageResult;
  static const ul::io::Format head("(1X,A)");
  static const ul::io::Format row("(1X,F7.1,F8.1,F6.2,A,F4.2,I12,F10.5,F9.5,F10.2,I8,I6)");
  static const ul::io::Format row0("(1X,F7.1,A,I12,F10.5,F9.5,F10.2,I8,I6)");
  struct Planned {
    CoverageCase c;
    std::uint64_t n;
  };
  std::vector<Planned> plan;
  for (double mu : {1.0, 2.0, 3.0, 5.0, 10.0, 20.0, 50.0, 100.0, 300.0, 1000.0}) plan.push_back({{mu, 0.0}, n_signal});
  for (double mu : {3.0, 10.0, 50.0, 300.0}) plan.push_back({{mu, mu, 0.4, 0.45}, n_background});
  for (double mu : {3.0, 10.0, 50.0, 300.0}) plan.push_back({{mu, mu, 0.0, 0.5}, n_background});
  for (auto& p : plan) p.n = o.quick ? std::max<std::uint64_t>(p.n / 10, 100) : p.n;

  std::ostringstream config;
  config << "coverage seed=" << o.seed << " signal=" << n_signal << " background=" << n_background
         << " quick=" << o.quick << " tables=" << split.tables << " cases=" << plan.size();
  // The shards split every case's experiments alike; the index range of a
  // partial result is that of the first case.
  const std::uint64_t units = plan.front().n;
  std::vector<CoverageResult> results(plan.size());
  if (split.merge) {
    const ul::jobs::PartialResult merged = ul::jobs::merge_partials(split.dir, "coverage", config.str(), units);
    for (std::size_t k = 0; k < plan.size(); ++k) {
      results[k].c = plan[k].c;
      results[k].experiments = merged.counts("experiments").at(k);
      results[k].covered = merged.counts("covered").at(k);
      results[k].search_failed = merged.counts("failed").at(k);
      results[k].messages = merged.counts("messages").at(k);
    }
  } else {
    ul::jobs::PartialResult part("coverage", config.str(), ul::jobs::shard_range(units, split.index, split.count));
    for (auto* name : {"experiments", "covered", "failed", "messages"}) part.counts(name).assign(plan.size(), 0);
    // On a terminal: the cases done and the time left.
    const ul::Progress progress(ul::io::terminal_progress("upperlim-validate", "coverage cases"));
    progress.expect(plan.size());
    for (std::size_t k = 0; k < plan.size(); ++k) {
      results[k] = ul::validate::run_coverage_range(tables, plan[k].c,
                                                    ul::jobs::shard_range(plan[k].n, split.index, split.count), o.seed,
                                                    static_cast<std::uint32_t>(k), o.threads);
      part.counts("experiments")[k] = results[k].experiments;
      part.counts("covered")[k] = results[k].covered;
      part.counts("failed")[k] = results[k].search_failed;
      part.counts("messages")[k] = results[k].messages;
      progress.advance(1);
    }
    ul::io::clear_terminal_progress();
    if (split.shard) {
      std::filesystem::create_directories(split.dir);
      const auto file = ul::jobs::shard_file(split.dir, "coverage", split.index, split.count);
      part.write(file);
      const std::string name = file.string();
      ul::io::console_free({"shard written: ", std::string_view(name)});
      return true;
    }
  }

  ul::io::console_record(head, {"coverage of UpperLim(0.9, 1, N, FC, 0, FB, status)"});
  ul::io::console_record(head, {"     mu  background in    experiments  coverage    error (c-0.9)/s  failed  msgs"});
  bool ok = true;
  double worst = 0.0;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const CoverageResult& r = results[k];
    const double n_table = plan[k].c.mu <= kThirdServed ? static_cast<double>(o.table_experiments_third)
                           : plan[k].c.mu > kLowServed  ? static_cast<double>(o.table_experiments_main)
                                                        : static_cast<double>(o.table_experiments_low);
    const double s = std::sqrt(r.sigma_nominal() * r.sigma_nominal() + 0.09 / n_table);
    const double z = (r.coverage() - 0.9) / s;
    worst = std::max(worst, -z);
    if (z < -3.5) ok = false;
    const auto n_run = static_cast<std::int64_t>(r.experiments);
    const auto failed = static_cast<std::int64_t>(r.search_failed);
    const auto messages = static_cast<std::int64_t>(r.messages);
    if (plan[k].c.background > 0.0) {
      ul::io::console_record(row, {plan[k].c.mu, plan[k].c.background, plan[k].c.bg_from, "-", plan[k].c.bg_to, n_run,
                                   r.coverage(), r.sigma(), z, failed, messages});
    } else {
      ul::io::console_record(row0,
                             {plan[k].c.mu, "     none         ", n_run, r.coverage(), r.sigma(), z, failed, messages});
    }
  }
  CheckResult res;
  res.name = "coverage";
  res.measure = "largest shortfall of the coverage below 0.9, in standard errors";
  res.worst = worst;
  res.tolerance = 3.5;
  res.passed = ok;
  print(res);
  return ok;
}

struct DenseOptions {
  bool run = false;
  std::string grid = "all";
  std::vector<double> mu;  // overrides the grid when given
  std::vector<std::string> combos = {"0.9:0",   "0.8:0",   "0.95:0",   "0.99:0",
                                     "0.9:0.1", "0.8:0.1", "0.95:0.1", "0.99:0.1"};
  std::uint64_t experiments = 1'000'000;  // at CL 0.9, fmin 0
  double error = 5e-4;                    // binomial error aimed at elsewhere
  double sigmas = 3.5;                    // a point fails below CL - sigmas * combined error
  std::string out;                        // result lines appended here as they come
  std::string losses;                     // every loss appended here (events included)
};

// Dense coverage: every (mu, CL, fmin) of the plan, one line each as it
// completes. The combined error of a point is that of its experiments and
// of the critical value of the table that serves its mu, both binomial at
// the nominal level. A point fails when its coverage lies more than
// `sigmas` combined errors below CL, or when it has a loss beyond the
// search tolerance.
bool dense_coverage(const ul::Tables& tables, const ul::validate::CheckOptions& o, const DenseOptions& d) {
  using ul::validate::DenseCombo;
  std::vector<DenseCombo> combos;
  for (const std::string& c : d.combos) {
    const auto colon = c.find(':');
    if (colon == std::string::npos) throw ul::ArgumentError("combo", "CL:fmin", "combo \"" + c + "\" is not CL:fmin");
    DenseCombo k;
    k.cl = std::stod(c.substr(0, colon));
    const double fmin = std::stod(c.substr(colon + 1));
    const auto it =
        std::find_if(ul::kFmin.begin() + 1, ul::kFmin.end(), [&](double v) { return std::fabs(v - fmin) < 1e-6; });
    if (it == ul::kFmin.end())
      throw ul::ArgumentError("combo", "CL:fmin", "fmin " + c.substr(colon + 1) + " is not one of the seven");
    k.ifmin = it - ul::kFmin.begin();
    // 10^6 (or as asked) at CL 0.9 and fmin 0; elsewhere enough for the
    // binomial error aimed at, at most as many.
    const double n = std::ceil(k.cl * (1.0 - k.cl) / (d.error * d.error));
    k.experiments = (std::fabs(k.cl - 0.9) < 1e-9 && k.ifmin == 1)
                        ? d.experiments
                        : std::min<std::uint64_t>(d.experiments, static_cast<std::uint64_t>(n));
    if (o.quick) k.experiments = std::max<std::uint64_t>(k.experiments / 10, 100);
    combos.push_back(k);
  }
  const std::vector<double> grid = d.mu.empty() ? ul::validate::dense_grid(d.grid) : d.mu;
  std::ofstream out;
  if (!d.out.empty()) {
    out.open(d.out, std::ios::app);
    if (!out) throw std::runtime_error("cannot open " + d.out);
    out << "# mu CL fmin experiments covered coverage binomial_error table_error z P(fup<=0) moved losses "
           "losses_in_tolerance failed messages seconds\n";
    out.flush();
  }
  static const ul::io::Format head("(1X,A)");
  static const ul::io::Format row("(1X,F8.3,F6.3,F5.2,I9,F9.5,F9.5,F8.2,F9.5,I7,I5,I5,I4,F8.1)");
  ul::io::console_record(head, {"dense coverage of UpperLim(CL, Ifmin, N, FC, 0, FB, status), pure signal"});
  ul::io::console_record(
      head, {"      mu    CL fmin     n    coverage  comb.err     z  P(fup<=0) moved loss ltol fail    s"});
  bool ok = true;
  int points = 0, below1 = 0, below2 = 0, below3 = 0;
  double worst = 0.0;
  std::uint64_t losses = 0, losses_tol = 0;
  // On a terminal: the points done and the time left, cleared before each row.
  const ul::Progress progress(ul::io::terminal_progress("upperlim-validate", "points of mu"));
  progress.expect(grid.size());
  for (double mu : grid) {
    ul::check_interrupt();
    const auto t0 = std::chrono::steady_clock::now();
    const auto counts = ul::validate::run_dense_point(tables, mu, combos, o.seed, o.threads, d.losses);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ul::io::clear_terminal_progress();
    for (std::size_t k = 0; k < combos.size(); ++k) {
      const auto& c = counts[k];
      const double cl = combos[k].cl;
      const double n = static_cast<double>(c.experiments);
      const double cov = static_cast<double>(c.covered) / n;
      const double binom = std::sqrt(cl * (1.0 - cl) / n);
      const double tab = ul::validate::table_error(mu, cl, o.table_experiments_third, o.table_experiments_low,
                                                   o.table_experiments_main);
      const double s = std::sqrt(binom * binom + tab * tab);
      const double z = (cov - cl) / s;
      const double stat = static_cast<double>(c.not_excluded) / n;
      ++points;
      below1 += z < -1.0;
      below2 += z < -2.0;
      below3 += z < -3.0;
      worst = std::max(worst, -z);
      losses += c.losses;
      losses_tol += c.losses_in_tolerance;
      if (z < -d.sigmas || c.losses > 0) ok = false;
      const double fmin = ul::kFmin[static_cast<std::size_t>(combos[k].ifmin)];
      ul::io::console_record(
          row, {mu, cl, fmin, static_cast<std::int64_t>(c.experiments), cov, s, z, stat,
                static_cast<std::int64_t>(c.moved), static_cast<std::int64_t>(c.losses),
                static_cast<std::int64_t>(c.losses_in_tolerance), static_cast<std::int64_t>(c.failed), seconds});
      if (out) {
        std::ostringstream line;
        line.precision(8);
        line << mu << ' ' << cl << ' ' << fmin << ' ' << c.experiments << ' ' << c.covered << ' ' << cov << ' ' << binom
             << ' ' << tab << ' ' << z << ' ' << stat << ' ' << c.moved << ' ' << c.losses << ' '
             << c.losses_in_tolerance << ' ' << c.failed << ' ' << c.messages << ' ' << seconds << '\n';
        out << line.str();
        out.flush();
      }
    }
    std::fflush(stdout);
    progress.advance(1);
  }
  ul::io::clear_terminal_progress();
  ul::io::console_free({"dense coverage:", points, "points;", below1, "below CL by more than 1 combined error,", below2,
                        "by more than 2,", below3, "by more than 3; losses", static_cast<std::int64_t>(losses),
                        "(within the search tolerance:", static_cast<std::int64_t>(losses_tol), ")"});
  CheckResult res;
  res.name = "dense coverage";
  res.measure = "largest shortfall below CL in combined errors (fails also on any loss beyond the search tolerance)";
  res.worst = worst;
  res.tolerance = d.sigmas;
  res.passed = ok;
  print(res);
  return ok;
}

// What the command line asks for.
struct Arguments {
  ul::validate::CheckOptions o;
  std::string tables = ".";
  bool do_coverage = false;
  bool no_checks = false;
  std::uint64_t n_signal = 100'000;
  std::uint64_t n_background = 20'000;
  DenseOptions dense;
  std::uint64_t bias_experiments = 0;
  double bias_mu_max = 1000.0;
  bool bias_every_low_cell = false;
  std::string shard;
  std::string shard_dir;
  CoverageSplit split;
  ul::jobs::slurm::ClusterOptions cluster;
};

void add_options(CLI::App& app, Arguments& a) {
  auto& o = a.o;
  auto& dense = a.dense;
  app.name("upperlim-validate");
  app.set_version_flag("--version", "upperlim-validate " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.add_option("--tables", a.tables, "directory of the seven table files")->capture_default_str();
  app.add_option("--seed", o.seed, "base seed of the fresh Monte Carlo runs")->capture_default_str();
  app.add_option("--threads", o.threads, "threads (0: every core)");
  app.add_flag("--quick", o.quick, "a tenth of the experiments");
  app.add_flag("--coverage", a.do_coverage, "also run the coverage experiments through UpperLim");
  app.add_flag("--no-checks", a.no_checks, "skip the table checks");
  app.add_option("--coverage-experiments", a.n_signal, "experiments per pure-signal coverage case")
      ->capture_default_str();
  app.add_option("--background-experiments", a.n_background, "experiments per background coverage case")
      ->capture_default_str();
  app.add_option("--table-experiments", o.table_experiments_third,
                 "experiments behind the third CMax table (its error enters the tolerances)")
      ->capture_default_str();
  app.add_option("--table-experiments-low", o.table_experiments_low, "experiments behind CMaxfLow.txt")
      ->capture_default_str();
  app.add_option("--table-experiments-main", o.table_experiments_main, "experiments behind CMaxf.txt")
      ->capture_default_str();
  app.add_option("--interpolation-bias", a.bias_experiments,
                 "measure the interpolation bias of the critical values with this many experiments per mid-point");
  app.add_option("--interpolation-mu-max", a.bias_mu_max, "largest tabulated mu of the interpolation-bias check")
      ->capture_default_str();
  app.add_flag("--interpolation-low-all", a.bias_every_low_cell,
               "the interpolation-bias check at every cell of the low table from 45 to 54.5");
  app.add_flag(
      "--dense-coverage", dense.run,
      "coverage on a dense grid of mu at several CL and fmin, with the statistic's own coverage and the losses");
  app.add_option("--dense-grid", dense.grid, "grid of the dense run: log, switch, twelve, rows or all")
      ->capture_default_str();
  app.add_option("--dense-mu", dense.mu, "true mu of the dense run (instead of the grid)")->delimiter(',');
  app.add_option("--dense-combos", dense.combos, "CL:fmin pairs of the dense run")->delimiter(',');
  app.add_option("--dense-experiments", dense.experiments, "experiments per point at CL 0.9 and fmin 0")
      ->capture_default_str();
  app.add_option("--dense-error", dense.error, "binomial error aimed at for the other CL and fmin")
      ->capture_default_str();
  app.add_option("--dense-sigmas", dense.sigmas, "a point fails this many combined errors below CL")
      ->capture_default_str();
  app.add_option("--dense-losses", dense.losses,
                 "file to which every loss of the dense run is appended, with its events");
  app.add_option("--dense-out", dense.out, "file to which the dense results are appended, one line per point");
  app.add_option("--shard", a.shard, "run only shard K of N of the coverage experiments and write its counts");
  app.add_option("--shard-dir", a.shard_dir, "directory of the shards' counts (default: shards)");
  app.add_flag("--merge", a.split.merge, "print the coverage from the counts of every shard in the shard directory");
  ul::jobs::slurm::add_cluster_options(app, a.cluster);
}

// One job array over the coverage experiments, and a merge job that prints
// the table (and runs the table checks unless --no-checks).
int submit_to_slurm(const Arguments& a) {
  const auto& o = a.o;
  const auto& cluster = a.cluster;
  const std::string& tables = a.tables;
  const std::uint64_t n_signal = a.n_signal;
  const std::uint64_t n_background = a.n_background;
  const bool no_checks = a.no_checks;
  namespace slurm = ul::jobs::slurm;
  slurm::Plan plan;
  plan.dir = std::filesystem::absolute(cluster.dir).lexically_normal();
  std::vector<std::string> command{slurm::self_path(),
                                   "--tables",
                                   std::filesystem::absolute(tables).lexically_normal().string(),
                                   "--seed",
                                   std::to_string(o.seed),
                                   "--coverage",
                                   "--coverage-experiments",
                                   std::to_string(n_signal),
                                   "--background-experiments",
                                   std::to_string(n_background),
                                   "--table-experiments",
                                   std::to_string(o.table_experiments_third),
                                   "--table-experiments-low",
                                   std::to_string(o.table_experiments_low),
                                   "--table-experiments-main",
                                   std::to_string(o.table_experiments_main)};
  if (o.quick) command.emplace_back("--quick");
  slurm::Step step;
  step.name = "coverage";
  step.shard_stages = {"coverage"};
  // Measured: 1.0e-4 core-seconds per experiment over the mix of cases
  // (release build, load 31 of 15 cores; see data/README.md).
  const double scale = o.quick ? 0.1 : 1.0;
  const double work = 1.0e-4 * scale * (10.0 * static_cast<double>(n_signal) + 8.0 * static_cast<double>(n_background));
  step.tasks = cluster.tasks_for(work);
  step.task_core_seconds = work / step.tasks;
  step.task_memory_mb = 50.0;  // measured: 15 MB (docs/cluster.md)
  step.task_command = command;
  step.task_command.emplace_back("--no-checks");
  step.merge_command = command;
  if (no_checks) step.merge_command.emplace_back("--no-checks");
  step.merge_command.insert(step.merge_command.end(), {"--merge", "--shard-dir", (plan.dir / "shards").string()});
  // The table checks of the merge: 186 core-seconds measured (4 threads),
  // 15 MB, as the merge alone (docs/cluster.md).
  step.merge_core_seconds = no_checks ? 10.0 : 250.0;
  step.merge_memory_mb = 100.0;
  plan.steps.push_back(std::move(step));
  return slurm::run_plan(plan, cluster.site, cluster.action());
}

// The table checks, coverage runs and bias measurement asked for, on the
// tables of --tables, and their verdict; 0 when every one passed.
int run_checks(Arguments& a) {
  const auto& o = a.o;
  const std::string& tables = a.tables;
  const auto& dense = a.dense;
  auto& split = a.split;
  split.tables = tables_fingerprint(tables);
  // Every table file read and checked before anything runs; then only read,
  // by the threads of every check and run.
  const ul::Tables loaded = ul::Tables::load(tables);
  const ul::Lookups lookups(loaded.store(), ul::LookupSwitches{});
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  if (!a.no_checks) {
    std::vector<CheckResult> results;
    const auto run_check = [&](const CheckResult& r) {
      print(r);
      ok = ok && r.passed;
      results.push_back(r);
    };
    run_check(ul::validate::check_m0_nodes(tables, false));
    run_check(ul::validate::check_m0_nodes(tables, true));
    const CheckResult low = ul::validate::check_m0_lookup(lookups, 1.0, kThirdServed, o.threads);
    run_check(low);
    run_check(ul::validate::check_m0_lookup(lookups, kThirdServed, kLowServed, o.threads));
    run_check(ul::validate::check_cinf_normal(lookups));
    run_check(ul::validate::check_y_vs_clf(lookups));
    run_check(ul::validate::check_cm_spots(tables, o));
    run_check(ul::validate::check_exact_cl_regime(tables, o, low.worst));
    run_check(ul::validate::check_critical_values(lookups, o));
  }
  if (a.do_coverage) ok = coverage(loaded, o, a.n_signal, a.n_background, split) && ok;
  if (dense.run) ok = dense_coverage(loaded, o, dense) && ok;
  if (a.bias_experiments > 0) {
    const CheckResult r =
        ul::validate::check_interpolation_bias(lookups, o, a.bias_experiments, a.bias_mu_max, a.bias_every_low_cell);
    print(r);
    ok = ok && r.passed;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ul::io::console_free({ok ? "all checks passed in" : "SOME CHECKS FAILED, after", seconds, "s"});
  return ok ? 0 : 1;
}

int run(int argc, char** argv) {
  Arguments a;
  auto& split = a.split;
  auto& dense = a.dense;
  CLI::App app{"Checks the shipped tables of the upper-limit library against independent references."};
  add_options(app, a);
  try {
    app.parse(argc, argv);
    if (!a.shard.empty()) ul::jobs::parse_shard(a.shard, split.index, split.count);
    split.shard = !a.shard.empty();
    std::string problem = ul::jobs::slurm::check_cluster_options(a.cluster, !a.shard.empty() || split.merge);
    if (problem.empty() && (!a.shard.empty() || split.merge || a.cluster.active()) && !a.do_coverage) {
      problem = "--shard, --merge and --slurm split the coverage runs: give --coverage";
    }
    if (problem.empty() && split.shard && split.merge) problem = "--shard and --merge exclude each other";
    if (!problem.empty()) throw ul::ArgumentError("options", "", problem);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const ul::ArgumentError& e) {
    std::fprintf(stderr, "upperlim-validate: %s\n", e.what());
    return 1;
  }
  split.dir = a.shard_dir.empty() ? std::filesystem::path("shards") : std::filesystem::path(a.shard_dir);
  if (a.cluster.active()) return submit_to_slurm(a);
  if (split.shard) a.no_checks = true;  // a shard computes its share of the coverage runs only
  ul::install_interrupt_handler();
  g_interrupted_note = "the results printed above are those of the checks that finished; the others did not run";
  if (split.shard) g_interrupted_note += "; no shard file was written to " + split.dir.string();
  if (dense.run && !dense.out.empty()) {
    g_interrupted_note += "; " + dense.out + " holds whole lines of the points that finished only";
  }
  return run_checks(a);
}

}  // namespace

static int run_main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ul::FatalError& e) {
    std::fprintf(stderr, "upperlim-validate: %s\n", e.what());
    return ul::kFatalExitStatus;
  } catch (const ul::Cancelled&) {
    std::fflush(stdout);
    ul::io::clear_terminal_progress();
    std::fprintf(stderr, "upperlim-validate: interrupted (Ctrl-C): the run stopped; %s\n", g_interrupted_note.c_str());
    return ul::kExitInterrupted;
  } catch (const ul::ProgramStop&) {
    std::fprintf(stderr, "upperlim-validate: a library routine stopped the program\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upperlim-validate: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  // Before any file is opened: no file may become standard output or error.
  if (!ul::io::ensure_standard_descriptors()) return ul::kFatalExitStatus;
  return ul::io::finish_standard_output("upperlim-validate", run_main(argc, argv), ul::kFatalExitStatus);
}
