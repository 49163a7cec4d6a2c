// Running a sharded computation on a Slurm cluster.
//
// A run is a chain of steps. A step with shards is a job array (task k of N
// runs the program with --shard k/N and writes its partial results into the
// run's shard directory) followed by a merge job that waits for every task
// of the array (afterok) and writes the result; a step without shards is a
// single job. Each step waits for the one before it (afterok on its merge).
//
// Everything is written as plain files into the run directory, which the
// user names and may read and edit before submitting:
//   <step>.array.sbatch, <step>.merge.sbatch   the batch scripts
//   submit.sh                                  the sbatch calls with their dependencies
//   run.txt                                    the command lines (resubmission checks them)
//   shards/                                    partial results, written atomically
//   logs/                                      standard output and error of every job
//   <step>.done                                written by a merge job that succeeded
// and, for a step whose result is what its merge prints, that output in the
// file the step names.
// Resubmission writes submit.sh again with only what is missing and not
// still queued: the tasks whose partial results are absent and that squeue
// does not show pending or running, and the merges not yet done, so a failed
// or pre-empted task is run again alone and the merge writes the same bytes.
// submit.sh checks every sbatch call: a failed one stops it with sbatch's own
// message, the jobs it had submitted cancelled, and a non-zero exit; jobs.txt
// is written once every job is submitted.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ul::jobs::slurm {

/// What a site may need in every job script.
struct SiteOptions {
  int cpus_per_task = 4;           // threads of each task (and of a merge job)
  std::string partition;           // #SBATCH --partition (empty: the cluster's default)
  std::string account;             // #SBATCH --account
  std::string time_limit;          // overrides the estimated --time of every job when not empty
  std::vector<std::string> extra;  // further sbatch options, one #SBATCH line each
  std::string sbatch = "sbatch";   // the submission command (squeue, scontrol, scancel: beside it)
};

/// The Slurm command `tool` (squeue, scontrol, scancel) beside the
/// submission command: "sbatch" in its file name replaced by `tool`
/// ("/opt/slurm/bin/sbatch" -> "/opt/slurm/bin/squeue"); `tool` itself when
/// the name holds no "sbatch".
[[nodiscard]] std::string sibling_command(const SiteOptions& site, std::string_view tool);

/// What the cluster allows, from `scontrol show config` and `scontrol show
/// partition` (known = false where scontrol cannot be run: no checks then).
struct ClusterLimits {
  bool known = false;
  int max_array_size = 1001;                // MaxArraySize: task numbers up to max_array_size - 1
  std::string default_partition;            // the partition with Default=YES
  std::map<std::string, long> max_minutes;  // MaxTime of each partition; -1: unlimited
};
[[nodiscard]] ClusterLimits cluster_limits(const SiteOptions& site);

/// The most tasks an array may have on the cluster (MaxArraySize - 1; 1000
/// where the cluster cannot be asked).
[[nodiscard]] int max_array_tasks(const SiteOptions& site);

/// Minutes of a Slurm time ("MM", "MM:SS", "HH:MM:SS", "D-HH", "D-HH:MM",
/// "D-HH:MM:SS"), rounded up; -1 for "UNLIMITED"/"INFINITE"; -2 when it
/// cannot be read.
[[nodiscard]] long minutes_of(std::string_view slurm_time);

/// One step of a run.
struct Step {
  std::string name;                        // names the scripts, logs and done file
  int tasks = 0;                           // array size; 0: a single job running merge_command
  std::vector<std::string> shard_stages;   // the partial-result files a task writes (stage names)
  std::vector<std::string> task_command;   // program and arguments of a task, without --shard/--threads
  std::vector<std::string> merge_command;  // program and arguments of the merge (or single) job
  double task_core_seconds = 0.0;          // estimated work of one task
  double task_memory_mb = 0.0;             // estimated peak memory of one task
  double merge_core_seconds = 0.0;
  double merge_memory_mb = 0.0;
  // The working directory of the step's jobs (empty: the run directory), so
  // that relative paths in the commands mean what they meant where the run
  // was submitted.
  std::filesystem::path workdir;
  // When not empty, the merge job's standard output goes to this file,
  // written under a temporary name and renamed once the merge succeeded
  // (a program whose result is what it prints).
  std::filesystem::path result_file;
};

struct Plan {
  std::filesystem::path dir;  // the run directory (absolute)
  std::vector<Step> steps;    // in order: each step waits for the previous one
};

/// Resources of a job from its estimated work and measured peak memory:
/// wall time at `cpus` threads with a safety factor of 2 plus 3 minutes (the
/// start: loading tables, reading inputs), in whole minutes; memory with a
/// factor 1.5, at least 512 MB, in units of 64 MB.
[[nodiscard]] std::string time_for(double core_seconds, int cpus);
[[nodiscard]] long memory_mb_for(double memory_mb);

/// The scripts of a step. The array script runs the task command with
/// --shard ${SLURM_ARRAY_TASK_ID}/N --shard-dir <dir>/shards --threads C.
[[nodiscard]] std::string array_script(const Plan& plan, const Step& step, const SiteOptions& site);
[[nodiscard]] std::string merge_script(const Plan& plan, const Step& step, const SiteOptions& site);

/// What is left of a step in the run directory: done (its merge succeeded),
/// or the 1-based task numbers whose partial results are not all there; and
/// what of it squeue shows still pending or running.
struct StepState {
  bool done = false;
  std::vector<int> missing_tasks;
  std::map<int, std::string> queued_tasks;  // task number -> job id "<array>_<task>"
  std::string queued_merge;                 // job id of the merge (or single job), "" if none
};
[[nodiscard]] StepState step_state(const Plan& plan, const Step& step);

/// The jobs of the run in plan.dir that squeue shows pending or running (not
/// yet ending), entered into `states` (one per step). Throws ul::FatalError
/// when squeue cannot be run.
void add_queued_jobs(const Plan& plan, const SiteOptions& site, std::vector<StepState>& states);

/// submit.sh for the given states: every step not done, its missing tasks
/// that are not queued, its merge unless it is queued and waits for nothing
/// new, with the dependencies between what is submitted and what is queued.
[[nodiscard]] std::string submit_script(const Plan& plan, const std::vector<StepState>& states,
                                        const SiteOptions& site);

/// The shell word for `s` (single-quoted unless it is plain).
[[nodiscard]] std::string shell_quote(const std::string& s);

enum class Action { print, submit, resubmit };

/// Checks the plan against the cluster's limits (array size, the
/// partition's MaxTime) where scontrol answers, writes the scripts and
/// run.txt into plan.dir and then prints them (Action::print) or runs
/// submit.sh (submit, resubmit). A submission refuses a directory whose
/// run.txt differs from this plan's, or in which jobs were submitted already
/// (jobs.txt; the scripts printed by --slurm-print may be submitted); a
/// resubmission needs run.txt. Returns 0; throws ul::FatalError on a refusal
/// or a failed submission (whose message sbatch has written on stderr).
int run_plan(const Plan& plan, const SiteOptions& site, Action action);

/// The absolute path of the running program.
[[nodiscard]] std::string self_path();

}  // namespace ul::jobs::slurm
