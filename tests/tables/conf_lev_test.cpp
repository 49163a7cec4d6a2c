// ConfLev and ConfLevNew on the fixture tables (fixture_tables.hpp). The
// expected values come from the known points of each fixture: the line or
// the Lagrange quadratic through the points the selection rule names, with
// the atom (mu, P(N >= m + 1)) as the last point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/default_instance.hpp"
#include "io/errors.hpp"
#include "numerics/gamma.hpp"
#include "tables_test_env.hpp"
#include "tolerances.hpp"

namespace {

using ultest::TablesTest;

enum class Kind {
  Literal,  // `value`
  Poisson,  // GAMDIS(mu, m + 1)
  Through,  // the line (j0 = 0: points 1, 2) or quadratic through j0..j0+2
  Level2,   // the second probability level of the table
};

struct Case {
  const char* name;
  std::int64_t m;
  double x;
  double mu;
  Kind kind;
  // Cast to int for Through; Poisson and Level2 ignore it, and their cases put 0 here.
  double value;  // Literal: the value; Through: j0
  std::int64_t status;
};

// Points of a fixture table for m at mu (1-based; last point the atom).
struct Points {
  // Slot 0 is padding, so that a vector index equals the point number used in the cases.
  std::vector<double> X{0.0};
  std::vector<double> P{0.0};
};

// The X values used must differ, and j0 + 2 must not pass the atom, the last point. For m = 1 and
// x = 0.02 the line through points 1 and 2 gives 0.52 + (0.02 - 0.03125) * 0.02 / 0.0625 = 0.5164,
// an extrapolation below the first point.
double interpolate(const Points& p, int j0, double x) {
  if (j0 == 0) return p.P[1] + (x - p.X[1]) * (p.P[2] - p.P[1]) / (p.X[2] - p.X[1]);
  const double x0 = p.X[j0], x1 = p.X[j0 + 1], x2 = p.X[j0 + 2];
  return p.P[j0] * (x - x1) * (x - x2) / ((x0 - x1) * (x0 - x2)) +
         p.P[j0 + 1] * (x - x0) * (x - x2) / ((x1 - x0) * (x1 - x2)) +
         p.P[j0 + 2] * (x - x0) * (x - x1) / ((x2 - x0) * (x2 - x1));
}

// CLtable.txt: levels 0.5 + 0.02 k, x = 0.3 + 0.01 k (m = 0, 3, 50) or
// k (k + 1)/64 (m = 1); m = 3 has 3 levels usable in every row pair.
Points conf_lev_points(std::int64_t m, double mu) {
  Points p;
  // The atom lands at point n + 1, so it is point 7 for m = 1 and point 4 for m = 3. Rows for m =
  // 3 alternate between 5 and 3 levels, which leaves 3 common to two neighbours.
  const int n = m == 1 ? 6 : m == 3 ? 3 : 22;
  for (int k = 1; k <= n; ++k) {
    // The spacing for m = 1 grows with k, so different triples give different quadratics and a
    // wrong choice shows up. As k (k + 1) is even, each x is a multiple of 0.03125 and survives
    // the table's five decimals unrounded.
    p.X.push_back(m == 1 ? k * (k + 1) / 64.0 : 0.3 + 0.01 * k);
    p.P.push_back(0.5 + 0.02 * k);
  }
  p.X.push_back(mu);
  p.P.push_back(ul::GAMDIS(mu, static_cast<double>(m + 1)));
  return p;
}

// CLtableNew.txt, single precision: levels 0.5 + 0.01 k, x = 0.2 + 0.005 k
// (m = 0, 5), k (k + 1)/64 (m = 1), 0.3 + 0.01 k (m = 3, 3 levels usable).
Points conf_lev_new_points(std::int64_t m, double mu) {
  Points p;
  const int n = m == 1 ? 6 : m == 3 ? 3 : 44;
  for (int k = 1; k <= n; ++k) {
    const double x = m == 1 ? k * (k + 1) / 64.0 : m == 3 ? 0.3 + 0.01 * k : 0.2 + 0.005 * k;
    // Going through float reproduces the rounding of single-precision table entries; the atom
    // added after the loop stays in double.
    p.X.push_back(static_cast<double>(static_cast<float>(x)));
    p.P.push_back(static_cast<double>(static_cast<float>(0.5 + 0.01 * k)));
  }
  p.X.push_back(mu);
  p.P.push_back(ul::GAMDIS(mu, static_cast<double>(m + 1)));
  return p;
}

double expected_value(const Case& c, bool new_table) {
  switch (c.kind) {
    case Kind::Literal: return c.value;
    case Kind::Poisson: return ul::GAMDIS(c.mu, static_cast<double>(c.m + 1));
    // Level 2 is k = 2 in each table's level formula: 0.5 + 0.01 * 2, rounded to float, or 0.5 +
    // 0.02 * 2.
    case Kind::Level2: return new_table ? static_cast<double>(0.52F) : 0.54;
    case Kind::Through: {
      const Points p = new_table ? conf_lev_new_points(c.m, c.mu) : conf_lev_points(c.m, c.mu);
      return interpolate(p, static_cast<int>(c.value), c.x);
    }
  }
  return 0.0;
}

// One case through ConfLev or ConfLevNew: the value worked out by hand from
// the fixture table and the status.
void check_case(const Case& c, bool new_table) {
  std::int64_t status = -99;
  const double v = new_table ? ul::ConfLevNew(c.m, c.x, c.mu, status) : ul::ConfLev(c.m, c.x, c.mu, status);
  EXPECT_NEAR(v, expected_value(c, new_table), ul::testing::tol::kHandWorked);
  EXPECT_EQ(status, c.status);
}

class ConfLevCases : public ultest::TablesTestP<Case> {};

TEST_P(ConfLevCases, ValueAndStatus) { check_case(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfLevCases,
    ::testing::Values(Case{"negative_m", -1, 0.5, 3.0, Kind::Literal, -1.0, 2},
                      Case{"negative_mu", 0, 0.5, -0.5, Kind::Literal, -1.0, 2},
                      Case{"x_above_1_00001_mu", 0, 10.0002, 10.0, Kind::Literal, 1.0, 0},
                      Case{"x_between_0_99999_and_1_00001_mu", 0, 10.00005, 10.0, Kind::Poisson, 0, 0},
                      Case{"x_zero", 0, 0.0, 10.0, Kind::Literal, 0.0, 0},
                      Case{"x_negative", 0, -1.0, 10.0, Kind::Literal, 0.0, 0},
                      Case{"mu_below_1", 3, 0.3, 0.5, Kind::Poisson, 0, 1},
                      Case{"m_51", 51, 2.0, 5.0, Kind::Poisson, 0, 1},
                      Case{"mu_at_last_row", 0, 0.405, 54.59815, Kind::Poisson, 0, 1},
                      Case{"mu_just_below_last_row", 0, 0.405, 54.598, Kind::Literal, 0.71, 0},
                      Case{"mu_1_rows_1_and_2", 0, 0.315, 1.0, Kind::Literal, 0.53, 0},
                      Case{"m_50_in_table", 50, 0.325, 54.0, Kind::Literal, 0.55, 0},
                      Case{"single_level_gives_level2", 2, 5.0, 20.0, Kind::Level2, 0, 1},
                      Case{"single_level_also_near_mu", 2, 19.99999, 20.0, Kind::Level2, 0, 1},
                      Case{"no_level_in_one_row_gives_level2", 4, 5.0, 20.0, Kind::Level2, 0, 1},
                      Case{"fewer_levels_in_one_row_use_common", 3, 0.35, 20.0, Kind::Through, 2, 0},
                      Case{"below_first_point_linear", 1, 0.02, 20.0, Kind::Through, 0, 0},
                      Case{"below_first_point_negative_is_0", 0, 0.01, 20.0, Kind::Literal, 0.0, 0},
                      Case{"up_to_second_point", 1, 0.05, 20.0, Kind::Through, 1, 0},
                      Case{"inner_lower_triple", 1, 0.25, 20.0, Kind::Through, 2, 0},
                      Case{"inner_tie_goes_lower", 1, 0.28125, 20.0, Kind::Through, 2, 0},
                      Case{"inner_upper_triple", 1, 0.29, 20.0, Kind::Through, 3, 0},
                      Case{"inner_last_interval", 1, 0.5, 20.0, Kind::Through, 4, 0},
                      Case{"beyond_last_level_uses_atom", 1, 0.7, 20.0, Kind::Through, 5, 0},
                      Case{"above_poisson_clamped", 0, 0.45, 1.05, Kind::Poisson, 0, 0}),
    ultest::CaseName());

class ConfLevNewCases : public ultest::TablesTestP<Case> {};

TEST_P(ConfLevNewCases, ValueAndStatus) { check_case(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Cases, ConfLevNewCases,
                         ::testing::Values(Case{"negative_m", -1, 0.5, 3.0, Kind::Literal, -1.0, 2},
                                           Case{"negative_m_large_mu_from_conflev", -1, 0.5, 20.0, Kind::Literal, -1.0,
                                                2},
                                           Case{"x_above_1_00001_mu", 0, 5.0001, 5.0, Kind::Literal, 1.0, 0},
                                           Case{"x_near_mu", 0, 4.99996, 5.0, Kind::Poisson, 0, 0},
                                           Case{"x_zero", 0, 0.0, 5.0, Kind::Literal, 0.0, 0},
                                           Case{"mu_below_1", 2, 0.3, 0.5, Kind::Poisson, 0, 1},
                                           Case{"linear_levels_single_precision", 0, 0.4012, 5.0, Kind::Through, 39, 0},
                                           Case{"mu_12_this_table", 3, 0.35, 12.0, Kind::Through, 2, 0},
                                           Case{"mu_above_12_conflev", 0, 0.405, 12.0001, Kind::Literal, 0.71, 0},
                                           Case{"m_6_conflev", 6, 0.405, 3.0, Kind::Literal, 0.54, 1},
                                           Case{"m_5_this_table", 5, 0.4012, 11.0, Kind::Through, 39, 0},
                                           Case{"single_level_gives_level2", 2, 1.0, 5.0, Kind::Level2, 0, 1},
                                           Case{"no_level_in_one_row_gives_level2", 4, 1.0, 5.0, Kind::Level2, 0, 1},
                                           Case{"below_first_point_linear", 1, 0.02, 5.0, Kind::Through, 0, 0},
                                           Case{"inner_tie_goes_lower", 1, 0.28125, 5.0, Kind::Through, 2, 0},
                                           Case{"inner_upper_triple", 1, 0.29, 5.0, Kind::Through, 3, 0},
                                           Case{"beyond_last_level_uses_atom", 1, 0.7, 5.0, Kind::Through, 5, 0}),
                         ultest::CaseName());

// The on/off switch and the loaded table outlive a single call, so the order of calls within each
// test is part of what it checks.
class ConfLevNewSwitch : public TablesTest {};

// The directory holds only CLtable.txt, so an attempt to read the finer table would end in an
// error. With the switch off, value and status must match ConfLev exactly.
TEST_F(ConfLevNewSwitch, SwitchedOffBeforeFirstCallReadsNothingAndDefersToConfLev) {
  ul::testing::ScratchDir dir;
  ultest::write_file(dir.path() / "CLtable.txt", ultest::cltable_text());
  use_tables(dir.path());
  EXPECT_DOUBLE_EQ(ul::usenewconfl(false), 0.0);
  std::int64_t s1 = -1;
  std::int64_t s2 = -1;
  EXPECT_EQ(ul::ConfLevNew(0, 0.405, 5.0, s1), ul::ConfLev(0, 0.405, 5.0, s2));
  EXPECT_EQ(s1, s2);
  EXPECT_NEAR(ul::ConfLevNew(0, 0.405, 5.0, s1), 0.71, ul::testing::tol::kHandWorked);
}

// At mu = 20 the answer would come from ConfLev, yet the finer table must still be loaded first.
// Its absence from the directory makes that load visible as a FatalError.
TEST_F(ConfLevNewSwitch, FirstCallLoadsEvenWhenHandedOn) {
  ul::testing::ScratchDir dir;
  ultest::write_file(dir.path() / "CLtable.txt", ultest::cltable_text());
  use_tables(dir.path());
  std::int64_t status = 0;
  try {
    ul::ConfLevNew(0, 0.405, 20.0, status);
    ADD_FAILURE() << "CLtableNew.txt was not read on the first call";
  } catch (const ul::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("CLtableNew.txt"), std::string::npos) << e.what();
  }
}

TEST_F(ConfLevNewSwitch, SwitchingOnAgainRereadsTheFile) {
  ul::testing::ScratchDir dir;
  ultest::write_all_tables(dir.path());
  use_tables(dir.path());
  std::int64_t status = 0;
  const double before = ul::ConfLevNew(2, 1.0, 5.0, status);  // level 2 of this table
  EXPECT_DOUBLE_EQ(before, static_cast<double>(0.52F));
  // A file whose second level is 0.525: read only after usenewconfl(true).
  const std::string text = ultest::cltable_new_text();
  ultest::write_file(dir.path() / "CLtableNew.txt", text.substr(0, 9) + "  0.52500" + text.substr(18));
  EXPECT_DOUBLE_EQ(ul::ConfLevNew(2, 1.0, 5.0, status), before);
  ul::usenewconfl(true);
  EXPECT_DOUBLE_EQ(ul::ConfLevNew(2, 1.0, 5.0, status), static_cast<double>(0.525F));
  ul::usenewconfl(false);
  EXPECT_DOUBLE_EQ(ul::ConfLevNew(2, 1.0, 5.0, status), 0.54);  // ConfLev's level 2
  // A reset to the program-start state turns the finer table back on.
  use_tables(dir.path());
  EXPECT_DOUBLE_EQ(ul::ConfLevNew(2, 1.0, 5.0, status), static_cast<double>(0.525F));
}

}  // namespace
