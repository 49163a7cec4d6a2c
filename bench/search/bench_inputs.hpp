// Inputs of the search benchmarks: sorted event fractions, and the seven
// table files (the shipped ones from data/ of the source tree where present,
// every missing one written in its exact full-size layout by the
// synthetic-table writer of the tests).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "synthetic_tables.hpp"

namespace ul::bench {

/// FC[0..N+1]: 0, N sorted uniform fractions from a fixed seed, 1.
inline std::vector<double> sorted_events(std::int64_t N, std::uint64_t seed = 1) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> FC(static_cast<std::size_t>(N + 2));
  for (std::int64_t i = 1; i <= N; ++i) FC[static_cast<std::size_t>(i)] = u(rng);
  std::sort(FC.begin() + 1, FC.begin() + 1 + N);
  FC[0] = 0.0;
  FC[static_cast<std::size_t>(N + 1)] = 1.0;
  return FC;
}

/// A directory holding all seven tables (the shipped ones where present),
/// removed at exit.
class BenchTables : public ul::testing::ShippedOrSyntheticTables {
 public:
  explicit BenchTables(const std::string& /*tag*/)
      : ShippedOrSyntheticTables(std::filesystem::path(UL_SOURCE_DIR) / "data") {}
};

}  // namespace ul::bench
