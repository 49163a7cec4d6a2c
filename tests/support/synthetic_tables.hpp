// Synthetic table files in the exact layouts the loaders read, filled from
// simple known functions, for tests and benchmarks of the search.
//
//  - C_m(x, mu) = g (x/mu)^2 below mu, with g = P(N >= m + 1; mu) the Poisson
//    tail (its value just below mu), tabulated at fixed levels;
//  - Cinf(y, f) = 1 - Phi(y) for every f, and y_vs_CLf its exact inverse;
//  - the critical value of CMax given by a callable of (CL, mu), the same
//    for every fmin column.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace ul::testing {

struct SyntheticTables {
  std::function<double(double CL, double mu)> critical = [](double CL, double) { return CL; };
  std::vector<double> main_mus = {60.0, 100.0, 1000.0, 10000.0};  // listed mu values of CMaxf.txt
  bool asymptotic_block = true;  // a + b/sqrt(mu) with a = critical at the last listed mu, b = 0
};

/// Writes the seven table files into `dir` (created if missing).
void write_synthetic_tables(const std::filesystem::path& dir, const SyntheticTables& layout = {});

/// Writes only the third CMax table (CMaxflowNew.txt), with the critical
/// value given at each of its mu points; other files are left as they are.
void write_synthetic_cmax3(const std::filesystem::path& dir,
                           const std::function<double(double CL, double mu)>& critical);

/// The mu of block n of the third CMax table, and the number of its blocks.
double cmax3_mu(int n);
inline constexpr int kCmax3Blocks = 840;

/// A scratch directory holding all seven tables: each file of `data` that
/// exists copied over the synthetic one (benchmarks on the shipped tables
/// where they are, on the synthetic ones otherwise).
class ShippedOrSyntheticTables {
 public:
  explicit ShippedOrSyntheticTables(const std::filesystem::path& data);
  [[nodiscard]] const std::filesystem::path& dir() const noexcept { return dir_.path(); }
  /// Which file came from where, e.g. "CMaxf.txt (data/), ...".
  [[nodiscard]] const std::string& origin() const noexcept { return origin_; }
  /// The size of the seven files together.
  [[nodiscard]] std::uintmax_t bytes() const noexcept { return bytes_; }

 private:
  ScratchDir dir_;
  std::string origin_;
  std::uintmax_t bytes_ = 0;
};

}  // namespace ul::testing
