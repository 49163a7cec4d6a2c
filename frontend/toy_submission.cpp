#include "toy_submission.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "analysis/toy_study.hpp"
#include "jobs/slurm.hpp"

namespace ul::frontend {

double toy_core_seconds(double background) {
  // Measured on the release build, 2 threads, user + system time over the
  // toys (docs/cluster.md, load 19 to 21 on 15 cores): 8.6e-5 core-seconds a
  // toy at 1 event, 1.5e-5 at 100 (cheaper: fewer searches near the
  // smallest mu), 1.5e-4 at 1000, 4.9e-4 at 3000, 2.75e-3 at 10^4, 1.77e-2 at
  // 3 x 10^4: growing with the square of the events (the interval fractions
  // of each trial mu). The fit lies above every measured point.
  const double b = std::max(background, 0.0);
  return 1.5e-4 + 6.0e-8 * b + 2.2e-11 * b * b;
}

double toy_task_memory_mb(std::uint64_t toys, double background, std::size_t sets) {
  const double b = std::max(background, 0.0);
  const double events = b + 10.0 * std::sqrt(b) + 10.0;
  const auto n_sets = static_cast<double>(std::max<std::size_t>(sets, 1));
  const double block = static_cast<double>(std::min(toys, analysis::toy_block_toys(b, sets)));
  return 40.0 + 16.0e-6 * block * events + 24.0e-6 * static_cast<double>(toys) * n_sets;
}

int submit_toys(const std::vector<std::string>& args, const jobs::slurm::ClusterOptions& cluster, std::uint64_t toys,
                double background, std::size_t limits_per_toy) {
  namespace slurm = jobs::slurm;
  slurm::Plan plan;
  plan.dir = std::filesystem::absolute(cluster.dir).lexically_normal();
  std::vector<std::string> command{slurm::self_path()};
  const auto kept = slurm::without_cluster_options(args, {"--threads", "--shard", "--shard-dir"}, {"--merge"});
  command.insert(command.end(), kept.begin(), kept.end());

  slurm::Step step;
  step.name = "toys";
  step.shard_stages = {"toys"};
  const double work = static_cast<double>(toys) * static_cast<double>(std::max<std::size_t>(limits_per_toy, 1)) *
                      toy_core_seconds(background);
  step.tasks = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(cluster.tasks_for(work)), std::max<std::uint64_t>(toys, 1)));
  step.task_core_seconds = work / step.tasks;
  step.task_memory_mb =
      toy_task_memory_mb((toys + static_cast<std::uint64_t>(step.tasks) - 1) / static_cast<std::uint64_t>(step.tasks),
                         background, limits_per_toy);
  step.task_command = command;
  step.merge_command = command;
  step.merge_command.insert(step.merge_command.end(), {"--merge", "--shard-dir", (plan.dir / "shards").string()});
  // The merge reads the limits (8 bytes each: the merged ones, a shard's
  // file and its parse, a sorted copy) and computes the observed lines;
  // measured: 29 MB for 10^6 limits in 4 shards (docs/cluster.md).
  const double limits = static_cast<double>(toys) * static_cast<double>(std::max<std::size_t>(limits_per_toy, 1));
  step.merge_core_seconds = 60.0 + 1.0e-7 * limits;
  step.merge_memory_mb = 40.0 + 32.0e-6 * limits;
  step.workdir = std::filesystem::current_path();
  step.result_file = plan.dir / "toys.json";
  plan.steps.push_back(std::move(step));
  return slurm::run_plan(plan, cluster.site, cluster.action());
}

}  // namespace ul::frontend
