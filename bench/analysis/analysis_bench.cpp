// The analyses at the sizes an analysis meets: an exclusion curve of 100
// signal hypotheses over 1,000 events, and the expected limit with its bands
// from 10,000 background-only toys of 10 expected events, on 1 thread up to
// every core. The tables are the shipped ones (data/), loaded before timing.
//
//   bin/analysis_bench --benchmark_filter=ExclusionCurve
//   bin/analysis_bench --benchmark_filter=ExpectedBand
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "analysis/exclusion.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/toys.hpp"
#include "base/parallel.hpp"
#include "bench_context.hpp"

namespace {

using namespace ul::analysis;

const LimitEngine& engine() {
  static const LimitEngine e(LimitSettings{0.9, 1, UL_SOURCE_DIR "/data"});
  return e;
}

// 1,000 events in energy between 1 and 40 (a flat background and a falling
// component), and 100 exponential spectra with slopes from 0.5 to 50: the
// fractions of the events under each, computed once.
const std::vector<std::vector<double>>& curve_fractions() {
  static const std::vector<std::vector<double>> f = [] {
    const ToyEvents u = draw_toy_uniforms(1000.0, 1, 77, 1);
    std::vector<double> energies;
    for (std::size_t i = 0; i < u.values.size(); ++i) {
      const double x = u.values[i];
      energies.push_back(i % 3 == 0 ? 1.0 - 4.0 * std::log1p(-x * (1.0 - std::exp(-39.0 / 4.0))) : 1.0 + 39.0 * x);
    }
    std::sort(energies.begin(), energies.end());
    std::vector<std::vector<double>> out;
    for (int h = 0; h < 100; ++h) {
      const double e0 = 0.5 * std::pow(100.0, h / 99.0);
      const double norm = std::exp(-1.0 / e0) - std::exp(-40.0 / e0);
      std::vector<double> v;
      for (double e : energies) v.push_back(std::min(1.0, (std::exp(-1.0 / e0) - std::exp(-e / e0)) / norm));
      out.push_back(std::move(v));
    }
    return out;
  }();
  return f;
}

void ExclusionCurve(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  const auto& f = curve_fractions();
  std::vector<std::span<const double>> lists(f.begin(), f.end());
  (void)engine();
  for (auto _ : state) {
    auto out = compute_limits(engine(), lists, threads);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["hypotheses_per_s"] =
      benchmark::Counter(100.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["engine_threads"] = engine().useful_threads();
  state.counters["load1"] = ul::bench::load_average();
}

// Toys drawn and their limits computed; the quantiles taken.
void ExpectedBand(benchmark::State& state) {
  const int threads = static_cast<int>(state.range(0));
  (void)engine();
  const auto shape = BackgroundShape::histogram({0.0, 1.0}, {1.0});
  for (auto _ : state) {
    const ToyEvents toys = toy_values(draw_toy_uniforms(10.0, 10000, 1, threads), shape);
    std::vector<std::span<const double>> lists;
    for (std::size_t t = 0; t < toys.size(); ++t) lists.push_back(toys.toy(t));
    const ExpectedLimit e = expected_limit(compute_limits(engine(), lists, threads));
    benchmark::DoNotOptimize(e.quantiles.data());
  }
  state.counters["toys_per_s"] =
      benchmark::Counter(10000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["engine_threads"] = engine().useful_threads();
  state.counters["load1"] = ul::bench::load_average();
}

void thread_counts(benchmark::internal::Benchmark* b) {
  const int all = ul::thread_count(0);
  for (int t : {1, 2, 4, 8}) {
    if (t < all) b->Arg(t);
  }
  b->Arg(all);
  b->UseRealTime()->Unit(benchmark::kMillisecond);
  ul::bench::with_min(b);
}

BENCHMARK(ExclusionCurve)->Apply(thread_counts);
BENCHMARK(ExpectedBand)->Apply(thread_counts)->Iterations(1);

const bool context = (ul::bench::add_machine_context(), true);

}  // namespace
