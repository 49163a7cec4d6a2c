// The interval Monte Carlo, the CLtable/CLtableNew stages (reproducibility,
// layout as the lookups read it) and the shipped tables (m = 0 against the
// closed form, m >= 1 against a fresh Monte Carlo at another seed).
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
#include "scratch_dir.hpp"
#include "table_store.hpp"
#include "tablegen/interval_mc.hpp"
#include "tablegen/largest_gap.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/stages.hpp"
#include "tables/table_files.hpp"
#include "tolerances.hpp"

namespace ul::tablegen {
namespace {

// ---- Largest interval contents ----------------------------------------------

// X_m(mu) by the definition: every interval (t_a, t_b) with b = a + m + 1
// between the ends 0 = t_0 and mu = t_{N+1}; mu when m >= N.
double brute_force_x(const std::vector<double>& all_times, double mu, int m) {
  std::vector<double> t{0.0};
  for (double v : all_times) {
    if (v < mu) t.push_back(v);
  }
  const int n = static_cast<int>(t.size()) - 1;
  t.push_back(mu);
  if (m >= n) return mu;
  double best = 0.0;
  for (int a = 0; a + m + 1 <= n + 1; ++a)
    best = std::max(best, t[static_cast<std::size_t>(a + m + 1)] - t[static_cast<std::size_t>(a)]);
  return best;
}

TEST(LargestInterval, MatchesTheDefinitionOnEveryRow) {
  GapGrid grid;
  grid.mu = {0.3, 1.0, 2.5, 7.0, 7.5, 20.0};
  grid.m_max = 12;
  grid.bins = 16;
  std::vector<double> times;
  std::vector<double> scratch;
  for (std::uint64_t e = 0; e < 300; ++e) {
    RandomStream s(11, StageId::validation, e);
    draw_arrivals(s, grid.mu.back(), times);
    int calls = 0;
    for_each_largest_interval(times, grid, scratch, [&](std::size_t row, int m, double x) {
      ++calls;
      EXPECT_EQ(x, brute_force_x(times, grid.mu[row], m)) << "experiment " << e << " row " << row << " m " << m;
    });
    EXPECT_EQ(calls, static_cast<int>(grid.cells()));
  }
}

TEST(LargestInterval, WorkedExample) {
  // Events at 0.1, 0.4, 0.5 of mu = 1: X_0 = 0.5, X_1 = 0.6, X_2 = 0.9, X_3 = 1;
  // for mu = 0.45 only the first two count: X_0 = 0.3, X_1 = 0.4, X_2 = 0.45.
  GapGrid grid;
  grid.mu = {0.45, 1.0};
  grid.m_max = 3;
  grid.bins = 4;
  const std::vector<double> times{0.1, 0.4, 0.5};
  std::vector<double> scratch;
  std::vector<double> got;
  for_each_largest_interval(times, grid, scratch, [&](std::size_t, int, double x) { got.push_back(x); });
  const std::vector<double> want{0.3, 0.4, 0.45, 0.45, 0.5, 0.6, 0.9, 1.0};
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t j = 0; j < want.size(); ++j) EXPECT_NEAR(got[j], want[j], ul::testing::tol::kRoundoff) << j;
}

TEST(CellQuantile, ReadsAUniformHistogramWithItsBinomialError) {
  // Continuous part uniform on [0, mu/2) (1000 events per bin of 100), atom
  // of the same size: with g = 1/2, C(x) = x/mu, so level p sits at p mu.
  std::vector<std::uint64_t> slots(101, 0);
  for (int j = 0; j < 50; ++j) slots[static_cast<std::size_t>(j)] = 1000;
  slots[100] = 50'000;
  const CellQuantile q = cell_quantile(slots, 4.0, 0.5, 0.2);
  EXPECT_NEAR(q.x, 0.8, ul::testing::tol::kHandWorked);
  // Conditional level 0.4 of 50000 events, density 1/2 per unit x (conditional: 1/(mu/2)).
  EXPECT_NEAR(q.sigma, std::sqrt(0.4 * 0.6 / 50'000) / 0.5, ul::testing::tol::kHandWorked);
  EXPECT_THROW((void)cell_quantile(slots, 4.0, 0.5, 0.5), std::domain_error);
}

// ---- The stages -------------------------------------------------------------

struct StageCase {
  const char* name;
  WrittenTables (*stage)(const StageOptions&);
  const char* file;
};

class ConfStage : public ::testing::TestWithParam<StageCase> {
 protected:
  static StageOptions tiny(const std::filesystem::path& dir, int threads) {
    StageOptions o;
    o.out_dir = dir;
    o.threads = threads;
    o.experiments = 3000;
    o.progress = false;
    o.shard_dir = dir / "shards";
    return o;
  }
};

TEST_P(ConfStage, SameBytesForAnyThreadCountAndShardSplit) {
  const StageCase& c = GetParam();
  io::ConsoleCapture quiet;
  const ul::testing::ScratchDir one_scratch;
  const auto& one = one_scratch.path();
  const ul::testing::ScratchDir many_scratch;
  const auto& many = many_scratch.path();
  const ul::testing::ScratchDir split_scratch;
  const auto& split = split_scratch.path();
  c.stage(tiny(one, 1));
  c.stage(tiny(many, 3));
  StageOptions shard = tiny(split, 2);
  shard.shard_count = 2;
  for (int k = 0; k < 2; ++k) {
    shard.shard_index = k;
    c.stage(shard);
  }
  EXPECT_FALSE(std::filesystem::exists(split / c.file)) << "a shard must not write the table";
  StageOptions merge = tiny(split, 2);
  merge.merge = true;
  c.stage(merge);
  const std::string reference = ul::testing::read_file(one / c.file);
  ASSERT_FALSE(reference.empty());
  EXPECT_EQ(ul::testing::read_file(many / c.file), reference);
  EXPECT_EQ(ul::testing::read_file(split / c.file), reference);
  // Another seed gives another Monte Carlo.
  StageOptions other = tiny(many, 3);
  other.seed = 7;
  c.stage(other);
  EXPECT_NE(ul::testing::read_file(many / c.file), reference);
}

INSTANTIATE_TEST_SUITE_P(Stages, ConfStage,
                         ::testing::Values(StageCase{"cltable", &stage_cltable, "CLtable.txt"},
                                           StageCase{"cltablenew", &stage_cltablenew, "CLtableNew.txt"}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- The shipped tables -----------------------------------------------------

// The lookups on the shipped tables in data/.
class ShippedTables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"CLtable.txt", "CLtableNew.txt"}) {
      ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(UL_DATA_DIR) / f)) << f;
    }
  }
  static double lookup(bool new_table, int m, double x, double mu) {
    static const ul::testing::TablesIn shipped(UL_DATA_DIR);
    std::int64_t status = 0;
    const std::int64_t mm = m;
    const ul::Lookups& l = shipped.lookups();
    const double v = new_table ? l.ConfLevNew(mm, x, mu, status) : l.ConfLev(mm, x, mu, status);
    EXPECT_EQ(status, 0) << "m " << m << " x " << x << " mu " << mu;
    return v;
  }
};

TEST_F(ShippedTables, RowsForMZeroFollowTheClosedForm) {
  // On a row (mu = exp((i-1)/10) or exp((i-1)/20), as written) and at the x
  // of a tabulated level the lookup returns that level (to the rounding of x
  // to 5 decimals); between levels and rows, within the interpolation error
  // the levels were chosen for.
  struct Point {
    bool new_table;
    double mu, p, tol;
  };
  // At a node two values written to five decimals meet: x and the level.
  constexpr double kNode = 2 * ul::testing::tol::kFiveDecimals;
  constexpr double kOld = ul::testing::tol::kLevelInterpolation;
  constexpr double kNew = ul::testing::tol::kLevelInterpolationNew;
  const Point points[] = {
      {false, 20.08554, 0.905, kNode}, {false, 20.08554, 0.999, kNode}, {false, 49.40245, 0.96, kNode},
      {true, 2.71828, 0.91137, kNode}, {true, 7.38906, 0.99113, kNode}, {true, 11.58835, 0.81819, kNode},
      {false, 30.0, 0.93, kOld},       {false, 15.5, 0.995, kOld},      {true, 3.3, 0.87, kNew},
      {true, 9.9, 0.9975, kNew},
  };
  for (const auto& pt : points) {
    const double x = largest_gap_quantile(pt.p, pt.mu);
    EXPECT_NEAR(lookup(pt.new_table, 0, x, pt.mu), pt.p, pt.tol)
        << (pt.new_table ? "CLtableNew" : "CLtable") << " mu " << pt.mu << " p " << pt.p;
  }
}

TEST_F(ShippedTables, AgreeWithAFreshMonteCarloAtAnotherSeed) {
  // 200000 new experiments (validation streams, another seed) on a few rows:
  // at the fresh quantile x of level p, the table must give p within 5
  // standard errors of the fresh estimate (the table's own error is twenty
  // times smaller) plus the interpolation allowance of the levels. For
  // m = 0 the table is the closed form, so those spots check the Monte
  // Carlo itself.
  struct Spot {
    bool new_table;
    int m;
    double mu, p;
  };
  // Levels below P(N >= m + 1), where the continuous part reaches.
  const Spot spots[] = {
      {false, 1, 20.08554, 0.9},
      {false, 3, 20.08554, 0.99},
      {false, 10, 33.11545, 0.95},
      {false, 30, 49.40245, 0.9},
      {false, 50, 49.40245, 0.3},
      {false, 6, 9.97418, 0.8},
      {true, 1, 2.71828, 0.7},
      {true, 2, 6.04965, 0.9},
      {true, 5, 11.58835, 0.95},
      {true, 3, 4.48169, 0.6},
      // m = 0 rows are the closed form: these compare the Monte Carlo itself with it.
      {false, 0, 20.08554, 0.9},
      {true, 0, 6.04965, 0.99},
  };
  GapGrid grid;
  for (const auto& s : spots) grid.mu.push_back(s.mu);
  std::sort(grid.mu.begin(), grid.mu.end());
  grid.mu.erase(std::unique(grid.mu.begin(), grid.mu.end()), grid.mu.end());
  grid.m_max = 50;
  grid.bins = 8192;
  GapHistogram hist(grid);
  const std::uint64_t n = 200'000;
  for (std::uint64_t e = 0; e < n; ++e) {
    RandomStream stream(424242, StageId::validation, e);
    hist.add_experiment(stream);
  }
  std::vector<std::uint64_t> counts;
  hist.add_to(counts);
  for (const auto& s : spots) {
    const auto row = static_cast<std::size_t>(std::find(grid.mu.begin(), grid.mu.end(), s.mu) - grid.mu.begin());
    // P(N >= m + 1) by the Poisson sum.
    double term = std::exp(-s.mu);
    double below = term;
    for (int k = 1; k <= s.m; ++k) below += (term *= s.mu / k);
    const double g = 1.0 - below;
    const std::span<const std::uint64_t> cell(counts.data() + grid.cell_offset(row, s.m), grid.slots());
    const CellQuantile q = cell_quantile(cell, s.mu, g, s.p);
    // Error of the level at fixed x: the binomial error of the conditional fraction.
    const double c = static_cast<double>(n - cell.back());
    const double sigma_p = g * std::sqrt((s.p / g) * (1 - s.p / g) / c);
    const double tol = 5.0 * sigma_p + ul::testing::tol::kLevelInterpolation;
    EXPECT_NEAR(lookup(s.new_table, s.m, q.x, s.mu), s.p, tol)
        << (s.new_table ? "CLtableNew" : "CLtable") << " m " << s.m << " mu " << s.mu << " x " << q.x;
  }
}

}  // namespace
}  // namespace ul::tablegen
