// Coverage of the 90 % limit with the shipped tables, a quick version of the
// coverage runs of upperlim-validate: several hundred experiments per case
// (the batch program's limit), each case at least 0.9 - 3 sigma (sigma =
// sqrt(0.09/n)).
// The experiments are fixed by the seed, so the outcome is reproducible.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "validate/coverage.hpp"

namespace ul::validate {
namespace {

// The shipped tables; UL_TEST_DATA_DIR replaces the directory (the test that
// checks that missing tables fail these tests points it at an empty one).
const std::filesystem::path kData = [] {
  const char* d = std::getenv("UL_TEST_DATA_DIR");
  return std::filesystem::path(d != nullptr && *d != '\0' ? d : UL_DATA_DIR);
}();

bool shipped_tables_present() {
  for (const char* f : {"CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt", "CMaxflowNew.txt",
                        "CMaxfLow.txt", "CMaxf.txt"}) {
    if (!std::filesystem::exists(kData / f)) return false;
  }
  return true;
}

struct Case {
  const char* name;
  CoverageCase c;
  std::uint64_t experiments;
};

// The shipped tables, loaded whole once.
const ul::Tables& shipped() {
  static const ul::Tables tables = ul::Tables::load(kData);
  return tables;
}

class Coverage : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!shipped_tables_present())
      FAIL() << "shipped table files are missing from " << kData << ": a fault of the tree";
  }
};

TEST_P(Coverage, AtLeastNinetyPercentWithinThreeSigma) {
  const Case& k = GetParam();
  const CoverageResult r =
      run_coverage(shipped(), k.c, k.experiments, 31337, 900 + static_cast<std::uint32_t>(k.c.mu), 4);
  const double sigma = std::sqrt(0.09 / static_cast<double>(r.experiments));
  EXPECT_GE(r.coverage(), 0.9 - 3.0 * sigma) << r.covered << " of " << r.experiments;
  RecordProperty("coverage", std::to_string(r.coverage()));
  EXPECT_EQ(r.search_failed, 0u);
  // Where the statistic is continuous (no discreteness from small N, no
  // background) the limit is not grossly conservative either.
  if (k.c.background == 0.0 && k.c.mu >= 10.0) {
    EXPECT_LE(r.coverage(), 0.9 + 3.0 * sigma);
  }
}

INSTANTIATE_TEST_SUITE_P(QuickRuns, Coverage,
                         ::testing::Values(Case{"mu5", {5.0, 0.0}, 1000}, Case{"mu20", {20.0, 0.0}, 1000},
                                           Case{"mu150", {150.0, 0.0}, 1000},
                                           // As many background events as signal, piled into 5 % of the range.
                                           Case{"mu10_narrow_background", {10.0, 10.0, 0.4, 0.45}, 600}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CoverageWorkers, CountsDoNotDependOnTheNumberOfWorkers) {
  // The split over threads: the same experiments give the same counts on one
  // thread and on three, each thread computing its limits on a workspace of
  // its own.
  if (!shipped_tables_present()) FAIL() << "shipped table files are missing from " << kData << ": a fault of the tree";
  const CoverageCase c{8.0, 0.0};
  const CoverageResult one = run_coverage(shipped(), c, 90, 5, 77, 1);
  const CoverageResult three = run_coverage(shipped(), c, 90, 5, 77, 3);
  EXPECT_EQ(one.covered, three.covered);
  EXPECT_EQ(one.search_failed, three.search_failed);
  EXPECT_EQ(one.messages, three.messages);
  EXPECT_EQ(one.experiments, 90u);
}

}  // namespace
}  // namespace ul::validate
