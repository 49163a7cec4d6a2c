// What the benchmark programs record about the machine they ran on: the
// machine is shared, so every report carries the load it was measured under.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace ul::bench {

/// The one-minute load average (/proc/loadavg), or -1 when unknown.
inline double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = -1.0;
  in >> one;
  return one;
}

/// Adds the load average and the number of hardware threads to the context
/// printed at the head of the report.
inline void add_machine_context() {
  benchmark::AddCustomContext("load_average_at_start", std::to_string(load_average()));
  benchmark::AddCustomContext("hardware_threads", std::to_string(std::thread::hardware_concurrency()));
}

/// Adds the smallest time of the repetitions to the aggregates (with
/// --benchmark_repetitions=n): on a shared machine the best of several runs
/// is the figure least disturbed by other work.
inline void with_min(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

}  // namespace ul::bench
