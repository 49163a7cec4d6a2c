// CMaxinf and usenewcmax on the fixture tables (values in fixture_tables.hpp):
//   third table: 2 + 0.001 K + 0.0001 X, K = (CL - 0.7975)/0.0025, X = 80 mu - 127,
//                except 0.8 at CL point 1 for blocks 2..112;
//   low table:   1 + 0.001 K + 0.0001 X (column 1), K = (CL - 0.795)/0.005,
//                X = 40 mu - 63, 20 mu + 57 or 10 mu + 177; column 2 below every CL;
//   main table:  1.5 + 0.1 (j - 1) + 0.001 K + 0.01 N, N the block position
//                interpolated in ln mu over mu = 40, 90, 160, 250, 360;
//   asymptotic:  1.2 + 0.1 (j - 1) + 0.001 K + 3/sqrt(mu).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/default_instance.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "tables_test_env.hpp"
#include "tolerances.hpp"

namespace {

using ultest::TablesTest;

struct Case {
  const char* name;
  double CL;
  std::int64_t Ifmin;
  double mu;
  double expected;
};

class CMaxinfThirdOn : public ultest::TablesTestP<Case> {};

TEST_P(CMaxinfThirdOn, InterpolatesTheTableThatServesMu) {
  const Case& c = GetParam();
  EXPECT_NEAR(ul::CMaxinf(c.CL, c.Ifmin, c.mu), c.expected, ul::testing::tol::kHandWorked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CMaxinfThirdOn,
    ::testing::Values(
        // Third table, mu up to 12, every Ifmin alike.
        Case{"third_interior", 0.85, 1, 5.0, 2.0483}, Case{"third_ifmin2_same", 0.85, 2, 5.0, 2.0483},
        Case{"third_cl08_level_forced", 0.8, 1, 2.0, 0.8}, Case{"third_cl08_block113_from_file", 0.8, 1, 3.0, 2.0123},
        Case{"third_cl08_between_112_and_113", 0.8, 1, 2.99, 0.8 * 0.8 + 0.2 * 2.0123},
        Case{"third_mu12_exact", 0.9, 1, 12.0, 2.1243}, Case{"third_mu16_block1", 0.9, 1, 1.6, 2.0411},
        // Below mu = 1.6: the value at mu = 1.6 (block 1).
        Case{"third_below_grid_159", 0.9, 1, 1.59, 2.0411}, Case{"third_below_grid_13", 0.9, 1, 1.3, 2.0411},
        Case{"third_below_grid_10", 0.9, 1, 1.0, 2.0411}, Case{"third_cl0996_accepted_k79", 0.996, 1, 5.0, 2.1067},
        Case{"third_cl07951_extrapolated", 0.7951, 1, 5.0, 2.02634},
        // Low table, 12 < mu <= 54.5.
        Case{"low_just_above_12", 0.9, 1, 12.001, 1.050701}, Case{"low_mu30", 0.9, 1, 30.0, 1.0687},
        Case{"low_mu545_block722", 0.9, 1, 54.5, 1.0932}, Case{"low_cl07951_k_raised", 0.7951, 1, 20.0, 1.03772},
        Case{"low_cl0995_k39", 0.995, 1, 20.0, 1.0777}, Case{"low_value_below_cl_gives_cl", 0.9, 2, 20.0, 0.9},
        // Main table beyond 54.5, linear in ln mu.
        Case{"main_mu546", 0.9, 1, 54.6, 1.521 + 0.01 * (1.0 + std::log(54.6 / 40.0) / std::log(2.25))},
        Case{"main_geometric_midpoint", 0.9, 1, 120.0, 1.546}, Case{"main_column2", 0.9, 2, 120.0, 1.646},
        Case{"main_cl0995", 0.995, 1, 120.0, 1.565}, Case{"main_last_listed_mu", 0.9, 1, 360.0, 1.571},
        // Asymptotic form beyond the last listed mu.
        Case{"asymptotic_mu400", 0.9, 1, 400.0, 1.371}, Case{"asymptotic_column2", 0.9, 2, 400.0, 1.471},
        Case{"asymptotic_mu1e6", 0.9, 1, 1.0e6, 1.224}),
    ultest::CaseName());

class CMaxinfThirdOff : public ultest::TablesTestP<Case> {};

TEST_P(CMaxinfThirdOff, LowTableServesSmallMu) {
  const Case& c = GetParam();
  ul::usenewcmax(0);
  EXPECT_NEAR(ul::CMaxinf(c.CL, c.Ifmin, c.mu), c.expected, ul::testing::tol::kHandWorked);
}

INSTANTIATE_TEST_SUITE_P(Cases, CMaxinfThirdOff,
                         ::testing::Values(Case{"below_16_is_zero", 0.9, 1, 1.59, 0.0},
                                           Case{"mu16_block1", 0.9, 1, 1.6, 1.0211}, Case{"mu5", 0.9, 1, 5.0, 1.0347},
                                           Case{"just_below_6", 0.9, 1, 5.999, 1.038696},
                                           Case{"mu6_pieces_meet", 0.9, 1, 6.0, 1.0387},
                                           Case{"mu12_pieces_meet", 0.9, 1, 12.0, 1.0507}),
                         ultest::CaseName());

struct StopCase {
  const char* name;
  double CL;
  std::int64_t Ifmin;
  double mu;
  bool third;
  const char* line;
};

class CMaxinfStops : public ultest::TablesTestP<StopCase> {};

TEST_P(CMaxinfStops, WritesItsLineAndStops) {
  const StopCase& c = GetParam();
  if (!c.third) ul::usenewcmax(0);
  ul::io::ConsoleCapture capture;
  EXPECT_THROW(ul::CMaxinf(c.CL, c.Ifmin, c.mu), ul::ProgramStop);
  EXPECT_EQ(capture.text(), std::string(c.line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CMaxinfStops,
    ::testing::Values(
        StopCase{"ifmin0_third", 0.9, 0, 5.0, true, "        0 is outside the allowed range of Ifmin values"},
        StopCase{"ifmin_nf_plus1_third", 0.9, 3, 5.0, true, "        3 is outside the allowed range of Ifmin values"},
        StopCase{"ifmin_nf_plus1_main", 0.9, 3, 100.0, true, "        3 is outside the allowed range of Ifmin values"},
        StopCase{"cl079_low", 0.79, 1, 20.0, true, "   0.7900 is outside the allowed range of CL values"},
        StopCase{"cl079_third", 0.79, 1, 5.0, true, "   0.7900 is outside the allowed range of CL values"},
        StopCase{"cl0996_low_k40", 0.996, 1, 20.0, true, "   0.9960 is outside the allowed range of CL values"},
        StopCase{"cl0996_third_off", 0.996, 1, 5.0, false, "   0.9960 is outside the allowed range of CL values"},
        StopCase{"cl09975_third_k80", 0.9975, 1, 5.0, true, "   0.9975 is outside the allowed range of CL values"}),
    ultest::CaseName());

class CMaxinfLoading : public TablesTest {};

// Below mu = 1.6 on the third-table path the result must stay finite and at
// least CL for every accepted CL (the multiple-root scan asks down to mu = 1).
TEST_F(CMaxinfLoading, BelowTheThirdGridIsFiniteAndAtLeastCL) {
  for (double CL : {0.8, 0.85, 0.9, 0.95, 0.99}) {
    for (double mu = 1.0; mu < 1.6; mu += 0.05) {
      const double v = ul::CMaxinf(CL, 1, mu);
      EXPECT_TRUE(std::isfinite(v));
      EXPECT_GE(v, CL);
      EXPECT_EQ(v, ul::CMaxinf(CL, 1, 1.6)) << "CL " << CL << " mu " << mu;
    }
  }
}

TEST_F(CMaxinfLoading, ThirdFileIsReadOnlyWhileSwitchedOn) {
  ul::testing::ScratchDir dir;
  ultest::write_file(dir.path() / "CMaxf.txt", ultest::cmax_main_text());
  ultest::write_file(dir.path() / "CMaxfLow.txt", ultest::cmax_low_text());
  use_tables(dir.path());
  // Read when a mu it serves is first asked for (a run reads only what it uses).
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 20.0), ul::CMaxinf(0.9, 1, 20.0), 0.0);
  try {
    ul::CMaxinf(0.9, 1, 5.0);
    ADD_FAILURE() << "no error for a missing CMaxflowNew.txt";
  } catch (const ul::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("CMaxflowNew.txt"), std::string::npos) << e.what();
  }
  ul::usenewcmax(0);
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 5.0), 1.0347, ul::testing::tol::kHandWorked);
  // A reset to the program-start state switches the third table back on.
  use_tables(dir.path());
  EXPECT_THROW(ul::CMaxinf(0.9, 1, 5.0), ul::FatalError);
}

TEST_F(CMaxinfLoading, UsenewcmaxReloadsAndSwitches) {
  ul::testing::ScratchDir dir;
  ultest::write_all_tables(dir.path());
  use_tables(dir.path());
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 5.0), 2.0683, ul::testing::tol::kHandWorked);   // third table
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 400.0), 1.371, ul::testing::tol::kHandWorked);  // asymptotic
  // Replace the main file by one without an asymptotic block: nothing
  // changes until usenewcmax asks for a reload.
  ultest::CMaxMainShape layout;
  layout.end = ultest::MuListEnd::EndOfFile;
  ultest::write_file(dir.path() / "CMaxf.txt", ultest::cmax_main_text(layout));
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 400.0), 1.371, ul::testing::tol::kHandWorked);
  EXPECT_DOUBLE_EQ(ul::usenewcmax(0), 0.0);
  // The reload switches the asymptotic form off: the last listed mu's value.
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 400.0), 1.571, ul::testing::tol::kHandWorked);
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 5.0), 1.0347, ul::testing::tol::kHandWorked);  // low table now
  ul::usenewcmax(1);
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 5.0), 2.0683, ul::testing::tol::kHandWorked);
}

TEST_F(CMaxinfLoading, BlankMuLineStartsTheAsymptoticBlock) {
  ul::testing::ScratchDir dir;
  ultest::write_all_tables(dir.path());
  ultest::CMaxMainShape layout;
  layout.end = ultest::MuListEnd::BlankAndAsymptotic;
  ultest::write_file(dir.path() / "CMaxf.txt", ultest::cmax_main_text(layout));
  use_tables(dir.path());
  EXPECT_NEAR(ul::CMaxinf(0.9, 1, 400.0), 1.371, ul::testing::tol::kHandWorked);
  EXPECT_NEAR(ul::CMaxinf(0.9, 2, 1.0e4), 1.321 + 0.03, ul::testing::tol::kHandWorked);
}

}  // namespace
