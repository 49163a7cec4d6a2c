// The cost of making every limit sound (fup looked at above the root or the
// large-N starting estimate, on the tabulated points of the critical value
// and above every discontinuity): limits of 32 fixed lists of N uniform
// events (CL 0.9, Ifmin 1), with the tables of data/; without a background,
// and with a known background of 3 events whose cumulative fraction at x is
// x^2 (SoundLimitBackground).
//
//   SoundLimit/N:<N>, SoundLimitBackground/N:<N>
//     per_limit       time per limit
//     fup_per_limit   evaluations of fup per limit (every stage of the search)
//     moved           limits with status 512 among the 32
//     sum             the sum of the 32 limits (to compare builds)
//
//   SoundVsRoot/N:<N>, SoundVsRootBackground/N:<N>
//     sound_us, root_us  best time per limit with the checks and without them
//                        (the root search alone), run in turn
//     ratio              sound_us / root_us
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_context.hpp"
#include "bench_inputs.hpp"
#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {

constexpr int kLists = 32;

const ul::bench::BenchTables& tables() {
  static const ul::bench::BenchTables t("sound-limit-tables");
  return t;
}

const ul::detail::TableStore& store() {
  static const ul::detail::TableStore s{ul::tables::detail::TableSource{tables().dir()}};
  return s;
}

constexpr double kBackground = 3.0;

// The 32 lists of N events (with a known background: its fractions x^2),
// the arrays the search works on and its context.
struct Lists {
  Lists(std::int64_t n, bool background) : N(n), muB(background ? kBackground : 0.0) {
    for (int k = 0; k < kLists; ++k) lists.push_back(ul::bench::sorted_events(N, 1000 + static_cast<std::uint64_t>(k)));
  }
  double limit(const std::vector<double>& list, std::int64_t& status) {
    FC = list;
    FB.resize(FC.size());
    for (std::size_t i = 0; i < FC.size(); ++i) FB[i] = FC[i] * FC[i];
    return ul::detail::upper_lim(ctx, 0.9, 1, N, FC.data(), muB, FB.data(), status);
  }
  std::int64_t N;
  double muB;
  ul::detail::SearchContext ctx{ul::Lookups(store(), ul::LookupSwitches{})};
  std::vector<std::vector<double>> lists;
  std::vector<double> FC;
  std::vector<double> FB;
};

void sound_limit(benchmark::State& state, std::int64_t N, bool background) {
  Lists in(N, background);
  std::int64_t status = 0;
  (void)in.limit(in.lists[0], status);  // loads the tables
  std::int64_t calls = 0;
  in.ctx.observer = [&calls](double, std::int32_t, double) { ++calls; };
  double sum = 0.0;
  std::int64_t moved = 0;
  std::int64_t limits = 0;
  for (auto _ : state) {
    sum = 0.0;
    moved = 0;
    for (const auto& list : in.lists) {
      const double limit = in.limit(list, status);
      benchmark::DoNotOptimize(limit);
      sum += limit;
      moved += (status & 512) != 0 ? 1 : 0;
    }
    limits += kLists;
  }
  state.counters["per_limit"] =
      benchmark::Counter(kLists, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["fup_per_limit"] = static_cast<double>(calls) / static_cast<double>(limits);
  state.counters["moved"] = static_cast<double>(moved);
  state.counters["sum"] = sum;
  state.counters["load1"] = ul::bench::load_average();
}

// The same limits with the checks that make them sound and without them
// (the root search alone, the search as it was before them), in turn in
// every iteration so that both see the same load: the best time per limit of
// each and their ratio.
void against_root_search(benchmark::State& state, std::int64_t N, bool background) {
  Lists in(N, background);
  std::int64_t status = 0;
  const auto limits = [&] {
    double sum = 0.0;
    for (const auto& list : in.lists) sum += in.limit(list, status);
    return sum;
  };
  ul::detail::SearchContext& ctx = in.ctx;
  (void)limits();  // loads the tables
  using clock = std::chrono::steady_clock;
  double best_sound = 1e300;
  double best_root = 1e300;
  for (auto _ : state) {
    const auto t0 = clock::now();
    benchmark::DoNotOptimize(limits());
    const auto t1 = clock::now();
    ctx.sound_checks = false;
    benchmark::DoNotOptimize(limits());
    ctx.sound_checks = true;
    const auto t2 = clock::now();
    best_sound = std::min(best_sound, std::chrono::duration<double, std::micro>(t1 - t0).count() / kLists);
    best_root = std::min(best_root, std::chrono::duration<double, std::micro>(t2 - t1).count() / kLists);
  }
  state.counters["sound_us"] = best_sound;
  state.counters["root_us"] = best_root;
  state.counters["ratio"] = best_sound / best_root;
  state.counters["load1"] = ul::bench::load_average();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ul::bench::add_machine_context();
  benchmark::AddCustomContext("tables", tables().origin());
  for (bool background : {false, true}) {
    for (std::int64_t N : {1, 3, 5, 10, 20, 30, 40, 60, 100, 1000}) {
      const std::string name = (background ? "SoundLimitBackground/N:" : "SoundLimit/N:") + std::to_string(N);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { sound_limit(s, N, background); })
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime()
          ->Apply(ul::bench::with_min);
    }
  }
  for (bool background : {false, true}) {
    for (std::int64_t N : {1, 3, 10, 20, 30, 40, 60, 100, 1000}) {
      const std::string name = (background ? "SoundVsRootBackground/N:" : "SoundVsRoot/N:") + std::to_string(N);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) {
        against_root_search(s, N, background);
      })->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
