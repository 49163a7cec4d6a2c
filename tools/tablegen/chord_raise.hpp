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
#include <functional>
#include <span>
#include <vector>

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

/// How a gap at a checked point is closed: both ends of the cell by the
/// same amount, or the end nearer to the point alone (node `cell` for
/// u < 0.5, node cell + 1 otherwise) by the smallest multiple of `unit`
/// that closes it there. The nearer end alone lifts the chord less over the
/// cell (by the gap (1 - x)/(1 - u) at x instead of the gap everywhere) and
/// leaves the other end, and so the next cell, alone.
enum class ChordEnds { both, nearer };

/// A point of cell `cell` (nodes cell and cell + 1) at which the chord must
/// reach `target`; u is the weight of node cell + 1 there.
struct ChordTarget {
  std::size_t cell = 0;
  double u = 0.5;
  double target = 0.0;
  ChordEnds ends = ChordEnds::both;
};

/// The same for any number of checked points per cell, taken in the order
/// given: each raise only lifts chords, so a point met once stays met, and
/// after the last every point is met (up to the cap). cells_raised counts
/// the points that needed a raise.
ChordRaise raise_chords(std::span<double> v, std::span<const ChordTarget> targets, double unit, double cap = 1.0);

/// The targets that keep the chord of cell `cell` above the atom curves
/// past its checked points. mu holds checked points of the cell in
/// increasing mu, atom[s] the n for which the quantile at mu[s] is the atom
/// a_n (-1: not an atom). The atom curve a_n(mu) rises faster than the
/// quantiles around it, and the level can stay in the atom of a point up to
/// the neighbouring points (no further: a neighbour whose quantile is not
/// a_n has left it, and one on a_n carries the stretch on). So for each
/// point on an atom, `per_stretch` points evenly spaced in mu from it to
/// each neighbour, both included, get the target curve(n, mu) (the atom plus
/// the margin), closed at `ends`; u(mu) is the weight of node cell + 1 at
/// mu. Appends the targets to `out` and their mu to `at_mu`.
void append_atom_stretches(std::size_t cell, std::span<const double> mu, std::span<const int> atom, int per_stretch,
                           ChordEnds ends, const std::function<double(int, double)>& curve,
                           const std::function<double(double)>& u, std::vector<ChordTarget>& out,
                           std::vector<double>& at_mu);

/// A checked point of a cell: its mu, the quantile q there, and the rise of
/// the quantile that an atom passing the level gives there (the atom's
/// probability over the density of the continuous part at q).
struct CheckedPoint {
  double mu = 0.0;
  double q = 0.0;
  double rise = 0.0;
};

/// How the chord is kept above the quantile between the checked points of
/// a cell.
///
/// The quantile q(mu) of CMax is a sawtooth: every atom a_n(mu) rises with
/// mu, and while one passes the level the quantile rides up on it (steeply:
/// about 0.02 per unit of mu near mu = 60), by the atom's probability over
/// the density, about once per unit of mu; in between it moves smoothly,
/// falling at low mu. So the quantile rises fast but falls slowly, and two
/// bounds hold between neighbouring checked points x_k < x_{k+1}:
///
///  - fall: if q falls at most at the rate r, then for every x between them
///    q(x) <= q(x_{k+1}) + r (x_{k+1} - x), whatever rises lie in between.
///    The chord reaches max(q_k, q_{k+1} + r (x_{k+1} - x_k)) at x_k and
///    q_{k+1} at x_{k+1}; the bound is linear in mu, the chord linear in
///    ln mu (its bend over a step of 0.5 at mu >= 56 is below 1e-7 in c),
///    so the chord lies above the bound, and q, over the whole stretch. r is
///    the steepest fall between neighbouring checked points: a rate, not a
///    bound, that the points measure where they are at most half a period
///    of the passages apart (every period then holds a stretch of pure
///    fall). The price is at most r (x_{k+1} - x_k) above the quantile.
///  - rise: the quantile lies within one rise below the upper envelope of
///    the sawtooth (the smooth curve through its peaks), q_k >= U(x_k) -
///    rise_k; so the chord reaches q_k + rise_k at every checked point and
///    lies above the envelope, and q, up to the envelope's own bend between
///    the points. For points a period apart or more, where the fall rate
///    cannot be measured; the price is up to one rise.
enum class BetweenRule { fall, rise };

/// The steepest fall of q between neighbouring points (increasing mu), in c
/// per unit of mu; 0 where q never falls.
double steepest_fall(std::span<const CheckedPoint> points);

/// Appends the targets of cell `cell` that keep its chord above the quantile
/// between its checked points (increasing mu, both nodes included) by
/// `rule`, with the fall rate `fall` (rule fall), each plus `margin` and at
/// most 1, closed at `ends`; u(mu) is the weight of node cell + 1 at mu.
/// Their mu go to `at_mu`.
void append_between_targets(std::size_t cell, std::span<const CheckedPoint> points, BetweenRule rule, double fall,
                            double margin, ChordEnds ends, const std::function<double(double)>& u,
                            std::vector<ChordTarget>& out, std::vector<double>& at_mu);

}  // namespace ul::tablegen
