// Cinf and y_vs_CLf on the fixture tables (fixture_tables.hpp):
//   ymintable.txt: tmin 0, tmax 10, nf 4, nt 10, ctab(j, i) = 0.503 - 0.01 j + 0.1 i,
//     so inside (and, linearly, outside) the grid Cinf = 0.503 - 0.01 t + 0.1 (4 f);
//   y_vs_CLf.txt: Nfy 4, ytab(k, i) = 0.1 i - 0.001 k, so T = 0.1 (4 f') - 0.001 K
//     with K the row position of CL' on the grid.
// Both tables are single precision: values agree with these functions to
// about 1e-8, and exactly with the float-rounded entries at grid points.
#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>
#include <cmath>
#include <string>

#include "api/default_instance.hpp"
#include "io/console.hpp"
#include "tables_test_env.hpp"
#include "tolerances.hpp"

namespace {

struct CinfCase {
  const char* name;
  double y;
  double f;
  double expected;
  std::int64_t status;
};

// Cinf from the fixture's linear function at (t, f), before any power.
double cinf_linear(double y, double fe) {
  const double t = -1.7 * std::log(fe) + y * (1.0 - 0.3 * std::log(fe));
  return 0.503 - 0.01 * t + 0.1 * (4.0 * fe);
}

class CinfCases : public ultest::TablesTestP<CinfCase> {};

TEST_P(CinfCases, ValueAndStatus) {
  const CinfCase& c = GetParam();
  std::int64_t status = -99;
  EXPECT_NEAR(ul::Cinf(c.y, c.f, status), c.expected, ul::testing::tol::kSingle);
  EXPECT_EQ(status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CinfCases,
    ::testing::Values(CinfCase{"f_above_1", 0.0, 1.5, 1.0, 4}, CinfCase{"f_below_1e_10", 0.0, 1e-11, 1.0, 5},
                      CinfCase{"f_zero", 0.0, 0.0, 1.0, 5}, CinfCase{"f_negative", 0.0, -0.2, 1.0, 5},
                      CinfCase{"f1_last_row_alone", 5.5, 1.0, 0.848, 0},
                      CinfCase{"t_at_tmin_extrapolates_from_points_2_3", 0.0, 1.0, 0.903, 0},
                      CinfCase{"t_at_tmax_is_point_nt", 10.0, 1.0, 0.803, 0},
                      CinfCase{"t_below_tmin", -0.01, 1.0, 1.0, 2}, CinfCase{"t_above_tmax", 10.01, 1.0, 0.0, 3},
                      CinfCase{"f_half", 2.0, 0.5, cinf_linear(2.0, 0.5), 0},
                      CinfCase{"below_first_row_extrapolates", 1.0, 0.1, cinf_linear(1.0, 0.1), 0},
                      CinfCase{"f_001_below_rows_extrapolated", 0.5, 0.01, cinf_linear(0.5, 0.01), 0},
                      CinfCase{"small_f_power", 0.0, 0.005, std::pow(cinf_linear(0.0, 0.01), 199.06 / 99.06), 1},
                      CinfCase{"small_f_t_below_tmin_no_power", -5.0, 0.005, 1.0, 2},
                      CinfCase{"small_f_t_above_tmax", 2.0, 0.005, 0.0, 3}),
    ultest::CaseName());

class CinfStaging : public ultest::TablesTest {};

TEST_F(CinfStaging, GridPointIsTheSinglePrecisionEntry) {
  std::int64_t status = -1;
  // f = 1: row 4 with weight 1; y = 5: t = 5, point 5 with weight 0.
  EXPECT_EQ(ul::Cinf(5.0, 1.0, status), static_cast<double>(0.853F));
  EXPECT_NE(static_cast<double>(0.853F), 0.853);
}

struct YCase {
  const char* name;
  double CL;
  double f;
  double expected;
  std::int64_t status;
};

// y from T = 0.001 K + 0.1 (4 f') at the carried-over point (CL', f').
double y_linear(double CLp, double fp) {
  const double K = CLp < 0.975 ? 1000.0 * (CLp - 0.799) : 10000.0 * (CLp - 0.9574);
  const double T = 0.1 * (4.0 * fp) - 0.001 * K;
  return (1.7 * std::log(fp) + T) / (1.0 - 0.3 * std::log(fp));
}

double carried(double CL, double f, double to) { return std::pow(CL, (1.0 / to - 0.94) / (1.0 / f - 0.94)); }

double normal_y(double CL, double f) {
  const double p = std::pow(CL, 0.051 / (1.0 / f - 0.946));
  return -boost::math::quantile(boost::math::normal_distribution<double>(), p);
}

class YvsCLfCases : public ultest::TablesTestP<YCase> {};

TEST_P(YvsCLfCases, ValueAndStatus) {
  const YCase& c = GetParam();
  std::int64_t status = -99;
  EXPECT_NEAR(ul::y_vs_CLf(c.CL, c.f, status), c.expected, ul::testing::tol::kSingle);
  EXPECT_EQ(status, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, YvsCLfCases,
    ::testing::Values(YCase{"cl08_first_column", 0.8, 0.25, y_linear(0.8, 0.25), 0},
                      YCase{"cl09999_last_row", 0.9999, 0.5, y_linear(0.9999, 0.5), 0},
                      YCase{"cl_above_ctop", 0.99991, 0.5, -10.0, 3},
                      YCase{"cl_above_ctop_before_f", 0.99991, 2.0, -10.0, 3},
                      YCase{"f_above_1", 0.9, 1.0001, -10.0, 4}, YCase{"f1_last_column", 0.9, 1.0, 0.299, 0},
                      YCase{"cl_below_cbot", 0.79, 0.01, -10.0, 5},
                      YCase{"cl0975_row176", 0.975, 0.5, y_linear(0.975, 0.5), 0},
                      YCase{"cl09749_between_175_176", 0.9749, 0.5, y_linear(0.9749, 0.5), 0},
                      YCase{"carry_to_f0", 0.9, 0.005, y_linear(carried(0.9, 0.005, 0.01), 0.01), 1},
                      YCase{"carry_to_f0a_from_low_cl", 0.79, 0.0099, y_linear(carried(0.79, 0.0099, 0.1), 0.1), 1},
                      YCase{"carry_to_f0a", 0.5, 0.005, y_linear(carried(0.5, 0.005, 0.1), 0.1), 1},
                      YCase{"normal_approximation", 0.9999, 0.0001, normal_y(0.9999, 0.0001), 2}),
    ultest::CaseName());

class YvsCLfEdges : public ultest::TablesTest {};

TEST_F(YvsCLfEdges, CarriedOverLevelsAreThoseWorkedOut) {
  // Values worked out by hand for the carry-over (power law in 1/f - 0.94).
  EXPECT_NEAR(carried(0.9, 0.005, 0.01), 0.94892, ul::testing::tol::kFiveDecimals);
  EXPECT_NEAR(carried(0.79, 0.0099, 0.01), 0.79188, ul::testing::tol::kFiveDecimals);
  EXPECT_NEAR(carried(0.79, 0.0099, 0.1), 0.97888, ul::testing::tol::kFiveDecimals);
  EXPECT_NEAR(carried(0.5, 0.005, 0.1), 0.96894, ul::testing::tol::kFiveDecimals);
}

TEST_F(YvsCLfEdges, GridPointIsTheSinglePrecisionEntry) {
  std::int64_t status = -1;
  const double T = static_cast<double>(0.099F);  // row 1, column 1
  EXPECT_EQ(ul::y_vs_CLf(0.8, 0.25, status), (1.7 * std::log(0.25) + T) / (1.0 - 0.3 * std::log(0.25)));
  EXPECT_EQ(status, 0);
}

TEST_F(YvsCLfEdges, ZeroFractionGivesStatus6) {
  std::int64_t status = -1;
  ul::io::ConsoleCapture capture;  // DGAUSN reports its argument 1
  EXPECT_EQ(ul::y_vs_CLf(0.9, 0.0, status), -10.0);
  EXPECT_EQ(status, 6);
  EXPECT_NE(capture.text().find("NOT IN RANGE"), std::string::npos) << capture.text();
}

}  // namespace
