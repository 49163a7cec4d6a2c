// The generator's correction for the lookup's linear interpolation: on
// curves of known shape (closed forms), the chord at each checked point is
// lifted to the curve there, with the smallest whole-unit raise, and no value
// is ever lowered; between the points, on sawtooth curves like the quantile's
// in mu, the fall and rise bounds keep the chord above the curve.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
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

// A sawtooth like the quantile of CMax in mu: it rides up an atom by `rise`
// over `climb` in mu, then falls back at `fall` per unit of mu until the
// next atom, `period` later; `top(mu)` is the envelope through the peaks.
struct Sawtooth {
  double period;
  double climb;
  double fall;
  double phase;  // mu of a peak
  std::function<double(double)> top;
  [[nodiscard]] double rise() const { return fall * (period - climb); }
  [[nodiscard]] double operator()(double mu) const {
    const double t = std::fmod(mu - phase + 100.0 * period, period);  // since the last peak
    if (t <= period - climb) return top(mu) - fall * t;
    return top(mu) - rise() * (period - t) / climb;  // on the atom, rising to the next peak
  }
};

// The checked points of a sawtooth at the given mu.
std::vector<CheckedPoint> sample(const Sawtooth& q, const std::vector<double>& mu) {
  std::vector<CheckedPoint> out;
  for (double m : mu) out.push_back({m, q(m), q.rise()});
  return out;
}

// The lowest chord - curve over a fine grid of the cell lo..hi (in ln mu).
double lowest_clearance(const std::vector<double>& v, double lo, double hi, const std::function<double(double)>& q) {
  double least = 1.0;
  for (int s = 0; s <= 4000; ++s) {
    const double m = lo + (hi - lo) * s / 4000.0;
    const double u = std::log(m / lo) / std::log(hi / lo);
    least = std::min(least, (1.0 - u) * v[0] + u * v[1] - q(m));
  }
  return least;
}

TEST(BetweenPoints, TheFallBoundKeepsTheChordAboveASawtoothThatItsPointsMiss) {
  // The cell 58-60 checked every 0.05 in mu, the quantile rising 1.6e-3 in
  // 0.08 once per 1.1 and falling 1.5e-3 per unit in between (as at CL 0.8
  // there): points just before a climb miss its peak, and the chord raised
  // to the points' quantiles alone passes below it. The fall bound, with
  // the fall the points measure, lifts the chord above the curve at every mu
  // of the cell, and by no more than the fall over one step (plus the
  // rounding) above it where it is closest.
  const double lo = 58.0;
  const double hi = 60.0;
  const auto u = [&](double m) { return std::log(m / lo) / std::log(hi / lo); };
  for (double phase : {58.43, 58.47, 58.81, 59.52}) {
    const Sawtooth q{1.1, 0.08, 1.5e-3, phase, [](double m) { return 0.9110 + 3e-4 * (m - 58.0); }};
    std::vector<double> mu;
    for (int p = 0; p <= 40; ++p) mu.push_back(lo + 0.05 * p);
    const std::vector<CheckedPoint> points = sample(q, mu);
    const double r = steepest_fall(points);
    // A step of pure fall measures the fall rate, net of the envelope's rise.
    EXPECT_NEAR(r, q.fall - 3e-4, 1e-9);
    const std::vector<double> start = {round_up(q(lo)), round_up(q(hi))};

    std::vector<ChordTarget> at_points;
    std::vector<double> at_mu;
    for (const CheckedPoint& p : points) at_points.push_back({0, u(p.mu), p.q + kMargin});
    std::vector<double> quantiles_only = start;
    raise_chords(quantiles_only, at_points, kUnit);
    EXPECT_LT(lowest_clearance(quantiles_only, lo, hi, q), -2e-5) << "phase " << phase;

    std::vector<ChordTarget> targets;
    append_between_targets(0, points, BetweenRule::fall, r, kMargin, ChordEnds::both, u, targets, at_mu);
    ASSERT_EQ(targets.size(), points.size());
    ASSERT_EQ(at_mu, mu);
    std::vector<double> v = start;
    raise_chords(v, targets, kUnit);
    EXPECT_GE(v[0], start[0]);
    EXPECT_GE(v[1], start[1]);
    const double clearance = lowest_clearance(v, lo, hi, q);
    EXPECT_GE(clearance, kMargin - 1e-12) << "phase " << phase;
    EXPECT_LE(clearance, r * 0.05 + 2 * kUnit + kMargin) << "phase " << phase;
  }
}

TEST(BetweenPoints, TheRiseBoundKeepsTheChordAboveTheEnvelopeOfASawtooth) {
  // Points a quarter of the cell 300-340 apart, 10 periods each, at any
  // phase of the teeth: each lies within one rise below the envelope, so the
  // chord raised one rise above each point lies above the envelope (here
  // linear in ln mu), and so above the sawtooth, everywhere. Where the
  // points sit low in their teeth, the quantiles alone leave the chord below
  // the peaks.
  const double lo = 300.0;
  const double hi = 340.0;
  const auto u = [&](double m) { return std::log(m / lo) / std::log(hi / lo); };
  const auto top = [&](double m) { return 0.9380 + 2e-3 * u(m); };
  std::vector<double> mu;
  for (int p = 0; p <= 4; ++p) mu.push_back(lo * std::pow(hi / lo, p / 4.0));
  for (const auto& [phase, points_low] :
       {std::pair{300.02, true}, std::pair{300.37, false}, std::pair{300.61, true}, std::pair{300.95, false}}) {
    const Sawtooth q{1.0, 0.02, 1.7e-4, phase, top};
    const std::vector<CheckedPoint> points = sample(q, mu);
    const std::vector<double> start = {round_up(q(lo)), round_up(q(hi))};
    std::vector<ChordTarget> targets;
    std::vector<double> at_mu;
    append_between_targets(0, points, BetweenRule::rise, 0.0, kMargin, ChordEnds::both, u, targets, at_mu);
    std::vector<double> v = start;
    raise_chords(v, targets, kUnit);
    EXPECT_GE(lowest_clearance(v, lo, hi, top), kMargin - 1e-12) << "phase " << phase;
    EXPECT_GE(lowest_clearance(v, lo, hi, q), kMargin - 1e-12) << "phase " << phase;
    EXPECT_LE(lowest_clearance(v, lo, hi, top), q.rise() + kUnit + kMargin) << "phase " << phase;
    std::vector<ChordTarget> at_points;
    for (const CheckedPoint& p : points) at_points.push_back({0, u(p.mu), p.q + kMargin});
    std::vector<double> quantiles_only = start;
    raise_chords(quantiles_only, at_points, kUnit);
    if (points_low) {
      EXPECT_LT(lowest_clearance(quantiles_only, lo, hi, q), -1e-5) << "phase " << phase;
    }
  }
}

TEST(BetweenPoints, FallRatesAndTargetsAtTheEdges) {
  // A rising sequence has no fall; a step of no width is passed over; a
  // quantile of 1 asks for 1, and no target exceeds 1.
  EXPECT_EQ(steepest_fall(std::vector<CheckedPoint>{{1.0, 0.90, 0}, {2.0, 0.91, 0}, {3.0, 0.95, 0}}), 0.0);
  EXPECT_NEAR(steepest_fall(std::vector<CheckedPoint>{{1.0, 0.95, 0}, {1.0, 0.90, 0}, {3.0, 0.89, 0}}), 0.005, 1e-12);
  const std::vector<CheckedPoint> top = {{1.0, 0.999999, 0.5}, {2.0, 1.0, 0.0}};
  std::vector<ChordTarget> out;
  std::vector<double> at_mu;
  const auto u = [](double m) { return m - 1.0; };
  append_between_targets(0, top, BetweenRule::rise, 0.0, kMargin, ChordEnds::both, u, out, at_mu);
  append_between_targets(0, top, BetweenRule::fall, 0.1, kMargin, ChordEnds::both, u, out, at_mu);
  ASSERT_EQ(out.size(), 4u);
  for (const ChordTarget& t : out) EXPECT_EQ(t.target, 1.0);
  const std::vector<CheckedPoint> backwards = {{2.0, 0.9, 0}, {1.0, 0.9, 0}};
  EXPECT_THROW(append_between_targets(0, backwards, BetweenRule::fall, 0.0, kMargin, ChordEnds::both, u, out, at_mu),
               std::invalid_argument);
  EXPECT_THROW(append_between_targets(0, top, BetweenRule::fall, -1e-3, kMargin, ChordEnds::both, u, out, at_mu),
               std::invalid_argument);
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
