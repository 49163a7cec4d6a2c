// A quick form of the dense coverage check, just above and below the switch
// of the statistic at mu = 54.5, where the limit search once returned a
// crossing below the switch although fup turned negative again above it
// (coverage 0.894 at mu = 56). Two criteria: no loss (an experiment that the
// statistic does not exclude at the true mu must get a limit at or above
// it; a search that stops at a lower crossing loses some 0.7 % of the
// experiments here), and a coverage not below CL by more than 3.5 combined
// standard errors (the experiments' and the critical values' own).
// In the band below the switch, where the statistic blends its finite- and
// large-mu forms, also an upper bound: the coverage stays within a few
// hundredths of CL (where the two forms were switched abruptly, limits jumped
// above the switch and the coverage rose to 0.920 at mu = 50 and 0.945 at 54).
// Optimised builds run 10^5 experiments per point; unoptimised ones fewer,
// which keeps the loss criterion as sharp (the old search lost some 700 of
// 10^5 at mu = 56).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "shipped_tables.hpp"
#include "validate/dense_coverage.hpp"

namespace ul::validate {
namespace {

#ifdef __OPTIMIZE__
constexpr std::uint64_t kExperiments = 100'000;
#else
constexpr std::uint64_t kExperiments = 10'000;
#endif

// Experiments behind the critical values of the shipped tables (data/README.md).
constexpr std::uint64_t kThird = 3'000'000, kLow = 1'600'000, kMain = 1'000'000;

// The largest over-coverage allowed in the band (its measured figures are in
// docs/validation.md, the dense coverage across the switch).
constexpr double kBandExcess = 0.01;

struct Point {
  const char* name;
  double mu;
  double max_excess = 0.0;  // > 0: the coverage may exceed CL by at most this (plus 3.5 errors)
};

class DenseCoverageQuick : public ul::testing::ShippedTablesTest<::testing::TestWithParam<Point>> {};

TEST_P(DenseCoverageQuick, NoLossesAndCoverageAtLeastCL) {
  const Point& p = GetParam();
  const std::vector<DenseCombo> combos = {{0.9, 1, kExperiments}};
  // Another seed than the validation program's.
  static const ul::Tables tables = ul::Tables::load(kShippedData);
  const auto counts = run_dense_point(tables, p.mu, combos, 271828, 4);
  const DenseCounts& c = counts[0];
  ASSERT_EQ(c.experiments, kExperiments);
  EXPECT_EQ(c.losses, 0u) << "experiments not excluded at mu = " << p.mu << " whose limit lies below it";
  EXPECT_EQ(c.failed, 0u);
  const double n = static_cast<double>(c.experiments);
  const double coverage = static_cast<double>(c.covered) / n;
  const double s = std::hypot(std::sqrt(0.09 / n), table_error(p.mu, 0.9, kThird, kLow, kMain));
  EXPECT_GE(coverage, 0.9 - 3.5 * s) << c.covered << " of " << c.experiments;
  if (p.max_excess > 0) {
    EXPECT_LE(coverage, 0.9 + p.max_excess + 3.5 * s) << c.covered << " of " << c.experiments;
  }
  // A limit is never below a mu that the statistic does not exclude, so the
  // coverage is at least the statistic's own, less the losses within the
  // search's tolerance.
  EXPECT_GE(c.covered + c.losses_in_tolerance, c.not_excluded);
  RecordProperty("coverage", std::to_string(coverage));
}

INSTANTIATE_TEST_SUITE_P(AcrossTheSwitch, DenseCoverageQuick,
                         ::testing::Values(Point{"mu50_in_the_band", 50.0, kBandExcess},
                                           Point{"mu54", 54.0, kBandExcess}, Point{"mu55", 55.0}, Point{"mu56", 56.0},
                                           Point{"mu57", 57.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Just past nodes whose quantile is an atom of CMax: the tables keep the
// interpolation above the atom there, peaks of the critical value that pull
// fup back below zero past its first crossing for some lists (377 of 10^6
// experiments lost at 6.079 by a search that looked only close above the
// root), and an interpolation below the atom had cost coverage (16.22:
// 0.8969 at 10^6 experiments).
INSTANTIATE_TEST_SUITE_P(PastAnAtom, DenseCoverageQuick,
                         ::testing::Values(Point{"mu6p079_past_a2", 6.079, 0.0}, Point{"mu16p22_past_a9", 16.22, 0.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The experiments of a point split over threads (each with a search context
// of its own on the one set of tables): the same counts on one thread and on
// three (also run under ThreadSanitizer).
TEST(DenseCoverageThreads, CountsDoNotDependOnTheNumberOfThreads) {
  const std::filesystem::path data = UL_DATA_DIR;
  if (!std::filesystem::exists(data / "CMaxf.txt")) GTEST_SKIP() << "tables not shipped";
  const ul::Tables tables = ul::Tables::load(data);
  const std::vector<DenseCombo> combos = {{0.9, 1, 240}, {0.8, 5, 120}};
  for (const double mu : {5.0, 50.0}) {
    const auto one = run_dense_point(tables, mu, combos, 99, 1);
    const auto three = run_dense_point(tables, mu, combos, 99, 3);
    for (std::size_t k = 0; k < combos.size(); ++k) {
      SCOPED_TRACE("mu " + std::to_string(mu) + ", combo " + std::to_string(k));
      EXPECT_EQ(one[k].experiments, combos[k].experiments);
      EXPECT_EQ(three[k].experiments, one[k].experiments);
      EXPECT_EQ(three[k].covered, one[k].covered);
      EXPECT_EQ(three[k].not_excluded, one[k].not_excluded);
      EXPECT_EQ(three[k].losses, one[k].losses);
      EXPECT_EQ(three[k].losses_in_tolerance, one[k].losses_in_tolerance);
      EXPECT_EQ(three[k].moved, one[k].moved);
      EXPECT_EQ(three[k].failed, one[k].failed);
      EXPECT_EQ(three[k].messages, one[k].messages);
      EXPECT_GT(one[k].covered, 0u);
    }
  }
}

}  // namespace
}  // namespace ul::validate
