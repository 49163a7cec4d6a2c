// The thread-count rule: the process's affinity mask and Slurm's allocation.
#include "base/parallel.hpp"

#include <sched.h>

#include <charconv>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace ul {

int thread_rule(int affinity_cpus, const char* slurm_cpus_per_task) noexcept {
  int n = std::max(affinity_cpus, 1);
  if (slurm_cpus_per_task != nullptr) {
    const std::string_view text = slurm_cpus_per_task;
    int slurm = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), slurm);
    if (r.ec == std::errc() && r.ptr == text.data() + text.size() && slurm > 0) n = std::min(n, slurm);
  }
  return n;
}

int available_threads() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = CPU_COUNT(&set);
  if (cpus <= 0) cpus = static_cast<int>(std::thread::hardware_concurrency());
  return thread_rule(cpus, std::getenv("SLURM_CPUS_PER_TASK"));
}

int thread_count(int requested) noexcept {
  if (requested > 0) return requested;
  static const int automatic = available_threads();
  return automatic;
}

}  // namespace ul
