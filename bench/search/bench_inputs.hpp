// Inputs of the search benchmarks: sorted event fractions, and the seven
// table files (the shipped ones from data/ of the source tree where present,
// every missing one written in its exact full-size layout by the
// synthetic-table writer of the tests).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "synthetic_tables.hpp"
#include "tables/layout/files.hpp"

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

/// The directory of the tables a benchmark uses: data/ itself, with its
/// manifest, where it holds all seven tables (what a user's run loads, the
/// check of every file against the manifest included); otherwise a scratch
/// directory with the shipped ones that are there and synthetic ones for the
/// rest (removed at exit).
class BenchTables {
 public:
  explicit BenchTables(const std::string& /*tag*/) {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(UL_SOURCE_DIR) / "data";
    bool complete = fs::exists(data / "MANIFEST.txt");
    for (std::string_view name : ul::tables::layout::kTableFiles) complete = complete && fs::exists(data / name);
    if (complete) {
      dir_ = data;
      origin_ = "data/ with its manifest";
      for (std::string_view name : ul::tables::layout::kTableFiles) bytes_ += fs::file_size(data / name);
    } else {
      scratch_ = std::make_unique<ul::testing::ShippedOrSyntheticTables>(data);
      dir_ = scratch_->dir();
      origin_ = scratch_->origin();
      bytes_ = scratch_->bytes();
    }
  }
  [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_; }
  /// Whether these are the shipped tables of data/ (with the manifest).
  [[nodiscard]] bool shipped() const noexcept { return scratch_ == nullptr; }
  [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
  [[nodiscard]] std::uintmax_t bytes() const noexcept { return bytes_; }

 private:
  std::unique_ptr<ul::testing::ShippedOrSyntheticTables> scratch_;
  std::filesystem::path dir_;
  std::string origin_;
  std::uintmax_t bytes_ = 0;
};

}  // namespace ul::bench
