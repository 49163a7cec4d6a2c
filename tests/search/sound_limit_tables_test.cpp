// The sound limit with the shipped tables: event lists whose fup crosses
// zero more than once (falling back in the band below mu = 54.5 where the
// statistic blends its finite- and large-mu forms, after a row boundary of a
// probability table, right above the root), lists that crossed more than
// once when the two forms were switched abruptly at 54.5, and the stretch
// where the statistic and its critical value sit on the same atom. Each limit is checked against its definition: fup is
// positive everywhere above it up to the upper bracket (a fine grid plus the points just above every discontinuity),
// and not positive just below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture_tables.hpp"
#include "scratch_dir.hpp"
#include "search/limit_search.hpp"
#include "search/upper_lim.hpp"
#include "shipped_tables.hpp"
#include "statistic/context.hpp"
#include "table_store.hpp"
#include "tables/lookups.hpp"
#include "upperlim/status.hpp"

namespace {

const std::filesystem::path kData = UL_DATA_DIR;

// The shipped tables, loaded as the lookups need them.
const ul::testing::TablesIn& shipped_tables() {
  static const ul::testing::TablesIn tables(kData);
  return tables;
}

double tol(double x) { return (std::fabs(x) + 1.0) * ul::detail::kSearchEps; }

// The limit of the events at CL and Ifmin with the one-interval bound of fup
// taken by the sound-limit checks and without it (every check a full
// evaluation): the same bits, status word, extra roots and interval.
void expect_same_without_the_bound(double CL, std::int64_t Ifmin, const std::vector<double>& events) {
  const auto N = static_cast<std::int64_t>(events.size());
  ul::detail::SearchContext ctx = shipped_tables().context();
  std::int64_t status[2] = {0, 0};
  double limit[2] = {0.0, 0.0};
  std::array<double, 3> extra[2];
  std::array<std::int64_t, 3> endpoints[2];
  for (int on = 0; on < 2; ++on) {
    ctx.interval_bound = on == 1;
    std::vector<double> FC{0.0};
    FC.insert(FC.end(), events.begin(), events.end());
    FC.push_back(1.0);
    ctx.u.ExtraRoots = {0.0, -9.0, -9.0};
    limit[on] = ul::detail::upper_lim(ctx, CL, Ifmin, N, FC.data(), 0.0, nullptr, status[on]);
    extra[on] = ctx.u.ExtraRoots;
    endpoints[on] = ctx.u.Endpoints;
  }
  EXPECT_EQ(std::bit_cast<std::uint64_t>(limit[1]), std::bit_cast<std::uint64_t>(limit[0]))
      << limit[1] << " vs " << limit[0];
  EXPECT_EQ(status[1], status[0]);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(extra[1][1]), std::bit_cast<std::uint64_t>(extra[0][1]));
  EXPECT_EQ(std::bit_cast<std::uint64_t>(extra[1][2]), std::bit_cast<std::uint64_t>(extra[0][2]));
  EXPECT_EQ(endpoints[1], endpoints[0]);
}

struct Case {
  const char* name;
  std::vector<double> events;
  bool raised;       // expected: the root found first is not the limit
  double fell_near;  // where fup falls back (0: just above the root; -1: not checked)
};

class SoundLimitTables : public ul::testing::ShippedTablesTest<::testing::TestWithParam<Case>> {};

TEST_P(SoundLimitTables, PositiveEverywhereAboveTheLimit) {
  const Case& k = GetParam();
  const auto N = static_cast<std::int64_t>(k.events.size());
  std::vector<double> FC{0.0};
  FC.insert(FC.end(), k.events.begin(), k.events.end());
  FC.push_back(1.0);
  std::int64_t status = 0;
  ul::detail::SearchContext ctx = shipped().context();
  const double limit = ul::detail::upper_lim(ctx, 0.9, 1, N, FC.data(), 0.0, nullptr, status);
  EXPECT_EQ(status & ul::status::kSearchFailed, 0);
  EXPECT_EQ((status & ul::status::kMovedAboveLaterCrossing) != 0, k.raised) << status;
  const double upper = N + 4.0 * std::sqrt(static_cast<double>(N)) + 5.0;
  const ul::detail::LimitOutputs u = ctx.u;  // before the evaluations below
  const auto fup = [&ctx](double mu) { return ul::detail::fup(ctx, mu, 1); };
  // Not positive just below the limit: the limit is a crossing, not a point
  // moved needlessly high.
  EXPECT_LE(fup(limit - 2.0 * tol(limit)), 0.0);
  // Positive above it: a grid of steps of 0.002 mu and the point just above
  // every discontinuity.
  int looked = 0;
  for (double mu = limit + 2.0 * tol(limit); mu < upper; mu *= 1.002, ++looked) {
    ASSERT_GT(fup(mu), 0.0) << "mu " << mu << ", limit " << limit;
  }
  // The grid is kept in a local: the span of discontinuities points into it.
  const ul::detail::FupGrid grid = ul::detail::fup_grid(ctx.lookups);
  for (double d : grid.discontinuities()) {
    if (d <= limit || d * (1 + ul::detail::kJustAbove) >= upper) continue;
    EXPECT_GT(fup(d * (1 + ul::detail::kJustAbove)), 0.0) << "just above " << d;
  }
  EXPECT_GT(looked, 10);
  if (k.raised) {
    const double lower_root = u.ExtraRoots[1];
    const double fell_at = u.ExtraRoots[2];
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

TEST_P(SoundLimitTables, SameWithoutTheIntervalBound) { expect_same_without_the_bound(0.9, 1, GetParam().events); }

INSTANTIATE_TEST_SUITE_P(
    Shipped, SoundLimitTables,
    ::testing::Values(
        // Up at 48.65, down at 54.5, up again at about 61 when the two forms
        // were switched abruptly there; with the blend one crossing, at 61.1.
        Case{"fifty_one_across_the_switch",
             {0.015700, 0.063030, 0.079749, 0.099389, 0.107159, 0.108428, 0.121327, 0.121453, 0.131732,
              0.138305, 0.140289, 0.171218, 0.214722, 0.232070, 0.261202, 0.281733, 0.295352, 0.315444,
              0.330632, 0.336493, 0.422759, 0.424144, 0.432800, 0.440669, 0.464274, 0.495931, 0.506279,
              0.536968, 0.541261, 0.546470, 0.554502, 0.576398, 0.604883, 0.613456, 0.629854, 0.671801,
              0.683021, 0.686760, 0.695203, 0.836432, 0.867317, 0.877142, 0.885592, 0.898791, 0.908155,
              0.908786, 0.925314, 0.925464, 0.950449, 0.967723, 0.969516},
             false,
             0.0},
        Case{"fifty_two_across_the_switch",
             {0.008273, 0.018934, 0.052383, 0.079156, 0.129222, 0.139527, 0.142597, 0.183267, 0.191241,
              0.213369, 0.234353, 0.268213, 0.308529, 0.308670, 0.313659, 0.455114, 0.457702, 0.495088,
              0.525560, 0.534352, 0.536994, 0.544893, 0.545647, 0.556815, 0.575368, 0.606097, 0.627737,
              0.644177, 0.652428, 0.655429, 0.674581, 0.709826, 0.715628, 0.724851, 0.784169, 0.786948,
              0.809350, 0.820257, 0.825170, 0.856247, 0.862191, 0.871020, 0.905693, 0.934114, 0.937935,
              0.949171, 0.963879, 0.977074, 0.978872, 0.989603, 0.990982, 0.995160},
             false,
             0.0},
        // Up at about 43 below the band, down again in it as the large-mu
        // form takes over (a loss of the search that looked only close above
        // the root and just above the discontinuities), up at 45.53.
        Case{"forty_four_falling_back_in_the_band",
             {0.003319, 0.003838, 0.004700, 0.007074, 0.023326, 0.034533, 0.051089, 0.058944, 0.064497,
              0.064558, 0.069350, 0.073729, 0.077128, 0.120041, 0.153128, 0.321862, 0.323905, 0.339204,
              0.339480, 0.347202, 0.361902, 0.412391, 0.436124, 0.455712, 0.518350, 0.525307, 0.583615,
              0.656430, 0.675888, 0.706746, 0.711952, 0.732148, 0.749081, 0.815676, 0.836430, 0.836861,
              0.850243, 0.854005, 0.902128, 0.909211, 0.911696, 0.948484, 0.964108, 0.981838},
             true,
             -1.0},
        // Up at about 40, down in the band, up at 51.19.
        Case{"forty_three_falling_back_in_the_band",
             {0.022213, 0.025609, 0.025624, 0.034307, 0.088791, 0.111027, 0.128436, 0.129549, 0.142421,
              0.151616, 0.225713, 0.227687, 0.230543, 0.244876, 0.278854, 0.295469, 0.313516, 0.318900,
              0.325190, 0.352010, 0.359502, 0.370646, 0.371020, 0.381075, 0.454199, 0.468466, 0.469785,
              0.471381, 0.483429, 0.489538, 0.596484, 0.632446, 0.635057, 0.663522, 0.690470, 0.698081,
              0.701598, 0.737176, 0.742479, 0.747798, 0.926256, 0.933673, 0.951230},
             true,
             -1.0},
        // A row boundary of the probability tables, mu = exp(1.8) = 6.0496,
        // then a peak of the critical value at a tabulated point close above.
        Case{"two_events_across_a_table_row", {0.146696, 0.399111}, true, -1.0},
        // mu = exp(3.9) = 49.402, a row boundary of CLtable: fup fell back
        // there when the statistic switched abruptly at 54.5; with the blend
        // one crossing, at 48.24.
        Case{"thirty_eight_across_a_table_row",
             {0.010230, 0.044712, 0.065714, 0.090766, 0.091496, 0.111006, 0.130588, 0.179508, 0.194503, 0.254143,
              0.269154, 0.299138, 0.314325, 0.348172, 0.354335, 0.401140, 0.466297, 0.489178, 0.499623, 0.534212,
              0.542225, 0.543179, 0.618158, 0.634608, 0.648672, 0.677341, 0.693587, 0.783119, 0.787651, 0.814871,
              0.834137, 0.848882, 0.889267, 0.954262, 0.963626, 0.965947, 0.971469, 0.983214},
             false,
             0.0},
        // fup fell back right above the root the search found on tables whose
        // critical values were not raised past the atoms; on the shipped
        // tables it crosses once.
        Case{"seventeen_with_a_dip_above_the_root",
             {0.007993, 0.008739, 0.045317, 0.173259, 0.198558, 0.276988, 0.419987, 0.465548, 0.630190, 0.637378,
              0.644877, 0.657729, 0.701129, 0.728709, 0.786168, 0.810269, 0.884292},
             false,
             0.0},
        // Statistic and critical value on the same atom P(N >= 2) from mu = 3.89
        // to the end of its range: the limit is that end (the root found first
        // lies on the stretch, where fup comes within 1e-5 of zero).
        Case{"one_event_on_the_atom", {0.5}, true, -1.0},
        // Ordinary lists: one crossing, nothing moves.
        Case{"ten_uniform", {0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95}, false, 0.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Experiments of the dense coverage runs whose fup at the true mu was not
// positive but whose limit lay below it (events rounded to six decimals,
// which keeps every one of them lost by the search before the limit was
// confirmed this way). The expected limit is the independent Python
// reference's smallest mu above which fup > 0 (tests/reference/
// reference_limit.py, sound_limit with the case's CL and Ifmin).
struct Lost {
  const char* name;
  double CL;
  std::int64_t Ifmin;
  double true_mu;
  std::vector<double> events;
  double reference;
  bool later_crossing;  // fup crosses more than once (status 512), not only a refined estimate
};

class LostExperiments : public ::testing::TestWithParam<Lost> {};

TEST_P(LostExperiments, LimitIsTheLastUpwardCrossing) {
  const Lost& k = GetParam();
  const auto N = static_cast<std::int64_t>(k.events.size());
  std::vector<double> FC{0.0};
  FC.insert(FC.end(), k.events.begin(), k.events.end());
  FC.push_back(1.0);
  std::int64_t status = 0;
  ul::detail::SearchContext ctx = shipped_tables().context();
  const double limit = ul::detail::upper_lim(ctx, k.CL, k.Ifmin, N, FC.data(), 0.0, nullptr, status);
  EXPECT_EQ(status & ul::status::kSearchFailed, 0);
  EXPECT_EQ((status & ul::status::kMovedAboveLaterCrossing) != 0, k.later_crossing) << status;
  // Within the root search's tolerance of the reference's crossing, and so
  // not below the true mu at which fup is not positive.
  EXPECT_GE(limit, k.reference - tol(k.reference)) << limit;
  EXPECT_LE(limit, k.reference + 2.0 * tol(k.reference)) << limit;
  EXPECT_LE(ul::detail::fup(ctx, k.true_mu, 1), 0.0);
}

TEST_P(LostExperiments, SameWithoutTheIntervalBound) {
  const Lost& k = GetParam();
  expect_same_without_the_bound(k.CL, k.Ifmin, k.events);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, LostExperiments,
    ::testing::Values(
        // The large-N starting estimate converged just below the crossing
        // (refined by a root search above it: one crossing only).
        Lost{"estimate_fifty_five",
             0.9,
             1,
             66.608,
             {0.001001, 0.003496, 0.003622, 0.022154, 0.056759, 0.070853, 0.080626, 0.089678, 0.092936, 0.145200,
              0.189533, 0.204057, 0.214814, 0.227867, 0.248225, 0.249422, 0.297145, 0.308203, 0.313531, 0.324786,
              0.334196, 0.347729, 0.375596, 0.391787, 0.412003, 0.417494, 0.436315, 0.451300, 0.467210, 0.485518,
              0.487680, 0.492785, 0.510220, 0.521506, 0.528349, 0.541632, 0.570493, 0.570647, 0.577951, 0.602284,
              0.617620, 0.699075, 0.724781, 0.746065, 0.758592, 0.763857, 0.765660, 0.770403, 0.781576, 0.810193,
              0.811264, 0.822232, 0.893567, 0.921516, 0.932957},
             66.69540460629474,
             false},
        Lost{"estimate_sixty_three",
             0.9,
             1,
             78.114,
             {0.004485, 0.030379, 0.036777, 0.039829, 0.052947, 0.068730, 0.078675, 0.087989, 0.109270,
              0.112614, 0.127888, 0.133637, 0.183932, 0.204605, 0.224194, 0.231156, 0.239510, 0.242306,
              0.263811, 0.275435, 0.275999, 0.276243, 0.276721, 0.300241, 0.321889, 0.326685, 0.336276,
              0.345306, 0.356190, 0.363392, 0.375900, 0.390009, 0.400614, 0.423934, 0.448180, 0.469827,
              0.531212, 0.540621, 0.546224, 0.555641, 0.564032, 0.564806, 0.575228, 0.625624, 0.636580,
              0.661231, 0.663366, 0.665220, 0.676078, 0.679985, 0.700948, 0.716220, 0.730246, 0.772328,
              0.835671, 0.879739, 0.880450, 0.881180, 0.890478, 0.945048, 0.948751, 0.956926, 0.990482},
             78.21603490989881,
             false},
        // CMax and its critical value follow the same atom's curve: fup stays
        // below 6e-4 from the first crossing at 6.56 and falls back below
        // zero at 7.10, far beyond the window above the root.
        Lost{"four_at_cl_099", 0.99, 1, 7.156, {0.039675, 0.115407, 0.163524, 0.984419}, 7.16564673821764, true},
        Lost{
            "four_at_cl_099_fmin_01", 0.99, 5, 7.156, {0.039675, 0.115407, 0.163524, 0.984419}, 7.16564673821764, true},
        Lost{"three_at_cl_099", 0.99, 1, 7.156, {0.045544, 0.131616, 0.179579}, 7.169579499450206, true},
        // fup within 3e-5 of zero at the tabulated point 18.9 and below zero
        // at the next one, 19.0, just beyond the window, on tables whose
        // critical values were not raised past the atoms; on the shipped
        // tables fup is not positive up to one crossing at 19.03.
        Lost{"fifteen_on_an_atom",
             0.9,
             1,
             19.0,
             {0.008929, 0.112499, 0.142689, 0.260048, 0.320475, 0.321968, 0.339031, 0.482288, 0.749266, 0.767356,
              0.774567, 0.846714, 0.855779, 0.858290, 0.880083},
             19.03417252672254,
             false},
        Lost{"thirteen_on_an_atom",
             0.9,
             1,
             19.0,
             {0.166600, 0.214471, 0.227925, 0.248307, 0.298111, 0.425819, 0.452810, 0.455086, 0.579089, 0.609757,
              0.623110, 0.658042, 0.972566},
             19.04576115361005,
             false},
        // The probability of the largest gap falls abruptly by 1.1e-4 at
        // 15.867 (the interpolation between its tabulated levels changes)
        // from above the critical value to below it, between two tabulated
        // points where fup is positive; fup is not positive from there to
        // about 15.88. (Reference limits from the reference's fup on steps of
        // 2e-5 over [15.8, 16.1]: its own scan steps there are wider than the
        // stretch.)
        Lost{"fifteen_past_a_fall",
             0.8,
             1,
             15.874,
             {0.000911, 0.003048, 0.076241, 0.180639, 0.242769, 0.257284, 0.316699, 0.360415, 0.386452, 0.463256,
              0.559853, 0.629739, 0.641073, 0.663623, 0.686757},
             15.880110705000723,
             true},
        Lost{"twelve_past_a_fall",
             0.8,
             1,
             15.874,
             {0.074364, 0.089593, 0.140935, 0.175058, 0.211926, 0.222309, 0.535556, 0.547212, 0.677398, 0.70612,
              0.859329, 0.908303},
             15.877874437664115,
             true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The grid of fup from the loaded tables: the end of the main table's listed
// mu is a discontinuity only where an asymptotic block follows it, and its
// listed mu are the tabulated points above the low table's end.
struct GridCase {
  const char* name;
  std::vector<double> main_mus;  // empty: the shipped tables
  bool asymptotic;
  double main_end;  // the expected discontinuity (0: none)
};

class FupGridFromTables : public ::testing::TestWithParam<GridCase> {
 protected:
  ul::testing::ScratchDir scratch_;
};

TEST_P(FupGridFromTables, PointsOfTheLoadedTables) {
  const GridCase& k = GetParam();
  std::vector<double> listed = k.main_mus;
  if (!listed.empty()) {
    ultest::write_all_tables(scratch_.path());
    ultest::CMaxMainShape shape;
    shape.mus = listed;
    shape.end = k.asymptotic ? ultest::MuListEnd::ZeroAndAsymptotic : ultest::MuListEnd::EndOfFile;
    ultest::write_file(scratch_.path() / "CMaxf.txt", ultest::cmax_main_text(shape));
  }
  const ul::testing::TablesIn tables(listed.empty() ? kData : scratch_.path());
  const ul::detail::FupGrid g = ul::detail::fup_grid(tables.lookups());
  const auto d = g.discontinuities();
  ASSERT_TRUE(std::is_sorted(d.begin(), d.end()));
  const auto layout = ul::detail::layout_discontinuities();
  // The layouts' points, and the main table's end where it is one.
  EXPECT_EQ(d.size(), layout.size() + (k.main_end > 0 ? 1u : 0u));
  for (double x : layout) EXPECT_TRUE(std::binary_search(d.begin(), d.end(), x)) << x;
  if (k.main_end > 0) {
    EXPECT_TRUE(std::binary_search(d.begin(), d.end(), k.main_end)) << k.main_end;
  }
  if (!listed.empty()) {
    EXPECT_FALSE(std::binary_search(d.begin(), d.end(), 20000.0));
  } else {
    // The shipped main table: listed mu 54.5, 56, 58, ..., 16000, 20000.
    listed = {56.0, 58.0};
  }
  // Above the low table's end (54.5) the tabulated points are the main
  // table's listed mu; beyond the last of them, none.
  double x = 54.5;
  for (double m : listed) {
    if (m <= 54.5) continue;
    x = g.next_node(x);
    EXPECT_EQ(x, m);
  }
  EXPECT_TRUE(std::isinf(g.next_node(k.main_mus.empty() ? 20000.0 : listed.back())));
  // Below it, the fixed grids of the layouts.
  EXPECT_NEAR(g.next_node(5.0), 5.0125, 1e-12);
  EXPECT_NEAR(g.next_node(53.0), 53.1, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, FupGridFromTables,
    ::testing::Values(GridCase{"shipped", {}, true, 20000.0},
                      GridCase{"fixture_ending_at_360", {40.0, 90.0, 160.0, 250.0, 360.0}, true, 360.0},
                      GridCase{"fixture_without_asymptotic_block", {40.0, 90.0, 160.0, 250.0, 360.0}, false, 0.0},
                      GridCase{"fixture_ending_at_5000", {60.0, 100.0, 700.0, 5000.0}, true, 5000.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
