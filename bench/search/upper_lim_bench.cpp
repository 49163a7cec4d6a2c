// The limit as a library call (what UpperLim computes, on a search context
// of its own): the time of one limit for N events (CL 0.9, Ifmin 1, no known
// background, as the program computes it), with the tables already loaded
// by an earlier call.
//
//   UpperLim/threads:<t>/N:<N>
//   UpperLimBackground/threads:<t>/N:<N>   the same with a known background of 0.3 N events
//     limit, status   the result; the label has the limit in hexadecimal and
//                     the endpoints, to compare builds to the last bit
//
// threads:<t> is the OpenMP team of the interval fractions (all: OpenMP's
// default). The events are sorted uniform fractions from a fixed seed; the
// tables those of data/ where present, else full-size synthetic ones (the
// context line "tables" says which).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_context.hpp"
#include "bench_inputs.hpp"
#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {

const ul::bench::BenchTables& tables() {
  static const ul::bench::BenchTables t("upper-lim-tables");
  return t;
}

const ul::detail::TableStore& store() {
  static const ul::detail::TableStore s{ul::tables::detail::TableSource{tables().dir()}};
  return s;
}

// muB = 0: the signal-only search; muB > 0: a known background of muB
// expected events, its own sorted uniform fractions beside the events'.
void upper_lim(benchmark::State& state, int threads, std::int64_t N, double muB) {
  const std::vector<double> events = ul::bench::sorted_events(N);
  std::vector<double> FC = events;
  const std::vector<double> background =
      muB > 0.0 ? ul::bench::sorted_events(N, 2) : std::vector<double>(events.size(), 0.0);
  std::vector<double> FB = background;
  // The interval fractions on `threads` threads (0: the project's rule, or
  // OMP_NUM_THREADS).
  ul::detail::SearchContext ctx{ul::Lookups(store(), ul::LookupSwitches{})};
  ctx.fraction_threads = threads;
  std::int64_t status = 0;
  double limit = ul::detail::upper_lim(ctx, 0.9, 1, N, FC.data(), muB, FB.data(), status);  // loads the tables
  for (auto _ : state) {
    FC = events;
    FB = background;
    limit = ul::detail::upper_lim(ctx, 0.9, 1, N, FC.data(), muB, FB.data(), status);
    benchmark::DoNotOptimize(limit);
  }
  // The result to the last bit, to compare builds.
  char label[160];
  std::snprintf(label, sizeof label, "limit %a status %lld endpoints %lld %lld", limit, static_cast<long long>(status),
                static_cast<long long>(ctx.u.Endpoints[1]), static_cast<long long>(ctx.u.Endpoints[2]));
  state.SetLabel(label);
  state.counters["limit"] = limit;
  state.counters["status"] = static_cast<double>(status);
  state.counters["load1"] = ul::bench::load_average();
}

void register_all() {
  for (std::int64_t N : {10, 100, 1000, 10000, 100000, 499999}) {
    for (int threads : {1, 0}) {
      const std::string name = "UpperLim/threads:" + (threads == 0 ? std::string("all") : std::to_string(threads)) +
                               "/N:" + std::to_string(N);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { upper_lim(s, threads, N, 0.0); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime()
          ->Apply(ul::bench::with_min);
    }
  }
  for (std::int64_t N : {1000, 10000, 100000}) {
    for (int threads : {1, 0}) {
      const std::string name =
          "UpperLimBackground/threads:" + (threads == 0 ? std::string("all") : std::to_string(threads)) +
          "/N:" + std::to_string(N);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& s) { upper_lim(s, threads, N, 0.3 * static_cast<double>(N)); })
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
  benchmark::AddCustomContext("tables", tables().origin());
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
