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

#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/format.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/table_files.hpp"
#include "tools/tablegen/cluster_options.hpp"
#include "tools/tablegen/shard.hpp"
#include "tools/validate/checks.hpp"
#include "tools/validate/coverage.hpp"
#include "upperlim/version.hpp"

namespace {

// Where the critical values come from the third table (and C_m from
// CLtableNew.txt), and where the low table and ConfLevNew stop.
constexpr double kThirdServed = ul::tables::layout::kCMaxflowNew.mu_served;
constexpr double kLowServed = ul::tables::layout::kCMaxfLow.mu_served;


using ul::validate::CheckResult;

void print(const CheckResult& r) {
  static const ul::io::Format head("(1X,A,A,A,1P,E11.3,A,E11.3,A)");
  for (const auto& l : r.lines) ul::io::console_free({std::string_view(l)});
  ul::io::console_record(head, {r.passed ? "PASS " : "FAIL ", std::string_view(r.name), ": ",
                                r.worst, " (tolerance", r.tolerance, ")"});
  ul::io::console_free({"      ", std::string_view(r.measure)});
}

// How the coverage experiments of this run are split: all here, one shard
// of them (its counts written to a partial-result file), or the merge of
// every shard's counts.
struct CoverageSplit {
  int index = 0;
  int count = 1;
  bool merge = false;
  std::filesystem::path dir;  // partial results
  std::string tables;         // fingerprint of the tables the limits use
};

// FNV-1a of the seven table files: coverage shards computed with other
// tables must never be merged.
std::string tables_fingerprint(const std::string& dir) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const char* name : {"CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt", "CMaxflowNew.txt",
                           "CMaxfLow.txt", "CMaxf.txt"}) {
    std::ifstream in(std::filesystem::path(dir) / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (unsigned char ch : bytes) {
      h ^= ch;
      h *= 1099511628211ULL;
    }
  }
  std::ostringstream s;
  s << std::hex << h;
  return s.str();
}

// Coverage of the 90 % limit: pure signal at ten mu, then unknown
// backgrounds as many events as the signal expects, piled into 5 % of the
// fraction axis or spread over half of it. A case fails when its coverage
// lies more than 3.5 standard errors (of the run and of the tables' own
// Monte Carlo) below 0.9. A shard run only writes its counts (and returns
// true); the merging run prints the table of all of them.
bool coverage(const ul::validate::CheckOptions& o, std::uint64_t n_signal, std::uint64_t n_background,
              const CoverageSplit& split) {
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
    const ul::tablegen::PartialResult merged = ul::tablegen::merge_partials(split.dir, "coverage", config.str(), units);
    for (std::size_t k = 0; k < plan.size(); ++k) {
      results[k].c = plan[k].c;
      results[k].experiments = merged.counts("experiments").at(k);
      results[k].covered = merged.counts("covered").at(k);
      results[k].search_failed = merged.counts("failed").at(k);
      results[k].messages = merged.counts("messages").at(k);
    }
  } else {
    ul::tablegen::PartialResult part("coverage", config.str(), ul::tablegen::shard_range(units, split.index, split.count));
    for (auto* name : {"experiments", "covered", "failed", "messages"}) part.counts(name).assign(plan.size(), 0);
    for (std::size_t k = 0; k < plan.size(); ++k) {
      results[k] = ul::validate::run_coverage_range(plan[k].c, ul::tablegen::shard_range(plan[k].n, split.index, split.count),
                                                    o.seed, static_cast<std::uint32_t>(k), o.threads);
      part.counts("experiments")[k] = results[k].experiments;
      part.counts("covered")[k] = results[k].covered;
      part.counts("failed")[k] = results[k].search_failed;
      part.counts("messages")[k] = results[k].messages;
    }
    if (split.count > 1) {
      std::filesystem::create_directories(split.dir);
      const auto file = ul::tablegen::shard_file(split.dir, "coverage", split.index, split.count);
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
                           : plan[k].c.mu > kLowServed ? static_cast<double>(o.table_experiments_main)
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
      ul::io::console_record(row0, {plan[k].c.mu, "     none         ", n_run, r.coverage(), r.sigma(), z, failed,
                                    messages});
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

int run(int argc, char** argv) {
  ul::validate::CheckOptions o;
  std::string tables = ".";
  bool do_coverage = false;
  bool no_checks = false;
  std::uint64_t n_signal = 100'000;
  std::uint64_t n_background = 20'000;
  CLI::App app{"Checks the shipped tables of the upper-limit library against independent references."};
  app.name("upperlim-validate");
  app.set_version_flag("--version", "upperlim-validate " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.add_option("--tables", tables, "directory of the seven table files")->capture_default_str();
  app.add_option("--seed", o.seed, "base seed of the fresh Monte Carlo runs")->capture_default_str();
  app.add_option("--threads", o.threads, "threads and worker processes (0: every core)");
  app.add_flag("--quick", o.quick, "a tenth of the experiments");
  app.add_flag("--coverage", do_coverage, "also run the coverage experiments through UpperLim");
  app.add_flag("--no-checks", no_checks, "skip the table checks");
  app.add_option("--coverage-experiments", n_signal, "experiments per pure-signal coverage case")->capture_default_str();
  app.add_option("--background-experiments", n_background, "experiments per background coverage case")
      ->capture_default_str();
  app.add_option("--table-experiments", o.table_experiments_third,
                 "experiments behind the third CMax table (its error enters the tolerances)")
      ->capture_default_str();
  app.add_option("--table-experiments-low", o.table_experiments_low, "experiments behind CMaxfLow.txt")
      ->capture_default_str();
  app.add_option("--table-experiments-main", o.table_experiments_main, "experiments behind CMaxf.txt")
      ->capture_default_str();
  std::string shard;
  std::string shard_dir;
  CoverageSplit split;
  app.add_option("--shard", shard, "run only shard K of N of the coverage experiments and write its counts");
  app.add_option("--shard-dir", shard_dir, "directory of the shards' counts (default: shards)");
  app.add_flag("--merge", split.merge, "print the coverage from the counts of every shard in the shard directory");
  ul::tablegen::slurm::ClusterOptions cluster;
  ul::tablegen::slurm::add_cluster_options(app, cluster);
  try {
    app.parse(argc, argv);
    if (!shard.empty()) ul::tablegen::parse_shard(shard, split.index, split.count);
    std::string problem = ul::tablegen::slurm::check_cluster_options(cluster, !shard.empty() || split.merge);
    if (problem.empty() && (!shard.empty() || split.merge || cluster.active()) && !do_coverage) {
      problem = "--shard, --merge and --slurm split the coverage runs: give --coverage";
    }
    if (problem.empty() && split.count > 1 && split.merge) problem = "--shard and --merge exclude each other";
    if (!problem.empty()) throw std::invalid_argument(problem);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "upperlim-validate: %s\n", e.what());
    return 1;
  }
  split.dir = shard_dir.empty() ? std::filesystem::path("shards") : std::filesystem::path(shard_dir);
  if (cluster.active()) {
    // One job array over the coverage experiments, and a merge job that
    // prints the table (and runs the table checks unless --no-checks).
    namespace slurm = ul::tablegen::slurm;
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
    step.task_memory_mb = 200.0;
    step.task_command = command;
    step.task_command.emplace_back("--no-checks");
    step.merge_command = command;
    if (no_checks) step.merge_command.emplace_back("--no-checks");
    step.merge_command.insert(step.merge_command.end(), {"--merge", "--shard-dir", (plan.dir / "shards").string()});
    step.merge_core_seconds = no_checks ? 10.0 : 1500.0;
    step.merge_memory_mb = 1000.0;
    plan.steps.push_back(std::move(step));
    return slurm::run_plan(plan, cluster.site, cluster.action());
  }
  split.tables = tables_fingerprint(tables);
  if (split.count > 1) no_checks = true;  // a shard computes its share of the coverage runs only
  ul::tables::set_table_directory(tables);
  ul::validate::load_all_tables();
  bool ok = true;
  const auto start = std::chrono::steady_clock::now();
  if (!no_checks) {
    std::vector<CheckResult> results;
    const auto run_check = [&](const CheckResult& r) {
      print(r);
      ok = ok && r.passed;
      results.push_back(r);
    };
    run_check(ul::validate::check_m0_nodes(tables, false));
    run_check(ul::validate::check_m0_nodes(tables, true));
    const CheckResult low = ul::validate::check_m0_lookup(1.0, kThirdServed, o.threads);
    run_check(low);
    run_check(ul::validate::check_m0_lookup(kThirdServed, kLowServed, o.threads));
    run_check(ul::validate::check_cinf_normal());
    run_check(ul::validate::check_y_vs_clf());
    run_check(ul::validate::check_cm_spots(tables, o));
    run_check(ul::validate::check_exact_cl_regime(tables, o, low.worst));
    run_check(ul::validate::check_critical_values(o));
  }
  if (do_coverage) ok = coverage(o, n_signal, n_background, split) && ok;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ul::io::console_free({ok ? "all checks passed in" : "SOME CHECKS FAILED, after", seconds, "s"});
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ul::FatalError& e) {
    std::fprintf(stderr, "upperlim-validate: %s\n", e.what());
    return ul::kFatalExitStatus;
  } catch (const ul::ProgramStop&) {
    std::fprintf(stderr, "upperlim-validate: a library routine stopped the program\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upperlim-validate: %s\n", e.what());
    return 1;
  }
}
