#include "toy_submission.hpp"

#include <algorithm>
#include <filesystem>

#include "jobs/slurm.hpp"

namespace ul::frontend {

double toy_core_seconds(double background) {
  // Measured on the release build, 2 threads (docs/cluster.md): 1e-4 to
  // 3e-4 core-seconds up to 30 events (the root search of small mu), then a
  // part growing with the square of the events (the interval fractions of
  // each trial mu): 4.1e-4 at 1000 events, 9.5e-3 at 10^4, 7.7e-2 at 3 x 10^4.
  // The fit lies above every measured point but one (3000 events, 9 % below).
  const double b = std::max(background, 0.0);
  return 3.0e-4 + 1.0e-7 * b + 9.0e-11 * b * b;
}

int submit_toys(const std::vector<std::string>& args, const jobs::slurm::ClusterOptions& cluster,
                std::uint64_t toys, double background, std::size_t limits_per_toy) {
  namespace slurm = jobs::slurm;
  slurm::Plan plan;
  plan.dir = std::filesystem::absolute(cluster.dir).lexically_normal();
  std::vector<std::string> command{slurm::self_path()};
  const auto kept = slurm::without_cluster_options(args, {"--threads", "--shard", "--shard-dir"}, {"--merge"});
  command.insert(command.end(), kept.begin(), kept.end());

  slurm::Step step;
  step.name = "toys";
  step.shard_stages = {"toys"};
  const double work =
      static_cast<double>(toys) * static_cast<double>(std::max<std::size_t>(limits_per_toy, 1)) * toy_core_seconds(background);
  step.tasks = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(cluster.tasks_for(work)),
                                                        std::max<std::uint64_t>(toys, 1)));
  step.task_core_seconds = work / step.tasks;
  step.task_memory_mb = 300.0;
  step.task_command = command;
  step.merge_command = command;
  step.merge_command.insert(step.merge_command.end(), {"--merge", "--shard-dir", (plan.dir / "shards").string()});
  // The merge reads the limits (8 bytes each, a few copies while it sorts
  // them) and computes the observed lines.
  const double limits = static_cast<double>(toys) * static_cast<double>(std::max<std::size_t>(limits_per_toy, 1));
  step.merge_core_seconds = 60.0 + 1.0e-7 * limits;
  step.merge_memory_mb = 300.0 + 3.0e-5 * limits;
  step.workdir = std::filesystem::current_path();
  step.result_file = plan.dir / "toys.json";
  plan.steps.push_back(std::move(step));
  return slurm::run_plan(plan, cluster.site, cluster.action());
}

}  // namespace ul::frontend
