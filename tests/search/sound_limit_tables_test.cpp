// The sound limit with the shipped tables: event lists whose fup crosses
// zero more than once (after the jump at the switch to the large-mu form at
// mu = 54.5, after a row boundary of a probability table, right above the
// root) and the stretch where the statistic and its critical value sit on the
// same atom. Each limit is checked against its definition: fup is positive
// everywhere above it up to the upper bracket (a fine grid plus the points
// just above every discontinuity), and not positive just below it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "search/fup.hpp"
#include "search/limit_search.hpp"
#include "search/records.hpp"
#include "search/upper_lim.hpp"
#include "upperlim/status.hpp"
#include "tables/table_files.hpp"

namespace {

const std::filesystem::path kData = UL_DATA_DIR;

double tol(double x) { return (std::fabs(x) + 1.0) * ul::detail::kSearchEps; }

struct Case {
  const char* name;
  std::vector<double> events;
  bool raised;       // expected: the root found first is not the limit
  double fell_near;  // where fup falls back (0: just above the root; -1: not checked)
};

class SoundLimitTables : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kData / "CMaxf.txt")) GTEST_SKIP() << "tables not shipped";
    ul::tables::set_table_directory(kData);
    ul::tables::reset_tables();
  }
  void TearDown() override {
    ul::tables::reset_tables();
    ul::tables::set_table_directory({});
  }
};

TEST_P(SoundLimitTables, PositiveEverywhereAboveTheLimit) {
  const Case& k = GetParam();
  const auto N = static_cast<std::int64_t>(k.events.size());
  std::vector<double> FC{0.0};
  FC.insert(FC.end(), k.events.begin(), k.events.end());
  FC.push_back(1.0);
  std::int64_t status = 0;
  const double limit = ul::UpperLim(0.9, 1, N, FC.data(), 0.0, nullptr, status);
  EXPECT_EQ(status & ul::status::kSearchFailed, 0);
  EXPECT_EQ((status & ul::status::kMovedAboveLaterCrossing) != 0, k.raised) << status;
  const double upper = N + 4.0 * std::sqrt(static_cast<double>(N)) + 5.0;
  const auto fup = [](double mu) {
    const std::int32_t flag = 1;
    return ul::fup(mu, flag);
  };
  // Not positive just below the limit: the limit is a crossing, not a point
  // moved needlessly high.
  EXPECT_LE(fup(limit - 2.0 * tol(limit)), 0.0);
  // Positive above it: a grid of steps of 0.002 mu and the point just above
  // every discontinuity.
  int looked = 0;
  for (double mu = limit + 2.0 * tol(limit); mu < upper; mu *= 1.002, ++looked) {
    ASSERT_GT(fup(mu), 0.0) << "mu " << mu << ", limit " << limit;
  }
  for (double d : ul::detail::fup_discontinuities()) {
    if (d <= limit || d * (1 + ul::detail::kJustAbove) >= upper) continue;
    EXPECT_GT(fup(d * (1 + ul::detail::kJustAbove)), 0.0) << "just above " << d;
  }
  EXPECT_GT(looked, 10);
  if (k.raised) {
    const double lower_root = ul::upperlimcom.ExtraRoots[1];
    const double fell_at = ul::upperlimcom.ExtraRoots[2];
    EXPECT_LT(lower_root, fell_at);
    EXPECT_LT(fell_at, limit);
    // The root the search found first is a crossing from below...
    EXPECT_LE(fup(lower_root - 2.0 * tol(lower_root)), 0.0);
    // ...and fup is not positive again where the limit moved from.
    EXPECT_LE(fup(fell_at), 0.0);
    if (k.fell_near < 0) {
      // Anywhere fup was found not positive (checked above).
    } else if (k.fell_near > 0) {
      EXPECT_NEAR(fell_at, k.fell_near, 1e-6 * k.fell_near);
    } else {
      EXPECT_NEAR(fell_at, lower_root + 2.0 * tol(lower_root), 1e-9 * lower_root);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, SoundLimitTables,
    ::testing::Values(
        // Up below 54.5, down at the switch, up again at about 61.
        Case{"fifty_one_across_the_switch",
             {0.015700, 0.063030, 0.079749, 0.099389, 0.107159, 0.108428, 0.121327, 0.121453, 0.131732, 0.138305,
              0.140289, 0.171218, 0.214722, 0.232070, 0.261202, 0.281733, 0.295352, 0.315444, 0.330632, 0.336493,
              0.422759, 0.424144, 0.432800, 0.440669, 0.464274, 0.495931, 0.506279, 0.536968, 0.541261, 0.546470,
              0.554502, 0.576398, 0.604883, 0.613456, 0.629854, 0.671801, 0.683021, 0.686760, 0.695203, 0.836432,
              0.867317, 0.877142, 0.885592, 0.898791, 0.908155, 0.908786, 0.925314, 0.925464, 0.950449, 0.967723,
              0.969516},
             true, 54.5},
        Case{"fifty_two_across_the_switch",
             {0.008273, 0.018934, 0.052383, 0.079156, 0.129222, 0.139527, 0.142597, 0.183267, 0.191241, 0.213369,
              0.234353, 0.268213, 0.308529, 0.308670, 0.313659, 0.455114, 0.457702, 0.495088, 0.525560, 0.534352,
              0.536994, 0.544893, 0.545647, 0.556815, 0.575368, 0.606097, 0.627737, 0.644177, 0.652428, 0.655429,
              0.674581, 0.709826, 0.715628, 0.724851, 0.784169, 0.786948, 0.809350, 0.820257, 0.825170, 0.856247,
              0.862191, 0.871020, 0.905693, 0.934114, 0.937935, 0.949171, 0.963879, 0.977074, 0.978872, 0.989603,
              0.990982, 0.995160},
             true, 54.5},
        // A row boundary of the probability tables, mu = exp(1.8) = 6.0496,
        // then a peak of the critical value at a tabulated point close above.
        Case{"two_events_across_a_table_row", {0.146696, 0.399111}, true, -1.0},
        // mu = exp(3.9) = 49.402, a row boundary of CLtable.
        Case{"thirty_eight_across_a_table_row",
             {0.010230, 0.044712, 0.065714, 0.090766, 0.091496, 0.111006, 0.130588, 0.179508, 0.194503, 0.254143,
              0.269154, 0.299138, 0.314325, 0.348172, 0.354335, 0.401140, 0.466297, 0.489178, 0.499623, 0.534212,
              0.542225, 0.543179, 0.618158, 0.634608, 0.648672, 0.677341, 0.693587, 0.783119, 0.787651, 0.814871,
              0.834137, 0.848882, 0.889267, 0.954262, 0.963626, 0.965947, 0.971469, 0.983214},
             true, 49.40244910553017},
        // fup falls back right above the root the search found.
        Case{"seventeen_with_a_dip_above_the_root",
             {0.007993, 0.008739, 0.045317, 0.173259, 0.198558, 0.276988, 0.419987, 0.465548, 0.630190, 0.637378,
              0.644877, 0.657729, 0.701129, 0.728709, 0.786168, 0.810269, 0.884292},
             true, 0.0},
        // Statistic and critical value on the same atom P(N >= 2) from mu = 3.89
        // to the end of its range: the limit is that end.
        Case{"one_event_on_the_atom", {0.5}, false, 0.0},
        // Ordinary lists: one crossing, nothing moves.
        Case{"ten_uniform", {0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95}, false, 0.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
