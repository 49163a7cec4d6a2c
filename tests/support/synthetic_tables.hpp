// Synthetic table files in the exact layouts the loaders read, filled from
// simple known functions, for tests and benchmarks of the search.
//
//  - C_m(x, mu) = g (x/mu)^2 below mu, with g = P(N >= m + 1; mu) the Poisson
//    tail (its value just below mu), tabulated at fixed levels;
//  - Cinf(y, f) = 1 - Phi(y) for every f, and y_vs_CLf its exact inverse;
//  - the critical value of CMax given by a callable of (CL, mu), the same
//    for every fmin column.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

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
void write_synthetic_cmax3(const std::filesystem::path& dir, const std::function<double(double CL, double mu)>& critical);

/// The mu of block n of the third CMax table, and the number of its blocks.
double cmax3_mu(int n);
inline constexpr int kCmax3Blocks = 840;

}  // namespace ul::testing
