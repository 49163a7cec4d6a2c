// Command-line options of a run on a Slurm cluster, shared by the programs
// that can submit their sharded work as job arrays (see slurm.hpp).
#pragma once

#include <CLI/CLI.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "jobs/slurm.hpp"

namespace ul::jobs::slurm {

struct ClusterOptions {
  std::string dir;        // the run directory; empty: run here, not on a cluster
  bool print = false;     // write the scripts and print them, submit nothing
  bool resubmit = false;  // submit only what is missing of the run in dir
  int tasks = 0;          // array size (0: from the estimated work)
  SiteOptions site;

  [[nodiscard]] bool active() const { return !dir.empty(); }
  [[nodiscard]] Action action() const { return print ? Action::print : resubmit ? Action::resubmit : Action::submit; }
  /// The array size for a step of `core_seconds` of work: the --tasks given
  /// (refused when submitted if the cluster's MaxArraySize does not allow
  /// it), else tasks of about two hours at --cpus-per-task (at least 1, at
  /// most what the cluster allows in one array, 1000 where it cannot be
  /// asked).
  [[nodiscard]] int tasks_for(double core_seconds) const {
    if (tasks > 0) return tasks;
    const double per_task = 2.0 * 3600.0 * site.cpus_per_task;
    const double n = core_seconds / per_task;
    const int most = max_array_tasks(site);
    return n < 1.0 ? 1 : n > most ? most : static_cast<int>(n + 0.999999);
  }
};

inline void add_cluster_options(CLI::App& app, ClusterOptions& o) {
  const char* group = "Slurm";
  app.add_option("--slurm", o.dir,
                 "submit the run to Slurm as job arrays: scripts, logs and partial results in this directory")
      ->group(group);
  app.add_flag("--slurm-print", o.print, "with --slurm: write the job scripts and print them, submit nothing")
      ->group(group);
  app.add_flag("--slurm-resubmit", o.resubmit,
               "with --slurm: submit only the tasks whose partial results are missing, and the merges not done")
      ->group(group);
  app.add_option("--tasks", o.tasks, "array tasks (shards) per step (default: about two hours each)")
      ->check(CLI::Range(1, 100000))
      ->group(group);
  app.add_option("--cpus-per-task", o.site.cpus_per_task, "threads of each job")
      ->check(CLI::Range(1, 4096))
      ->capture_default_str()
      ->group(group);
  app.add_option("--partition", o.site.partition, "sbatch --partition")->group(group);
  app.add_option("--account", o.site.account, "sbatch --account")->group(group);
  app.add_option("--time-limit", o.site.time_limit, "sbatch --time of every job (default: estimated per job)")
      ->group(group);
  app.add_option("--sbatch-option", o.site.extra, "a further sbatch option for every job (repeatable)")
      ->allow_extra_args(false)
      ->group(group);
  app.add_option("--sbatch", o.site.sbatch, "the sbatch command")->capture_default_str()->group(group);
}

/// The arguments without the options of a Slurm submission (those of
/// add_cluster_options) nor the further ones named (`with_value`: options
/// taking a value, as "--name VALUE" or "--name=VALUE"; `flags`: options
/// without one): what the jobs of the run are given, before each adds its
/// own shard and thread options.
inline std::vector<std::string> without_cluster_options(const std::vector<std::string>& args,
                                                        std::vector<std::string> with_value,
                                                        std::vector<std::string> flags) {
  for (const char* o : {"--slurm", "--tasks", "--cpus-per-task", "--partition", "--account", "--time-limit",
                        "--sbatch-option", "--sbatch"}) {
    with_value.emplace_back(o);
  }
  for (const char* o : {"--slurm-print", "--slurm-resubmit"}) flags.emplace_back(o);
  std::vector<std::string> out;
  bool end_of_options = false;  // after "--" every argument is a positional one
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!end_of_options && a == "--") {
      end_of_options = true;
    } else if (!end_of_options) {
      bool drop = std::find(flags.begin(), flags.end(), a) != flags.end();
      for (const auto& o : with_value) {
        if (a == o) {
          drop = true;
          ++i;  // and its value
          break;
        }
        if (a.rfind(o + "=", 0) == 0) {
          drop = true;
          break;
        }
      }
      if (drop) continue;
    }
    out.push_back(a);
  }
  return out;
}

/// Refuses option combinations that make no sense; returns an error message or "".
inline std::string check_cluster_options(const ClusterOptions& o, bool sharding_given) {
  if (!o.active() && (o.print || o.resubmit)) return "--slurm-print and --slurm-resubmit need --slurm DIR";
  if (o.print && o.resubmit) return "--slurm-print and --slurm-resubmit exclude each other";
  if (o.active() && sharding_given) return "--slurm chooses the shards itself: no --shard or --merge with it";
  return "";
}

}  // namespace ul::jobs::slurm
