#include "tools/tablegen/chord_raise.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace ul::tablegen {

namespace {

// Whole units that cover a gap (a gap of an exact number of units, up to
// rounding, takes that number).
double units_for(double gap, double unit) { return std::ceil(gap / unit - 1e-9) * unit; }

}  // namespace

ChordRaise raise_chords(std::span<double> v, std::span<const double> u, std::span<const double> target, double unit,
                        double cap) {
  if (u.size() != target.size() || (v.size() < u.size() + 1 && !u.empty())) {
    throw std::invalid_argument("raise_chords: one weight and one target per checked cell, cells within the nodes");
  }
  std::vector<ChordTarget> points(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) points[i] = {i, u[i], target[i]};
  return raise_chords(v, points, unit, cap);
}

ChordRaise raise_chords(std::span<double> v, std::span<const ChordTarget> targets, double unit, double cap) {
  for (const ChordTarget& t : targets) {
    if (t.cell + 1 >= v.size() || !(t.u >= 0.0 && t.u <= 1.0)) {
      throw std::invalid_argument("raise_chords: a checked point outside the cells of the nodes");
    }
  }
  ChordRaise out;
  for (const ChordTarget& t : targets) {
    const std::size_t i = t.cell;
    const auto chord = [&] { return (1.0 - t.u) * v[i] + t.u * v[i + 1]; };
    const double first_gap = t.target - chord();
    if (!(first_gap > 0.0)) continue;
    ++out.cells_raised;
    if (first_gap > out.largest_gap) {
      out.largest_gap = first_gap;
      out.cell_of_largest = static_cast<std::int64_t>(i);
    }
    // Both ends by the same amount; where one end reaches the cap, the other
    // covers what is left (a target at or above a chord of two capped
    // values cannot be reached and is left there).
    const double r = units_for(first_gap, unit);
    v[i] = std::min(v[i] + r, cap);
    v[i + 1] = std::min(v[i + 1] + r, cap);
    for (int pass = 0; pass < 2; ++pass) {
      const double gap = t.target - chord();
      if (!(gap > 0.0)) break;
      if (v[i] < cap && t.u < 1.0) {
        v[i] = std::min(v[i] + units_for(gap / (1.0 - t.u), unit), cap);
      } else if (v[i + 1] < cap && t.u > 0.0) {
        v[i + 1] = std::min(v[i + 1] + units_for(gap / t.u, unit), cap);
      }
    }
  }
  return out;
}

}  // namespace ul::tablegen
