#include "tablegen/chord_raise.hpp"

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
    // Both ends by the same amount, or the nearer end alone; where an end
    // reaches the cap, the other covers what is left (a target at or above a
    // chord of two capped values cannot be reached and is left there).
    if (t.ends == ChordEnds::both) {
      const double r = units_for(first_gap, unit);
      v[i] = std::min(v[i] + r, cap);
      v[i + 1] = std::min(v[i + 1] + r, cap);
    } else if (t.u < 0.5) {
      v[i] = std::min(v[i] + units_for(first_gap / (1.0 - t.u), unit), cap);
    } else {
      v[i + 1] = std::min(v[i + 1] + units_for(first_gap / t.u, unit), cap);
    }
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

void append_atom_stretches(std::size_t cell, std::span<const double> mu, std::span<const int> atom, int per_stretch,
                           ChordEnds ends, const std::function<double(int, double)>& curve,
                           const std::function<double(double)>& u, std::vector<ChordTarget>& out,
                           std::vector<double>& at_mu) {
  if (mu.size() != atom.size() || per_stretch < 2) {
    throw std::invalid_argument("append_atom_stretches: one atom per checked point, at least two points a stretch");
  }
  const auto stretch = [&](double from, double to, int n) {
    for (int s = 0; s < per_stretch; ++s) {
      const double x = from + (to - from) * static_cast<double>(s) / (per_stretch - 1);
      out.push_back({cell, std::clamp(u(x), 0.0, 1.0), std::min(curve(n, x), 1.0), ends});
      at_mu.push_back(x);
    }
  };
  for (std::size_t s = 0; s < mu.size(); ++s) {
    if (atom[s] < 0) continue;
    if (s > 0) stretch(mu[s - 1], mu[s], atom[s]);
    if (s + 1 < mu.size()) stretch(mu[s], mu[s + 1], atom[s]);
  }
}

double steepest_fall(std::span<const CheckedPoint> points) {
  double r = 0.0;
  for (std::size_t k = 0; k + 1 < points.size(); ++k) {
    const double dx = points[k + 1].mu - points[k].mu;
    if (!(dx > 0.0)) continue;
    r = std::max(r, (points[k].q - points[k + 1].q) / dx);
  }
  return r;
}

void append_between_targets(std::size_t cell, std::span<const CheckedPoint> points, BetweenRule rule, double fall,
                            double margin, ChordEnds ends, const std::function<double(double)>& u,
                            std::vector<ChordTarget>& out, std::vector<double>& at_mu) {
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (!(points[k].mu >= points[k - 1].mu)) {
      throw std::invalid_argument("append_between_targets: checked points out of order");
    }
  }
  if (!(fall >= 0.0)) throw std::invalid_argument("append_between_targets: a negative fall rate");
  // A quantile at the top of the range (1) asks for 1 exactly.
  const auto target = [&](double q, double value) { return q >= 1.0 ? 1.0 : std::min(value + margin, 1.0); };
  for (std::size_t k = 0; k < points.size(); ++k) {
    const CheckedPoint& p = points[k];
    double t = 0.0;
    if (rule == BetweenRule::rise) {
      t = target(p.q, p.q + p.rise);
    } else if (k + 1 < points.size()) {
      const CheckedPoint& next = points[k + 1];
      t = std::max(target(p.q, p.q), target(next.q, next.q + fall * (next.mu - p.mu)));
    } else {
      t = target(p.q, p.q);
    }
    out.push_back({cell, std::clamp(u(p.mu), 0.0, 1.0), t, ends});
    at_mu.push_back(p.mu);
  }
}

}  // namespace ul::tablegen
