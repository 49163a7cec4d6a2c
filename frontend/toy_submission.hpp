// The toys of an expected-limit study as a Slurm job array: task K of N
// computes shard K/N of the toys (upperlim-cli --shard K/N), and a merge job
// that waits for every task (afterok) writes what a one-process run prints
// into <run directory>/toys.json. The jobs run in the directory the study was
// submitted from, so the command line's relative paths keep their meaning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jobs/cluster_options.hpp"

namespace ul::frontend {

/// Estimated work of one toy with `background` expected events, in
/// core-seconds (measured; sizes the array and the jobs' time limits).
[[nodiscard]] double toy_core_seconds(double background);

/// Estimated peak memory, in MB, of a task computing `toys` toys with
/// `background` expected events each under `sets` hypotheses: the events of
/// one block of toys (their uniforms and values, 8 bytes each), the task's
/// limits (kept, and copied once into its partial result) and the program
/// with its tables (measured: docs/cluster.md).
[[nodiscard]] double toy_task_memory_mb(std::uint64_t toys, double background, std::size_t sets = 1);

/// Writes the run's scripts into cluster.dir and submits them (or prints
/// them, or submits what is missing: cluster.action()). `args` are the
/// program's arguments as given; the Slurm options, --threads, --shard,
/// --shard-dir and --merge among them are replaced by each job's own.
/// `limits_per_toy`: the hypotheses each toy is computed under. Returns the
/// exit status; throws ul::FatalError on a refusal.
int submit_toys(const std::vector<std::string>& args, const jobs::slurm::ClusterOptions& cluster, std::uint64_t toys,
                double background, std::size_t limits_per_toy = 1);

}  // namespace ul::frontend
