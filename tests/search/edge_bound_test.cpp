// The pieces of the lower bound of fup that the sound-limit checks take from
// the interval holding the whole expectation, each against the lookups it
// stands for, on fine grids with the shipped tables: the stretch over which
// the critical value stays below a ceiling, the least value of Cinf(y, 1)
// over a range of y, and where ConfLevNew(m, mu, mu) is the Poisson tail.
// (That the limits do not change with these bounds is checked by
// interval_bound_test.cpp and sound_limit_tables_test.cpp, which compare the
// search with the bounds and without any.)
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "numerics/gamma.hpp"
#include "shipped_tables.hpp"
#include "tables/lookups.hpp"

namespace {

struct Setting {
  const char* name;
  double CL;
  std::int64_t Ifmin;
  bool third;  // the third table of critical values on
};

void PrintTo(const Setting& s, std::ostream* os) { *os << s.name; }

class EdgeBoundPieces : public ul::testing::ShippedTablesTest<::testing::TestWithParam<Setting>> {
 protected:
  ul::Lookups lookups() const { return shipped().lookups(ul::LookupSwitches{GetParam().third, true}); }
};

TEST_P(EdgeBoundPieces, CriticalValueStaysBelowTheCeilingUpToWhereItSays) {
  const Setting& s = GetParam();
  const ul::Lookups L = lookups();
  int reached = 0;
  int stopped = 0;
  for (double from = 1.6; from < 54.4; from += 0.731) {
    for (double above : {1e-4, 2e-3, 0.02, 0.1}) {
      const double ceiling = L.CMaxinf(s.CL, s.Ifmin, from) + above;
      const double z = L.critical_below_until(s.CL, s.Ifmin, from, 54.5, ceiling);
      if (z < from) continue;
      ++reached;
      if (z < 54.5) ++stopped;
      for (double mu = from; mu <= z; mu += 0.0005) {
        ASSERT_LE(L.CMaxinf(s.CL, s.Ifmin, mu), ceiling) << "from " << from << ", z " << z << ", mu " << mu;
      }
      ASSERT_LE(L.CMaxinf(s.CL, s.Ifmin, z), ceiling);
    }
  }
  // The stretches must be found, and must end where the value rises.
  EXPECT_GT(reached, 100);
  EXPECT_GT(stopped, 20);
}

TEST_P(EdgeBoundPieces, WholeIntervalLargeMuFormNeverBelowItsLeast) {
  const ul::Lookups L = lookups();
  for (double lo = -4.0; lo < 8.0; lo += 0.37) {
    for (double width : {0.001, 0.05, 0.6, 3.0}) {
      const double least = L.cinf_whole_min(lo, lo + width);
      for (double y = lo; y <= lo + width; y += width / 97.0) {
        std::int64_t status = 0;
        ASSERT_GE(L.Cinf(y, 1.0, status), least) << "y " << y << " in [" << lo << ", " << lo + width << "]";
      }
    }
  }
}

TEST_P(EdgeBoundPieces, WholeIntervalIsThePoissonTailWhereItSays) {
  const ul::Lookups L = lookups();
  int said = 0;
  for (std::int64_t m = 0; m <= 80; ++m) {
    for (double a = 1.6; a < 54.5; a += 4.1) {
      const double b = std::min(54.5, a + 6.0);
      if (!L.conf_edge_is_poisson(m, a, b)) continue;
      ++said;
      for (double mu = a; mu <= b; mu += 0.0031) {
        std::int64_t status = 0;
        ASSERT_EQ(L.ConfLevNew(m, mu, mu, status), ul::GAMDIS(mu, static_cast<double>(m + 1)))
            << "m " << m << ", mu " << mu;
      }
    }
  }
  EXPECT_GT(said, 500);
}

INSTANTIATE_TEST_SUITE_P(Settings, EdgeBoundPieces,
                         ::testing::Values(Setting{"cl080_fmin0", 0.80, 1, true}, Setting{"cl090_fmin0", 0.90, 1, true},
                                           Setting{"cl095_fmin01", 0.95, 5, true},
                                           Setting{"cl099_fmin05", 0.99, 7, true},
                                           Setting{"cl0995_fmin0", 0.995, 1, true},
                                           Setting{"cl090_fmin0_low_table_only", 0.90, 1, false}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
