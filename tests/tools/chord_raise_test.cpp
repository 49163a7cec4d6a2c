// The generator's correction for the lookup's linear interpolation: on
// curves of known shape (closed forms), the chord at each checked point is
// lifted to the curve there, with the smallest whole-unit raise, and no value
// is ever lowered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tools/tablegen/chord_raise.hpp"

namespace ul::tablegen {
namespace {

constexpr double kUnit = 1e-5;
constexpr double kMargin = 1e-6;

// Nodes of a small grid interpolated in ln mu, like the main table's first
// cells, and a curve given in ln mu.
struct CurveCase {
  const char* name;
  std::function<double(double)> curve;  // c(ln mu)
  bool concave;                         // the chords lie below the curve
};

const std::vector<double> kNodes = {54.5, 56.0, 58.0, 60.0, 63.0, 66.0, 70.0, 75.0, 80.0};

double round_up(double c) { return std::ceil((c + kMargin) / kUnit - 1e-9) * kUnit; }

class ChordRaiseCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(ChordRaiseCurves, ChordReachesTheCurveAtEveryMiddleAndNothingIsLowered) {
  const CurveCase& cc = GetParam();
  std::vector<double> v, u, target, middle;
  for (double mu : kNodes) v.push_back(round_up(cc.curve(std::log(mu))));
  for (std::size_t i = 0; i + 1 < kNodes.size(); ++i) {
    const double x = 0.5 * (std::log(kNodes[i]) + std::log(kNodes[i + 1]));
    u.push_back(0.5);
    middle.push_back(cc.curve(x));
    target.push_back(cc.curve(x) + kMargin);
  }
  const std::vector<double> before = v;
  const ChordRaise r = raise_chords(v, u, target, kUnit);
  for (std::size_t i = 0; i < v.size(); ++i) {
    EXPECT_GE(v[i], before[i]) << "node " << i << " lowered";
    // Raised by whole units: the file's five decimals still hold the value.
    const double steps = (v[i] - before[i]) / kUnit;
    EXPECT_NEAR(steps, std::round(steps), 1e-6) << "node " << i;
  }
  int below_before = 0;
  for (std::size_t c = 0; c < u.size(); ++c) {
    EXPECT_GE(0.5 * (v[c] + v[c + 1]), middle[c] + kMargin - 1e-12) << "cell " << c;
    if (0.5 * (before[c] + before[c + 1]) < target[c]) ++below_before;
  }
  // A node raised for one cell enters the next cell raised, so a cell whose
  // chord lay below may need nothing more by its turn.
  EXPECT_LE(r.cells_raised, below_before);
  if (cc.concave) {
    EXPECT_GT(r.cells_raised, 0) << "a concave curve's chords lie below it";
  } else {
    EXPECT_EQ(v, before) << "chords above the curve need no raise";
  }
}

TEST(ChordRaise, EachRaiseIsTheSmallestWholeUnitThatClosesTheGap) {
  // Two cells: the first needs 3.4 units at its middle, the second (after
  // the first raised the shared node by 4 units) none; one unit less on
  // both ends of the first cell would leave its chord below the target.
  std::vector<double> v = {0.90000, 0.91000, 0.93000};
  const std::vector<double> u = {0.5, 0.5};
  const std::vector<double> target = {0.90500 + 3.4e-5, 0.92000};
  const ChordRaise r = raise_chords(v, u, target, kUnit);
  EXPECT_EQ(r.cells_raised, 1);
  EXPECT_NEAR(r.largest_gap, 3.4e-5, 1e-12);
  EXPECT_NEAR(v[0], 0.90004, 1e-12);
  EXPECT_NEAR(v[1], 0.91004, 1e-12);
  EXPECT_NEAR(v[2], 0.93000, 1e-12);
  EXPECT_LT(0.5 * (v[0] - kUnit + v[1] - kUnit), target[0]);
}

TEST(ChordRaise, AnEndAtTheCapLeavesTheRestToTheOtherEnd) {
  // Critical values never exceed 1: with one end capped the other covers the
  // gap (at its weight), and a target above two capped ends is left.
  std::vector<double> v = {0.99998, 0.99990, 1.0, 1.0};
  const std::vector<double> u = {0.25, 0.5, 0.5};
  const std::vector<double> target = {0.99999, 0.99999, 1.0};
  raise_chords(v, u, target, kUnit, 1.0);
  for (double x : v) EXPECT_LE(x, 1.0);
  EXPECT_GE(0.75 * v[0] + 0.25 * v[1], target[0] - 1e-12);
  EXPECT_GE(0.5 * v[1] + 0.5 * v[2], target[1] - 1e-12);
  EXPECT_EQ(v[2], 1.0);
  EXPECT_EQ(v[3], 1.0);
}

TEST(ChordRaise, SeveralPointsOfACellAreAllMetWhateverTheirOrder) {
  // An atom curve over part of a cell plus the middle's quantile: every
  // point ends at or above its target, by whole units, and the smallest
  // equal raise of both ends that meets the largest gap is what is taken
  // (3.2 units at u = 0.75, rounded up to 4).
  const std::vector<double> start = {0.95000, 0.95100, 0.95300};
  const std::vector<ChordTarget> points = {
      {0, 0.5, 0.95050}, {0, 0.25, 0.95026}, {0, 0.75, 0.95075 + 3.2e-5}, {1, 0.5, 0.95150}};
  for (bool reversed : {false, true}) {
    std::vector<ChordTarget> order = points;
    if (reversed) std::reverse(order.begin(), order.end());
    std::vector<double> v = start;
    raise_chords(v, order, kUnit);
    for (const ChordTarget& t : points) {
      EXPECT_GE((1.0 - t.u) * v[t.cell] + t.u * v[t.cell + 1], t.target - 1e-12)
          << "cell " << t.cell << " u " << t.u << (reversed ? " reversed" : "");
    }
    EXPECT_NEAR(v[0], 0.95004, 1e-12);
    EXPECT_NEAR(v[1], 0.95104, 1e-12);
    EXPECT_NEAR(v[2], 0.95300, 1e-12);
  }
}

TEST(ChordRaise, RejectsCellsBeyondTheNodes) {
  std::vector<double> v = {0.9, 0.91};
  const std::vector<double> two = {0.5, 0.5};
  EXPECT_THROW(raise_chords(v, two, two, kUnit), std::invalid_argument);
  const std::vector<ChordTarget> beyond = {{1, 0.5, 0.95}};
  EXPECT_THROW(raise_chords(v, beyond, kUnit), std::invalid_argument);
  const std::vector<ChordTarget> outside = {{0, 1.5, 0.95}};
  EXPECT_THROW(raise_chords(v, outside, kUnit), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ChordRaiseCurves,
    ::testing::Values(
        // 1 - c falling like a power of mu: c concave in ln mu.
        CurveCase{"power_law", [](double x) { return 1.0 - 0.05 * std::exp(-3.0 * (x - 4.0)); }, true},
        // A steep concave bend, as just above the switch of the statistic.
        CurveCase{"square_root", [](double x) { return 0.93 + 0.02 * std::sqrt(x - std::log(54.0)); }, true},
        // Convex in ln mu: the chords lie above, nothing moves.
        CurveCase{"convex", [](double x) { return 0.90 + 0.002 * (x - 4.0) * (x - 4.0); }, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace ul::tablegen
