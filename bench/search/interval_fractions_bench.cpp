// Interval fractions: the plain double loop against the vector kernels, on
// one thread and on several, for both forms.
//
//   Signal/<kernel>/threads:<t>/N:<N>        one exhaustive pass f(0..N), every difference
//   Pruned/<shape>/<kernel>/threads:<t>/N:<N> one pass by the pruned entry, as UpperLim makes it, on
//                                             the shapes of tests/support/fraction_shapes.hpp
//   BackgroundPerM/<kernel>/threads:<t>/N:<N> one full pass through the one-m entry, m = 0..N
//                                             in order, as fup makes it at every trial mu
//   BackgroundPerMSampled/...                 the one-m entry on every 500th row (N = 499,999)
//   BackgroundRange/<kernel>/threads:<t>/N:<N> the same pass through the exhaustive entry for a range of m
//   BackgroundPruned/<kernel>/threads:<t>/N:<N> the range entry by the pruned pass, all rows at once
//
// threads:all is OpenMP's default team (OMP_NUM_THREADS, or one per core).
// items_per_second counts differences, (N+1)(N+2)/2 per pass. The events are
// sorted uniform fractions from a fixed seed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_context.hpp"
#include "fraction_shapes.hpp"
#include "statistic/interval_fractions_dispatch.hpp"

namespace {

using ul::detail::FractionKernel;

const std::vector<double>& events(std::int64_t N, std::uint64_t seed) {
  static std::map<std::pair<std::int64_t, std::uint64_t>, std::vector<double>> cache;
  auto& FC = cache[{N, seed}];
  if (FC.empty()) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    FC.resize(static_cast<std::size_t>(N + 2));
    for (std::int64_t i = 1; i <= N; ++i) FC[static_cast<std::size_t>(i)] = u(rng);
    std::sort(FC.begin() + 1, FC.begin() + 1 + N);
    FC[0] = 0.0;
    FC[static_cast<std::size_t>(N + 1)] = 1.0;
  }
  return FC;
}

double differences(std::int64_t N) { return 0.5 * static_cast<double>(N + 1) * static_cast<double>(N + 2); }

void set_counters(benchmark::State& state, std::int64_t N) {
  state.counters["diffs"] = differences(N);
  state.counters["diffs_per_s"] = benchmark::Counter(differences(N), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["load1"] = ul::bench::load_average();
}

void signal(benchmark::State& state, FractionKernel k, int threads, std::int64_t N) {
  const auto& FC = events(N, 1);
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  for (auto _ : state) {
    ul::detail::interval_fractions_exhaustive_using(k, threads, FC.data(), N, f.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, N);
}

// Input shapes of the pruned pass (tests/support/fraction_shapes.hpp), each
// generated once.
using ul::testing::Shape;

const std::vector<double>& shaped(std::int64_t N, Shape shape) {
  static std::map<std::pair<std::int64_t, int>, std::vector<double>> cache;
  auto& FC = cache[{N, static_cast<int>(shape)}];
  if (FC.empty()) FC = ul::testing::shaped_events(N, shape, 7);
  return FC;
}

// The pruned pass (the entry of UpperLim, with its scratch kept between
// passes as a thread's is): blocks computed per block checked, and rows
// left to the exhaustive kernel, as counters.
void pruned(benchmark::State& state, FractionKernel k, int threads, std::int64_t N, Shape shape) {
  const auto& FC = shaped(N, shape);
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  ul::detail::FractionScratch scratch;
  ul::detail::PruneCounts counts;
  (void)ul::detail::interval_fractions_pruned_using(k, threads, FC.data(), N, f.data(), scratch, false, &counts);
  for (auto _ : state) {
    (void)ul::detail::interval_fractions_pruned_using(k, threads, FC.data(), N, f.data(), scratch);
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, N);
  state.counters["computed_per_checked"] = counts.checked_blocks > 0 ? static_cast<double>(counts.computed_blocks) /
                                                                           static_cast<double>(counts.checked_blocks)
                                                                     : 0.0;
  state.counters["kept_per_checked"] =
      counts.checked_blocks > 0 ? static_cast<double>(counts.kept_blocks) / static_cast<double>(counts.checked_blocks)
                                : 0.0;
  state.counters["exhaustive_rows"] = static_cast<double>(counts.exhaustive_rows);
}

// The background share of a typical trial: muB = 3 at mu = 10.
constexpr double kShare = 0.3;

void background_per_m(benchmark::State& state, FractionKernel k, int threads, std::int64_t N) {
  const auto& FC = events(N, 1);
  const auto& FB = events(N, 2);
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  for (auto _ : state) {
    for (std::int64_t m = 0; m <= N; ++m) {
      f[static_cast<std::size_t>(m)] =
          ul::detail::interval_fraction_background_using(k, threads, FC.data(), FB.data(), N, m, kShare);
    }
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, N);
}

// The one-m entry on every 500th row only (for N = 499,999, where a full
// pass through it takes minutes): the rate per difference is that of a
// full pass.
void background_per_m_sampled(benchmark::State& state, FractionKernel k, int threads, std::int64_t N) {
  const auto& FC = events(N, 1);
  const auto& FB = events(N, 2);
  constexpr std::int64_t kStride = 500;
  double diffs = 0.0;
  for (std::int64_t m = 0; m <= N; m += kStride) diffs += static_cast<double>(N - m + 1);
  double sink = 0.0;
  for (auto _ : state) {
    for (std::int64_t m = 0; m <= N; m += kStride) {
      sink += ul::detail::interval_fraction_background_using(k, threads, FC.data(), FB.data(), N, m, kShare);
    }
    benchmark::DoNotOptimize(sink);
  }
  state.counters["diffs"] = diffs;
  state.counters["diffs_per_s"] = benchmark::Counter(diffs, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["load1"] = ul::bench::load_average();
}

void background_range(benchmark::State& state, FractionKernel k, int threads, std::int64_t N) {
  const auto& FC = events(N, 1);
  const auto& FB = events(N, 2);
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  for (auto _ : state) {
    ul::detail::interval_fractions_background_exhaustive_using(k, threads, FC.data(), FB.data(), N, 0, N + 1, kShare,
                                                               f.data());
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, N);
}

// The background form by the pruned pass over every row, as fup asks for it
// from N = 2048 on (uniform fractions for both).
void background_pruned(benchmark::State& state, FractionKernel k, int threads, std::int64_t N) {
  const auto& FC = events(N, 1);
  const auto& FB = events(N, 2);
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  ul::detail::FractionScratch scratch;
  for (auto _ : state) {
    (void)ul::detail::interval_fractions_background_pruned_using(k, threads, FC.data(), FB.data(), N, 0, N + 1, kShare,
                                                                 f.data(), scratch);
    benchmark::DoNotOptimize(f.data());
    benchmark::ClobberMemory();
  }
  set_counters(state, N);
}

using Body = void (*)(benchmark::State&, FractionKernel, int, std::int64_t);

void add(const char* form, Body body, FractionKernel k, int threads, std::int64_t N) {
  const std::string name = std::string(form) + "/" + ul::detail::fraction_kernel_name(k) +
                           "/threads:" + (threads == 0 ? std::string("all") : std::to_string(threads)) +
                           "/N:" + std::to_string(N);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { body(s, k, threads, N); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Apply(ul::bench::with_min);
}

void add_pruned(FractionKernel k, int threads, std::int64_t N, Shape shape) {
  const std::string name =
      std::string("Pruned/") + ul::testing::shape_name(shape) + "/" + ul::detail::fraction_kernel_name(k) +
      "/threads:" + (threads == 0 ? std::string("all") : std::to_string(threads)) + "/N:" + std::to_string(N);
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { pruned(s, k, threads, N, shape); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->MeasureProcessCPUTime()
      ->Apply(ul::bench::with_min);
}

void register_all() {
  std::vector<FractionKernel> kernels;
  for (FractionKernel k : {FractionKernel::Plain, FractionKernel::Sse2, FractionKernel::Avx2, FractionKernel::Avx512}) {
    if (ul::detail::fraction_kernel_supported(k)) kernels.push_back(k);
  }
  const FractionKernel best = ul::detail::best_fraction_kernel();
  const struct {
    const char* form;
    Body body;
    std::int64_t largest;
  } forms[] = {{"Signal", signal, 499999},
               {"BackgroundPerM", background_per_m, 100000},
               {"BackgroundPerMSampled", background_per_m_sampled, 499999},
               {"BackgroundRange", background_range, 499999}};
  for (const auto& form : forms) {
    for (std::int64_t N : {1000, 10000, 100000, 499999}) {
      if (N > form.largest || (form.body == background_per_m_sampled && N != 499999)) continue;
      for (FractionKernel k : kernels) add(form.form, form.body, k, 1, N);
      add(form.form, form.body, best, 2, N);
      add(form.form, form.body, best, 0, N);
    }
  }
  // Three shapes on 1 and all threads; every sorted shape on one thread at
  // the sizes where the gain changes most.
  for (std::int64_t N : {10000, 100000, 499999}) {
    add("BackgroundPruned", background_pruned, best, 1, N);
    add("BackgroundPruned", background_pruned, best, 0, N);
  }
  for (std::int64_t N : {1000, 10000, 100000, 499999}) {
    for (Shape shape : {Shape::Uniform, Shape::Clustered, Shape::EvenlySpaced}) {
      add_pruned(best, 1, N, shape);
      add_pruned(best, 0, N, shape);
    }
  }
  for (std::int64_t N : {3000, 30000}) {
    for (int s = 0; s <= static_cast<int>(Shape::NegativeZeros); ++s) add_pruned(best, 1, N, static_cast<Shape>(s));
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ul::bench::add_machine_context();
  benchmark::AddCustomContext("fraction_kernel", ul::detail::fraction_kernel_name(ul::detail::best_fraction_kernel()));
  benchmark::AddCustomContext("default_threads", std::to_string(ul::detail::fraction_default_threads()));
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
