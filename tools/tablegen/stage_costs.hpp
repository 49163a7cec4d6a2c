// The measured cost of each stage of the generator, from which the job
// scripts of a cluster run take their resources (and the documentation its
// core-hours).
//
// Figures: core-seconds per experiment from --shard 1/k runs of the release
// build on 4 threads (AMD EPYC Zen 4, 2.6 GHz, load 8 to 10 of 15 cores);
// peak memory (maximum resident set, /usr/bin/time) of --shard 1/1000 and
// 1/100 runs on 1 and 4 threads, the same for all four (a partial result
// holds histograms of a fixed size), and of the merge of three --quick
// shards; see docs/cluster.md ("Cost of each stage").
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tablegen/stages.hpp"

namespace ul::tablegen {

/// One Monte Carlo part of a stage, written to its own partial-result file.
struct SubstageCost {
  const char* shard_stage;          // name of its partial-result files
  std::uint64_t experiments;        // shipping size
  std::uint64_t quick_experiments;  // --quick
  double core_seconds_per_experiment;
};

struct StageCost {
  const char* stage;
  std::vector<SubstageCost> parts;  // empty: no Monte Carlo (a single job)
  double task_memory_mb;            // peak memory of a task (any size, any threads)
  double merge_core_seconds;        // the merging run's own work at the shipping size (checks)
  double merge_memory_mb;           // peak memory of the merge (any number of shards)

  /// Experiments of a part for these options (--experiments sets every part).
  [[nodiscard]] static std::uint64_t experiments(const SubstageCost& p, const StageOptions& o) {
    if (o.experiments > 0) return o.experiments;
    return o.quick ? p.quick_experiments : p.experiments;
  }
  /// Core-seconds of the whole Monte Carlo of the stage.
  [[nodiscard]] double core_seconds(const StageOptions& o) const {
    double s = 0.0;
    for (const auto& p : parts) s += p.core_seconds_per_experiment * static_cast<double>(experiments(p, o));
    return s;
  }
};

inline const std::vector<StageCost>& stage_costs() {
  static const std::vector<StageCost> costs{
      {"cltable", {{"cltable", 100'000'000, 20'000, 2.34e-5}}, 210.0, 60.0, 210.0},
      {"cltablenew", {{"cltablenew", 500'000'000, 200'000, 3.8e-6}}, 70.0, 60.0, 70.0},
      // The merging run of ymintable also runs its grid-bias and finite-mu checks.
      {"ymintable", {{"ymintable", 100'000'000, 100'000, 4.94e-5}}, 50.0, 1700.0, 80.0},
      {"y_vs_clf", {}, 10.0, 1.0, 10.0},
      {"cmax",
       // The third and low tables with the counts at their cells' middles:
       // 2.47 and 1.95 times the cost without them (side by side, 1/100 of
       // each on 4 threads at load 14-15). The main table with its checked
       // points between the nodes: 1.61 times the cost without them (side by
       // side, 400 experiments on 1 thread at load 36).
       {{"cmax-third", 3'000'000, 3'000, 2.5e-3},
        {"cmax-low", 1'600'000, 3'000, 6.8e-3},
        {"cmax-main", 1'000'000, 400, 2.6e-2}},  // 1.6e-2 before those points, 6.7e-2 with the full pass
       1560.0,
       60.0,
       1600.0},
  };
  return costs;
}

inline const StageCost* find_stage_cost(std::string_view stage) {
  for (const auto& c : stage_costs()) {
    if (stage == c.stage) return &c;
  }
  return nullptr;
}

}  // namespace ul::tablegen
