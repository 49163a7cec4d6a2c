// Limits per second of the batch call ul::upper_limits: a batch of event
// lists of N events each (CL 0.9, Ifmin 1, no known background), spread
// over a number of threads, each thread with a workspace of its own and all
// of them sharing one loaded set of tables.
//
//   BatchLimits/N:<N>/threads:<t>
//     limits_per_second   the batch's limits over its wall-clock time
//     speedup_ideal       t (the scaling a perfect split would give)
//     cpu_us_per_limit    CPU time of the whole process (every thread) per
//                         limit: constant over t when the threads do not get
//                         in each other's way (no lock, no shared line), so
//                         that the wall-clock scaling is limited only by the
//                         cores that are free
//
// threads:all is one per hardware thread (4 and 8 also where there are more). Compare limits_per_second across
// t in one run, with the machine's load (load1) beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.hpp"
#include "bench_context.hpp"
#include "bench_inputs.hpp"
#include "upperlim/upperlim.hpp"

namespace {

// CPU time of the process so far (user + system, every thread), in seconds.
double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto sec = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
  };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

const ul::bench::BenchTables& table_dir() {
  static const ul::bench::BenchTables t("batch-tables");
  return t;
}

const ul::Tables& tables() {
  static const ul::Tables t = ul::Tables::load(table_dir().dir());
  return t;
}

// `count` lists of N sorted uniform fractions, each from its own seed.
std::vector<std::vector<double>> batch(std::int64_t N, std::size_t count) {
  std::vector<std::vector<double>> lists;
  lists.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::vector<double> FC = ul::bench::sorted_events(N, 1000 + k);
    lists.emplace_back(FC.begin() + 1, FC.end() - 1);
  }
  return lists;
}

void batch_limits(benchmark::State& state, std::int64_t N, std::size_t count, int threads) {
  const auto lists = batch(N, count);
  const ul::Options options;
  const int team = ul::thread_count(threads);
  double cpu = 0.0;
  for (auto _ : state) {
    const double before = process_cpu_seconds();
    auto results = ul::upper_limits(lists, options, tables(), team);
    benchmark::DoNotOptimize(results.data());
    cpu += process_cpu_seconds() - before;
  }
  state.counters["cpu_us_per_limit"] =
      1e6 * cpu / (static_cast<double>(state.iterations()) * static_cast<double>(count));
  state.counters["limits_per_second"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["speedup_ideal"] = team;
  state.counters["load1"] = ul::bench::load_average();
}

void register_all() {
  const int all = ul::thread_count(0);
  struct Size {
    std::int64_t N;
    std::size_t count;
  };
  for (const Size s : {Size{20, 4000}, Size{1000, 240}}) {
    std::vector<int> counts;
    for (int t : {1, 2, 4, 8}) {
      if (t < all) counts.push_back(t);
    }
    counts.push_back(all);
    for (int threads : counts) {
      const std::string name = "BatchLimits/N:" + std::to_string(s.N) +
                               "/threads:" + (threads == all ? std::string("all") : std::to_string(threads));
      benchmark::RegisterBenchmark(
          name.c_str(), [=](benchmark::State& st) { batch_limits(st, s.N, s.count, threads == all ? 0 : threads); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Apply(ul::bench::with_min);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ul::bench::add_machine_context();
  benchmark::AddCustomContext("tables", table_dir().origin());
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
