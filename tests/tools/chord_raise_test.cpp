// The generator's correction for the lookup's linear interpolation: on
// curves of known shape (closed forms), the chord at each checked point is
// lifted to the curve there, with the smallest whole-unit raise, and no value
// is ever lowered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tablegen/chord_raise.hpp"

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

TEST(ChordRaise, TheNearerEndAloneClosesAGapWhenAsked) {
  // A gap of 3 units at u = 0.2 of cell 0 taken by node 0 alone: 3/0.8 =
  // 3.75, rounded up to 4 units; a gap of 2 units at u = 0.75 of cell 1 by
  // node 2 alone: 2/0.75 = 2.67, rounded up to 3. The shared node 1 stays,
  // and one unit less at either end leaves its point below the target.
  std::vector<double> v = {0.95000, 0.95100, 0.95300};
  const std::vector<ChordTarget> points = {{0, 0.2, 0.8 * 0.95000 + 0.2 * 0.95100 + 3e-5, ChordEnds::nearer},
                                           {1, 0.75, 0.25 * 0.95100 + 0.75 * 0.95300 + 2e-5, ChordEnds::nearer}};
  const ChordRaise r = raise_chords(v, points, kUnit);
  EXPECT_EQ(r.cells_raised, 2);
  EXPECT_NEAR(v[0], 0.95004, 1e-12);
  EXPECT_NEAR(v[1], 0.95100, 1e-12);
  EXPECT_NEAR(v[2], 0.95303, 1e-12);
  EXPECT_LT(0.8 * (v[0] - kUnit) + 0.2 * v[1], points[0].target);
  EXPECT_LT(0.25 * v[1] + 0.75 * (v[2] - kUnit), points[1].target);
  // At the cap the other end takes the rest: node 0 stops at 1 (7 units
  // asked), and the remaining 5 units at u = 0.1 raise node 1 by 50.
  std::vector<double> capped = {0.99999, 0.99900};
  const std::vector<ChordTarget> high = {{0, 0.1, 0.99995, ChordEnds::nearer}};
  raise_chords(capped, high, kUnit, 1.0);
  EXPECT_EQ(capped[0], 1.0);
  EXPECT_NEAR(capped[1], 0.99950, 1e-12);
  EXPECT_GE(0.9 * capped[0] + 0.1 * capped[1], high[0].target - 1e-12);
}

TEST(AtomStretches, ChordStaysAboveTheAtomUpToTheNeighbourWhereTheLevelLeavesIt) {
  // One cell, 54.5 to 56 in ln mu, checked at points 0.02 apart; the
  // quantile is the atom a_42 at the node 54.5 and at the points up to
  // 54.70, and leaves it at 54.72. The atom curve rises linearly (about as
  // a_42 does there: 0.0113 per unit of mu), far faster than the chord.
  const double lo = 54.5;
  const double hi = 56.0;
  const auto u = [&](double mu) { return std::log(mu / lo) / std::log(hi / lo); };
  const auto atom_curve = [](double mu) { return 0.95483 + 0.0113 * (mu - 54.5); };
  const auto curve = [&](int n, double mu) { return n == 42 ? atom_curve(mu) + kMargin : 2.0; };
  std::vector<double> mu;
  std::vector<int> atom;
  for (int p = 0; p <= 75; ++p) {
    mu.push_back(lo + 0.02 * p);
    atom.push_back(p <= 10 ? 42 : -1);
  }
  mu.back() = hi;
  std::vector<ChordTarget> targets;
  std::vector<double> at_mu;
  append_atom_stretches(0, mu, atom, 9, ChordEnds::nearer, curve, u, targets, at_mu);
  // The node's stretch to its right, both stretches of each of the ten
  // points on the atom: 21 stretches of 9 points.
  ASSERT_EQ(targets.size(), 21u * 9u);
  ASSERT_EQ(at_mu.size(), targets.size());
  for (std::size_t t = 0; t < targets.size(); ++t) {
    EXPECT_GE(at_mu[t], lo - 1e-12);
    EXPECT_LE(at_mu[t], 54.72 + 1e-12);
    EXPECT_NEAR(targets[t].u, u(at_mu[t]), 1e-15);
  }
  const std::vector<double> start = {0.95484, 0.95578};
  std::vector<double> v = start;
  raise_chords(v, targets, kUnit);
  const auto chord = [&](const std::vector<double>& w, double m) { return (1.0 - u(m)) * w[0] + u(m) * w[1]; };
  // The chord in mu is concave (linear in ln mu) and the curve linear, so
  // it lies above the curve between the points too: checked on a fine grid
  // up to 54.72.
  for (int s = 0; s <= 220; ++s) {
    const double m = lo + 0.001 * s;
    EXPECT_GE(chord(v, m), atom_curve(m) + kMargin - 1e-12) << "mu " << m;
  }
  // Every point lies in the lower half of the cell: node 56 (and so the
  // next cell) stays, and node 54.5 takes the smallest whole units.
  EXPECT_EQ(v[1], start[1]);
  EXPECT_GT(v[0], start[0]);
  const std::vector<double> one_less = {v[0] - kUnit, v[1]};
  EXPECT_LT(chord(one_less, 54.72), atom_curve(54.72) + kMargin);
  // The stretch ends at the neighbour where the level has left the atom.
  EXPECT_LT(chord(v, 54.8), atom_curve(54.8));
}

TEST(AtomStretches, RejectsAnAtomListOfAnotherLength) {
  const std::vector<double> mu = {54.5, 55.0, 56.0};
  const std::vector<int> atom = {42, -1};
  std::vector<ChordTarget> out;
  std::vector<double> at_mu;
  const auto curve = [](int, double) { return 0.95; };
  const auto u = [](double m) { return (m - 54.5) / 1.5; };
  EXPECT_THROW(append_atom_stretches(0, mu, atom, 9, ChordEnds::nearer, curve, u, out, at_mu), std::invalid_argument);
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
