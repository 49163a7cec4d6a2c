// upperlim-validate: its closed form against 80-digit reference values, and
// its checks on tables with a known fault (each must fail) and on the
// shipped tables (each must pass).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "io/console.hpp"
#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tolerances.hpp"
#include "upperlim/upperlim.hpp"
#include "validate/checks.hpp"
#include "validate/closed_form.hpp"

namespace ul::validate {
namespace {

// The shipped tables; UL_TEST_DATA_DIR replaces the directory (the test that
// checks that missing tables fail these tests points it at an empty one).
const std::filesystem::path kData = [] {
  const char* d = std::getenv("UL_TEST_DATA_DIR");
  return std::filesystem::path(d != nullptr && *d != '\0' ? d : UL_DATA_DIR);
}();
const char* const kTables[] = {"CLtable.txt",     "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt",
                               "CMaxflowNew.txt", "CMaxfLow.txt",   "CMaxf.txt"};

bool shipped_tables_present() {
  for (const char* f : kTables) {
    if (!std::filesystem::exists(kData / f)) return false;
  }
  return true;
}

// The seven tables of `dir`, loaded whole as the program loads them, and
// their lookups.
struct Loaded {
  explicit Loaded(const std::filesystem::path& dir) : tables(ul::Tables::load(dir)), lookups(tables.store(), {}) {}
  ul::Tables tables;
  ul::Lookups lookups;
};

TEST(LargestEmptyInterval, MatchesEightyDigitReferenceValues) {
  // tests/tools/data/largest_gap_reference.txt (mpmath, 80 digits, script
  // beside it): the two-term range, a few terms, and sums that cancel to
  // 1e-10 and below at mu = 54.6.
  std::ifstream in(std::string(UL_TEST_SOURCE_DIR) + "/data/largest_gap_reference.txt");
  ASSERT_TRUE(in) << "reference file missing";
  std::string text;
  int cases = 0;
  double worst = 0.0;
  while (std::getline(in, text)) {
    if (text.empty() || text[0] == '#') continue;
    std::istringstream s(text);
    double mu = 0, x = 0, ref = 0;
    s >> mu >> x >> ref;
    const double v = largest_empty_interval_cdf(x, mu);
    worst = std::max(worst, std::abs(v - ref) / ref);
    EXPECT_NEAR(v, ref, ul::testing::tol::kSeries * ref) << "mu " << mu << " x " << x;
    ++cases;
  }
  EXPECT_GE(cases, 20);
  RecordProperty("worst_relative_error", std::to_string(worst));
}

TEST(LargestEmptyInterval, EdgesOfTheRange) {
  // At x = mu only the experiments without events reach the whole range:
  // 1 - e^-mu. Above mu the probability is 1, at or below 0 it is 0.
  EXPECT_NEAR(largest_empty_interval_cdf(3.0, 3.0), 1.0 - std::exp(-3.0), ul::testing::tol::kRoundoff);
  EXPECT_EQ(largest_empty_interval_cdf(3.1, 3.0), 1.0);
  EXPECT_EQ(largest_empty_interval_cdf(0.0, 3.0), 0.0);
  // Two-term form for mu/2 <= x < mu, and its derivative e^-x (2 + mu - x).
  const double x = 2.0, mu = 3.0;
  EXPECT_NEAR(largest_empty_interval_cdf(x, mu), 1.0 - std::exp(-x) * (1.0 + mu - x), ul::testing::tol::kRoundoff);
  EXPECT_NEAR(largest_empty_interval_density(x, mu), std::exp(-x) * (2.0 + mu - x),
              ul::testing::tol::kCentralDifference);
}

// Copies the shipped C_m tables and moves one m = 0 value of the first row by
// 3e-5, six times the rounding of the file: the node check must fail.
TEST(Checks, M0NodeCheckFindsAMovedValue) {
  if (!std::filesystem::exists(kData / "CLtable.txt"))
    FAIL() << "CLtable.txt is missing from " << kData << ": a fault of the tree";
  const ul::testing::ScratchDir dir_scratch;
  const auto& dir = dir_scratch.path();
  std::filesystem::copy_file(kData / "CLtable.txt", dir / "CLtable.txt");
  EXPECT_TRUE(check_m0_nodes(dir, false).passed);
  std::vector<std::string> lines;
  {
    std::ifstream in(dir / "CLtable.txt");
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // Line 5: the m = 0 values of row 1 (after two header lines, the levels
  // and the row's mu/npts line); its second field is columns 10..18.
  std::string& l = lines.at(4);
  const double v = std::stod(l.substr(9, 9));
  char field[16];
  std::snprintf(field, sizeof field, "%9.5f", v + 3e-5);
  l.replace(9, 9, field);
  {
    std::ofstream out(dir / "CLtable.txt", std::ios::trunc);
    for (const auto& s : lines) out << s << '\n';
  }
  const CheckResult r = check_m0_nodes(dir, false);
  EXPECT_FALSE(r.passed);
  EXPECT_NEAR(r.worst, 3e-5, ul::testing::tol::kFiveDecimalNode);
}

TEST(Checks, CriticalValueCheckFindsTablesThatUndercover) {
  // Critical values equal to CL everywhere (the floor of CMaxinf): at every
  // mu where the true quantile lies above CL, too many experiments exceed
  // them, and the check must report the shortfall.
  if (!shipped_tables_present()) FAIL() << "shipped table files are missing from " << kData << ": a fault of the tree";
  const ul::testing::ScratchDir dir_scratch;
  const auto& dir = dir_scratch.path();
  ul::testing::write_synthetic_tables(dir, {[](double CL, double) { return CL; }});
  for (const char* f : {"CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt"}) {
    std::filesystem::copy_file(kData / f, dir / f, std::filesystem::copy_options::overwrite_existing);
  }
  const Loaded loaded(dir);
  CheckOptions o;
  o.cmax_experiments = 4000;
  o.cmax_main_experiments = 1000;
  o.threads = 4;
  const CheckResult r = check_critical_values(loaded.lookups, o);
  EXPECT_FALSE(r.passed);
  EXPECT_GT(r.worst, 10.0);
}

TEST(Checks, InterpolationBiasCheckMeasuresTheCoverageAtTheMiddles) {
  // Between tabulated mu the check compares CMax at the middle of a cell
  // with the interpolated critical value. On the shipped tables (a fresh
  // Monte Carlo with few experiments, so a wide error) it passes; on
  // critical values equal to CL everywhere (the floor of CMaxinf) the
  // coverage at every middle where the true quantile lies above CL falls
  // far short, and the check must say so.
  if (!shipped_tables_present()) FAIL() << "shipped table files are missing from " << kData << ": a fault of the tree";
  CheckOptions o;
  o.threads = 4;
  {
    const Loaded loaded(kData);
    const CheckResult r = check_interpolation_bias(loaded.lookups, o, 2000, 100.0);
    EXPECT_TRUE(r.passed) << r.worst;
  }
  const ul::testing::ScratchDir dir_scratch;
  const auto& dir = dir_scratch.path();
  ul::testing::write_synthetic_tables(dir, {[](double CL, double) { return CL; }});
  for (const char* f : {"CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt"}) {
    std::filesystem::copy_file(kData / f, dir / f, std::filesystem::copy_options::overwrite_existing);
  }
  const Loaded loaded(dir);
  const CheckResult r = check_interpolation_bias(loaded.lookups, o, 2000, 100.0);
  EXPECT_FALSE(r.passed);
  EXPECT_GT(r.worst, 10.0);
}

TEST(Checks, ShippedTablesPassTheQuickChecks) {
  // The program itself, as a user runs it, on the shipped tables with a
  // tenth of its experiments: exit status 0 (every check passed).
  if (!shipped_tables_present()) FAIL() << "shipped table files are missing from " << kData << ": a fault of the tree";
  const ul::testing::ScratchDir dir;
  const auto r = dir.run(UL_VALIDATE_PROGRAM, "", {"--tables", kData.string(), "--quick", "--threads", "4"});
  EXPECT_EQ(r.status, 0) << r.console;
}

}  // namespace
}  // namespace ul::validate
