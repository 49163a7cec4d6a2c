// Cost of the calls the table routines make on every lookup: GAMDIS for the
// Poisson tails outside the tables and DGAUSN for the normal deviate.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <vector>

#include "numerics/gamma.hpp"
#include "numerics/normal.hpp"
#include "tables/layout/cmaxf_low.hpp"

namespace {

struct Point {
  double x;
  double a;
};

// GAMDIS(mu, m + 1) over the region one method serves; the argument picks it.
std::vector<Point> gamdis_points(int method) {
  std::vector<Point> pts;
  for (int i = 0; i < 256; ++i) {
    const double f = (i + 0.5) / 256.0;
    switch (method) {
      case 0:  // series for P: A above the switch value x + 0.25
        pts.push_back({0.5 + 50.0 * f, 2.0 + 50.0 * f + static_cast<double>(i % 8)});
        break;
      case 1:  // continued fraction for Q: x > 1.5, A <= x + 0.25
        pts.push_back({2.0 + 50.0 * f, 1.0 + static_cast<double>(static_cast<int>(f * 50.0 * 0.8))});
        break;
      default:  // Taylor series for Q: x <= 1.5, A = 1 (m = 0)
        pts.push_back({0.3 + 1.2 * f, 1.0});
        break;
    }
  }
  return pts;
}

void BM_GAMDIS(benchmark::State& state) {
  const auto pts = gamdis_points(static_cast<int>(state.range(0)));
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i++ & 255];
    benchmark::DoNotOptimize(ul::GAMDIS(p.x, p.a));
  }
  state.SetItemsProcessed(state.iterations());
  static const char* const names[] = {"series P", "continued fraction Q", "Taylor Q"};
  state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_GAMDIS)->Arg(0)->Arg(1)->Arg(2);

// The Poisson tails of the tables' fallback: mu up to 54.5, m up to 50.
void BM_GAMDIS_PoissonGrid(benchmark::State& state) {
  std::vector<Point> pts;
  for (int m = 0; m <= 50; m += 5)
    for (double mu = 0.25; mu <= ul::tables::layout::kCMaxfLow.mu_served; mu += 2.5) pts.push_back({mu, m + 1.0});
  std::size_t i = 0;
  for (auto _ : state) {
    const Point& p = pts[i];
    if (++i == pts.size()) i = 0;
    benchmark::DoNotOptimize(ul::GAMDIS(p.x, p.a));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GAMDIS_PoissonGrid);

void BM_DGAUSN(benchmark::State& state) {
  std::vector<double> ps;
  for (int i = 1; i < 256; ++i) ps.push_back(i / 256.0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ul::DGAUSN(ps[i]));
    if (++i == ps.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DGAUSN);

void BM_DFREQ(benchmark::State& state) {
  std::vector<double> xs;
  for (int i = 0; i < 256; ++i) xs.push_back(-8.0 + 16.0 * i / 255.0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ul::DFREQ(xs[i]));
    if (++i == xs.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DFREQ);

}  // namespace
