// Critical values made conservative for the lookup's linear interpolation.
//
// Between two tabulated mu the lookup returns the chord of the values at
// the ends. Where the critical value is concave in the lookup's variable
// (ln mu in the main table) the chord lies below the quantile curve, and a
// mu between the points is excluded more often than 1 - CL. The stage
// therefore computes the quantile at the middle of each cell as well (with
// the same experiments as the ends) and raises the end values until the
// chord there is at least that quantile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ul::tablegen {

/// One curve of tabulated values over the nodes of a grid, and for cell i
/// (nodes i and i + 1, i < checked.size()) the weight u[i] of node i + 1 at
/// the cell's checked point and the value target[i] the chord must reach
/// there. Processing the cells in order, where (1 - u) v[i] + u v[i + 1] <
/// target[i] both ends are raised by the same amount, the smallest multiple
/// of `unit` that closes the gap (a value is never raised above `cap`; the
/// other end then takes the rest). Values are only raised, never lowered.
struct ChordRaise {
  int cells_raised = 0;      // cells whose chord was below the target
  double largest_gap = 0.0;  // the largest target - chord before the raise
  std::int64_t cell_of_largest = -1;
};

ChordRaise raise_chords(std::span<double> v, std::span<const double> u, std::span<const double> target, double unit,
                        double cap = 1.0);

/// A point of cell `cell` (nodes cell and cell + 1) at which the chord must
/// reach `target`; u is the weight of node cell + 1 there.
struct ChordTarget {
  std::size_t cell = 0;
  double u = 0.5;
  double target = 0.0;
};

/// The same for any number of checked points per cell, taken in the order
/// given: each raise only lifts chords, so a point met once stays met, and
/// after the last every point is met (up to the cap). cells_raised counts
/// the points that needed a raise.
ChordRaise raise_chords(std::span<double> v, std::span<const ChordTarget> targets, double unit, double cap = 1.0);

}  // namespace ul::tablegen
