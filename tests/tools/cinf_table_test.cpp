// The Cinf simulation (tools/tablegen/brownian*.hpp), the ymintable stage and
// the shipped ymintable.txt: normal deviates of the paths, the continuity
// correction and the extrapolation over grids against a fine grid, the
// finite-mu window count against brute force, byte-identical tables for any
// thread count and shard split, and the f = 1 row against 1 - Phi(y).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "io/console.hpp"
#include "io/format.hpp"
#include "io/record_reader.hpp"
#include "scratch_dir.hpp"
#include "table_store.hpp"
#include "tablegen/brownian.hpp"
#include "tablegen/brownian_normal.hpp"
#include "tablegen/brownian_poisson.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/stages.hpp"
#include "tables/layout/ymintable.hpp"
#include "tables/table_files.hpp"
#include "tolerances.hpp"

namespace ul::tablegen {
namespace {

using brownian::PathBits;

double normal_tail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// ---- Normal deviates of the paths ---------------------------------------------

// The ziggurat's layers, wedges and tail each carry part of the mass; a wrong
// layer table or tail shows up as a wrong tail probability.
TEST(PathNormals, TailProbabilitiesMatchTheNormal) {
  const std::vector<double> z{-3.5, -2.0, -1.0, 0.0, 0.5, 1.5, 2.5, 3.654, 4.0};
  std::vector<std::uint64_t> above(z.size(), 0);
  const std::uint64_t n = 4'000'000;
  std::vector<double> v(1000);
  for (std::uint64_t block = 0; block < n / v.size(); ++block) {
    PathBits bits(5, StageId::validation, block);
    brownian::fill_normals(bits, v);
    for (double x : v)
      for (std::size_t k = 0; k < z.size(); ++k) above[k] += x > z[k] ? 1 : 0;
  }
  double worst = 0.0;
  for (std::size_t k = 0; k < z.size(); ++k) {
    const double p = normal_tail(z[k]);
    const double est = static_cast<double>(above[k]) / static_cast<double>(n);
    const double pull = (est - p) / std::sqrt(p * (1.0 - p) / static_cast<double>(n));
    worst = std::max(worst, std::fabs(pull));
    EXPECT_LT(std::fabs(pull), 4.5) << "P(Z > " << z[k] << "): " << est << " against " << p;
  }
  RecordProperty("worst_pull", std::to_string(worst));
}

// ---- Continuity correction and extrapolation over grids ------------------------

// A small table (f = 0.1, 0.2, ..., 1) on 64 steps of W per window of the
// first row, with the window minima on five grids (64, 32, 16, 8, 4 steps
// per window of that row). The coarse grids, corrected by
// beta sqrt(2 h / f) and extrapolated, must give the fine grid's mean
// minimum; uncorrected they are far off. Same paths throughout, so the
// comparison is sharp. (At 200000 paths the extrapolation from 32, 16 and 8
// steps is off by 7e-4 +- 5e-4 in row 1 and 4e-4 +- 2e-4 in row 5.)
TEST(ContinuityCorrection, CoarseGridsCorrectedMatchTheFineGrid) {
  brownian::SlepianPlan plan;
  plan.nf = 10;
  plan.steps_row1 = 64;
  plan.levels = 5;
  plan.max_stride = 1;
  brownian::SlepianMinima minima(plan);
  const std::uint64_t paths = 20'000;
  const std::vector<double> w = brownian::extrapolation_weights(3);
  for (int row : {1, 5}) {
    double raw = 0.0;
    double raw2 = 0.0;
    double corrected = 0.0;
    double corrected2 = 0.0;
    double extrapolated = 0.0;
    double extrapolated2 = 0.0;
    for (std::uint64_t p = 0; p < paths; ++p) {
      PathBits bits(7, StageId::validation, p);
      minima.simulate(bits);
      const double fine = minima.corrected_min(0, row);
      // 4 steps per window of row 1: the raw discrete minimum is too high.
      const double d_raw = minima.corrected_min(4, row) + minima.correction(4, row) - fine;
      const double d_cor = minima.corrected_min(3, row) - fine;
      double x = -fine;
      for (int l = 0; l < 3; ++l) x += w[static_cast<std::size_t>(l)] * minima.corrected_min(1 + l, row);
      raw += d_raw;
      raw2 += d_raw * d_raw;
      corrected += d_cor;
      corrected2 += d_cor * d_cor;
      extrapolated += x;
      extrapolated2 += x * x;
    }
    const auto n = static_cast<double>(paths);
    const auto se = [n](double s, double s2) { return std::sqrt((s2 / n - (s / n) * (s / n)) / n); };
    // Uncorrected: off by nearly the correction (0.41 for row 1, 0.18 for row 5).
    EXPECT_GT(raw / n, 50.0 * se(raw, raw2)) << "row " << row;
    EXPECT_GT(raw / n, 0.8 * minima.correction(4, row)) << "row " << row;
    // Corrected on 8 steps: a residual of a few 1e-3 at most.
    EXPECT_LT(std::fabs(corrected / n), ul::testing::tol::kBiasCorrected) << "row " << row;
    EXPECT_LT(std::fabs(corrected / n), 0.05 * raw / n) << "row " << row;
    // Extrapolated from 32, 16 and 8 steps: the fine grid within its errors.
    EXPECT_LT(std::fabs(extrapolated / n), 4.0 * se(extrapolated, extrapolated2) + ul::testing::tol::kExtrapolated)
        << "row " << row;
  }
}

// ---- Finite-mu window count ------------------------------------------------------

// min over s in [0, 1 - f] of the events in [s, s + f], by brute force: the
// count is piecewise constant and changes only where s or s + f crosses an
// event, so trying s at every event, just after it, and s + f at every event
// and just before it, plus both ends, finds the minimum.
std::int64_t brute_min_count(const std::vector<double>& ev, double f) {
  std::vector<double> trial{0.0, 1.0 - f};
  for (double u : ev) {
    for (double s : {u, u + 1e-12, u - f, u - f - 1e-12}) trial.push_back(s);
  }
  std::int64_t best = static_cast<std::int64_t>(ev.size());
  for (double s : trial) {
    if (s < 0.0 || s > 1.0 - f) continue;
    const auto c = std::count_if(ev.begin(), ev.end(), [&](double u) { return u >= s && u <= s + f; });
    best = std::min<std::int64_t>(best, c);
  }
  return best;
}

TEST(WindowCount, SmallestCountMatchesBruteForce) {
  std::vector<double> ev;
  for (std::uint64_t e = 0; e < 300; ++e) {
    PathBits bits(9, StageId::validation, e);
    brownian::poisson_events(bits, 3.0 + static_cast<double>(e % 40), ev);
    ASSERT_TRUE(std::is_sorted(ev.begin(), ev.end()));
    for (double f : {0.05, 0.1, 0.37, 0.5, 0.9, 1.0}) {
      EXPECT_EQ(brownian::min_window_count(ev, f), brute_min_count(ev, f)) << "experiment " << e << " f " << f;
    }
  }
}

// ---- The stage: reproducible bytes ---------------------------------------------------

// The quick table with a few paths: the same bytes with 1 or 3 threads, and
// from two shards merged.
TEST(YmintableStage, SameBytesForAnyThreadCountAndShardSplit) {
  io::ConsoleCapture capture;  // the stage's report
  StageOptions o;
  o.quick = true;
  o.experiments = 3000;
  o.progress = false;
  const ul::testing::ScratchDir a_scratch;
  const auto& a = a_scratch.path();
  o.out_dir = a;
  o.threads = 1;
  stage_ymintable(o);
  const ul::testing::ScratchDir b_scratch;
  const auto& b = b_scratch.path();
  o.out_dir = b;
  o.threads = 3;
  stage_ymintable(o);
  const ul::testing::ScratchDir c_scratch;
  const auto& c = c_scratch.path();
  o.out_dir = c;
  o.shard_dir = c / "shards";
  o.shard_count = 2;
  for (int k = 0; k < 2; ++k) {
    o.shard_index = k;
    stage_ymintable(o);
  }
  EXPECT_FALSE(std::filesystem::exists(c / "ymintable.txt"));
  o.merge = true;
  stage_ymintable(o);
  const std::string ta = ul::testing::read_file(a / "ymintable.txt");
  ASSERT_GT(ta.size(), 100u * 2000u * 9u);
  EXPECT_EQ(ta, ul::testing::read_file(b / "ymintable.txt"));
  EXPECT_EQ(ta, ul::testing::read_file(c / "ymintable.txt"));
  // The header: tmin, tmax, steps of W, nf, nt, paths.
  EXPECT_EQ(ta.substr(0, ta.find('\n')), " -7.00000  5.00000 1600  100 2000     3000");
}

// ---- The shipped table --------------------------------------------------------------

// The header of the shipped ymintable.txt: the number of paths behind it.
std::int64_t shipped_paths() {
  namespace tl = ul::tables::layout;
  io::RecordReader r(std::filesystem::path(UL_DATA_DIR) / tl::kYmintable.file);
  return tl::read_header_line(r).integers[tl::kCinfPaths];
}

// At f = 1 the window is all of [0, 1] and Cinf(y, 1) = 1 - Phi(y) exactly;
// the shipped row is a Monte Carlo estimate of it, so it must agree within
// its standard error sqrt(p (1 - p) / paths), plus the 6 decimals of the file
// and the linear interpolation between points (1.1e-6 at most).
TEST(ShippedYmintable, RowFOneIsTheNormalTail) {
  const ul::testing::TablesIn shipped(UL_DATA_DIR);
  const auto paths = static_cast<double>(shipped_paths());
  ASSERT_GT(paths, 1e7);
  double worst = 0.0;
  double worst_pull = 0.0;
  for (double y = -4.5; y <= 4.5; y += 0.0137) {
    std::int64_t status = -1;
    const double v = shipped.lookups().Cinf(y, 1.0, status);
    ASSERT_EQ(status, 0) << "y " << y;
    const double p = normal_tail(y);
    const double se = std::sqrt(p * (1.0 - p) / paths);
    const double diff = std::fabs(v - p);
    worst = std::max(worst, diff);
    worst_pull = std::max(worst_pull, diff / (se + 1e-7));
    EXPECT_LT(diff, 5.0 * se + ul::testing::tol::kSixDecimalsInterpolated) << "y " << y;
  }
  RecordProperty("worst_abs_error", std::to_string(worst));
  RecordProperty("worst_error_in_standard_errors", std::to_string(worst_pull));
}

}  // namespace
}  // namespace ul::tablegen
