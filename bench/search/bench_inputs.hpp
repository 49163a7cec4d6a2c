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
#include <system_error>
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

inline constexpr const char* kTableFiles[] = {"CMaxf.txt",      "CMaxfLow.txt",  "CMaxflowNew.txt", "CLtable.txt",
                                              "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt"};

/// A directory holding all seven tables, removed at exit.
class BenchTables {
 public:
  explicit BenchTables(const std::string& tag) {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() / ("ul-" + tag + "-" + std::to_string(::getpid()));
    ul::testing::write_synthetic_tables(dir_);
    const fs::path data = fs::path(UL_SOURCE_DIR) / "data";
    for (const char* name : kTableFiles) {
      const bool shipped = fs::exists(data / name);
      if (shipped) fs::copy_file(data / name, dir_ / name, fs::copy_options::overwrite_existing);
      origin_ += std::string(origin_.empty() ? "" : ", ") + name + (shipped ? " (data/)" : " (synthetic)");
    }
  }
  ~BenchTables() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BenchTables(const BenchTables&) = delete;
  BenchTables& operator=(const BenchTables&) = delete;

  [[nodiscard]] const std::filesystem::path& dir() const { return dir_; }
  /// Which file came from where, for the report's context.
  [[nodiscard]] const std::string& origin() const { return origin_; }

 private:
  std::filesystem::path dir_;
  std::string origin_;
};

}  // namespace ul::bench
