// upperlim-validate: checks that the shipped tables are right, and the
// coverage of the limit computed with them.
//
//   upperlim-validate --tables data                 (table checks, a few minutes)
//   upperlim-validate --tables data --coverage      (and the coverage runs)
//   upperlim-validate --tables data --quick         (a tenth of the experiments)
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
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/format.hpp"
#include "tables/table_files.hpp"
#include "tools/validate/checks.hpp"
#include "tools/validate/coverage.hpp"
#include "upperlim/version.hpp"

namespace {

using ul::validate::CheckResult;

void print(const CheckResult& r) {
  static const ul::io::Format head("(1X,A,A,A,1P,E11.3,A,E11.3,A)");
  for (const auto& l : r.lines) ul::io::console_free({std::string_view(l)});
  ul::io::console_record(head, {r.passed ? "PASS " : "FAIL ", std::string_view(r.name), ": ",
                                r.worst, " (tolerance", r.tolerance, ")"});
  ul::io::console_free({"      ", std::string_view(r.measure)});
}

// Coverage of the 90 % limit: pure signal at ten mu, then unknown
// backgrounds as many events as the signal expects, piled into 5 % of the
// fraction axis or spread over half of it. A case fails when its coverage
// lies more than 3.5 standard errors (of the run and of the tables' own
// Monte Carlo) below 0.9.
bool coverage(const ul::validate::CheckOptions& o, std::uint64_t n_signal, std::uint64_t n_background) {
  using ul::validate::CoverageCase;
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
  ul::io::console_record(head, {"coverage of UpperLim(0.9, 1, N, FC, 0, FB, status)"});
  ul::io::console_record(head, {"     mu  background in    experiments  coverage    error (c-0.9)/s  failed  msgs"});
  bool ok = true;
  double worst = 0.0;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const auto n = o.quick ? std::max<std::uint64_t>(plan[k].n / 10, 100) : plan[k].n;
    const auto r = ul::validate::run_coverage(plan[k].c, n, o.seed, static_cast<std::uint32_t>(k), o.threads);
    const double n_table = plan[k].c.mu <= 12.0 ? static_cast<double>(o.table_experiments_third)
                           : plan[k].c.mu > 54.5 ? static_cast<double>(o.table_experiments_main)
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
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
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
    const CheckResult low = ul::validate::check_m0_lookup(1.0, 12.0, o.threads);
    run_check(low);
    run_check(ul::validate::check_m0_lookup(12.0, 54.5, o.threads));
    run_check(ul::validate::check_cinf_normal());
    run_check(ul::validate::check_y_vs_clf());
    run_check(ul::validate::check_cm_spots(tables, o));
    run_check(ul::validate::check_exact_cl_regime(tables, o, low.worst));
    run_check(ul::validate::check_critical_values(o));
  }
  if (do_coverage) ok = coverage(o, n_signal, n_background) && ok;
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
