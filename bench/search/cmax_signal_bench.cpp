// The statistic of one pure-signal experiment above mu = 54.5, as the
// generator's main-table stage computes it at every listed mu: cmax_signal
// over the interval fractions f(0..N) of N sorted uniform events, one Cinf
// lookup for each m (its logarithm, its interpolation in ymintable.txt) for
// the seven fmin columns.
//
//   CmaxSignal/mu:<mu>      N = mu events; items_per_second counts Cinf lookups (N + 1 per pass)
//
// The tables are the shipped ones (data/) where present.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench_context.hpp"
#include "bench_inputs.hpp"
#include "statistic/cmax.hpp"
#include "statistic/interval_fractions.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {

constexpr double kMucut = ul::tables::layout::kCMaxfLow.mu_served;

void cmax_signal_pass(benchmark::State& state, double mu) {
  static const ul::bench::BenchTables tables("cmax_signal");
  static const ul::detail::TableStore store{ul::tables::detail::TableSource{tables.dir()}};
  const ul::Lookups lookups(store, ul::LookupSwitches{});
  const auto N = static_cast<std::int64_t>(mu);
  const std::vector<double> FC = ul::bench::sorted_events(N, 7);
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  ul::interval_fractions(FC.data(), N, f.data());
  const std::vector<double> fmins = {0.0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};
  std::vector<double> cmax(fmins.size());
  for (auto _ : state) {
    const bool ok = ul::cmax_signal(lookups, f.data(), N, mu, kMucut, fmins, cmax);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(cmax.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (N + 1));
  state.counters["load1"] = ul::bench::load_average();
}

void register_all() {
  ul::bench::add_machine_context();
  for (double mu : {100.0, 1000.0, 10000.0}) {
    benchmark::RegisterBenchmark(("CmaxSignal/mu:" + std::to_string(static_cast<int>(mu))).c_str(), cmax_signal_pass,
                                 mu)
        ->Unit(benchmark::kMicrosecond);
  }
}

const bool registered = (register_all(), true);

}  // namespace
