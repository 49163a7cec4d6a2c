// The loader and the lookup of the two C_m tables, CLtable.txt and
// CLtableNew.txt, written once over their layouts.
#include "detail/conf_table.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <span>
#include <string>
#include <type_traits>

#include "detail/level_interp.hpp"
#include "detail/loading.hpp"
#include "io/format.hpp"
#include "numerics/gamma.hpp"
#include "tables/manifest.hpp"
#include "tables/store.hpp"

namespace ul::tables::detail {

namespace {

// Reads the file in the record's layout. Reals are read at the layout's
// precision and widened; the checks reject what the lookup cannot work with:
// levels or x values that do not increase, a row off the ln mu grid, more
// levels for one m than the table holds.
template <class Record>
std::shared_ptr<Record> load(const TableSource& source) {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  using Real = std::conditional_t<L.single_precision, float, double>;
  using Count = std::conditional_t<L.single_precision, std::int32_t, std::int64_t>;
  static const io::Format f_levels(L.levels_format);
  static const io::Format f_row(L.row_format);
  static const io::Format f_values(L.values_format);
  auto record = std::make_shared<Record>();
  auto& c = *record;
  auto r = open_table(source, L.file);
  TableDigest digest(r);

  if constexpr (L.header_lines > 0) {
    static const io::Format f_header(L.header_format);
    for (std::int64_t h = 1; h <= L.header_lines; ++h) r.read(f_header, {c.hdr.run(1, L.header_values, h)});
  }

  // The line of value k (1-based) of a read statement that began on `first`.
  const auto line_of = [](const io::Format& f, std::int64_t first, std::int64_t k) {
    return first + (k - 1) / static_cast<std::int64_t>(f.values_per_pass());
  };

  std::array<Real, L.levels> buf{};
  std::int64_t first_line = r.line_number() + 1;
  r.read(f_levels, {std::span<Real>(buf)});
  for (std::int64_t k = 1; k <= L.levels; ++k) {
    c.clev(k) = static_cast<double>(buf[static_cast<std::size_t>(k - 1)]);
    // The levels are probabilities, increasing.
    if (!(c.clev(k) > 0.0 && c.clev(k) < 1.0)) {
      reject(r, line_of(f_levels, first_line, k),
             "probability level " + std::to_string(k) + " is " + number_text(c.clev(k)) + ", not between 0 and 1");
    }
    if (k > 1 && !(c.clev(k) > c.clev(k - 1))) {
      reject(r, line_of(f_levels, first_line, k),
             "probability level " + std::to_string(k) + " is not above the one before it");
    }
  }

  for (std::int64_t i = 1; i <= L.rows; ++i) {
    Real mu = 0;
    std::array<Count, L.max_m + 1> counts{};
    r.read(f_row, {mu, std::span<Count>(counts)});
    const std::int64_t row_line = r.line_number();
    c.mutab(i) = static_cast<double>(mu);
    // The lookup computes the row from ln mu alone.
    const double lmu = c.mutab(i) > 0.0 ? std::log(c.mutab(i)) : -1.0e300;
    check_grid_point(r, row_line, "ln mu of row", i, lmu, L.row_ln_mu(i), L.row_tolerance);
    for (std::int64_t m = 0; m <= L.max_m; ++m) {
      c.npts(m, i) = counts[static_cast<std::size_t>(m)];
      if (c.npts(m, i) > L.levels) {
        reject(r, row_line,
               "npts(" + std::to_string(m) + ", " + std::to_string(i) + ") = " + std::to_string(c.npts(m, i)) +
                   " is more than the " + std::to_string(L.levels) + " levels the table holds");
      }
    }
    for (std::int64_t m = 0; m <= L.max_m; ++m) {
      const std::int64_t n = c.npts(m, i);
      if (n <= 0) continue;
      first_line = r.line_number() + 1;
      r.read(f_values, {std::span<Real>(buf.data(), static_cast<std::size_t>(n))});
      for (std::int64_t k = 1; k <= n; ++k) {
        c.xtab(m, k, i) = static_cast<double>(buf[static_cast<std::size_t>(k - 1)]);
        if (k > 1 && !(c.xtab(m, k, i) > c.xtab(m, k - 1, i))) {
          reject(r, line_of(f_values, first_line, k),
                 "x values of m = " + std::to_string(m) + " do not increase (level " + std::to_string(k) + ")");
        }
        // An expected content, above 0 and at most the row's mu.
        if (!(c.xtab(m, k, i) > 0.0 && c.xtab(m, k, i) <= c.mutab(i))) {
          reject(r, line_of(f_values, first_line, k),
                 "x value " + number_text(c.xtab(m, k, i)) + " of m = " + std::to_string(m) + " (level " +
                     std::to_string(k) + ") is not in (0, mu] for the row's mu " + number_text(c.mutab(i)));
        }
      }
    }
    c.logmu(i) = std::log(c.mutab(i));
  }
  expect_end(r, "row " + std::to_string(L.rows));
  digest.check_provenance();
  return record;
}

template <class Record>
double value(const Record& c, std::int64_t m, double x, double mu, std::int64_t& status) {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  if (conf_table_refuses(m, mu)) {
    status = 2;
    return -1.0;
  }
  if (x > 1.00001 * mu) {
    status = 0;
    return 1.0;
  }
  if (x <= 0.0) {
    status = 0;
    return 0.0;
  }
  // Outside the table (also a mu that is not a number): the Poisson probability.
  if (!(mu >= 1.0) || mu >= c.mutab(L.rows) || m > L.max_m) {
    status = 1;
    return GAMDIS(mu, static_cast<double>(m + 1));
  }

  // Table case: rows i and i + 1 around ln mu on the row grid. (The clamp
  // only matters for a last row a hair above its grid point.)
  const double lnmu = std::log(mu);
  const std::int64_t i = std::clamp<std::int64_t>(int_part(L.row_position(lnmu)), 1, L.rows - 1);
  const std::int64_t n = std::min(c.npts(m, i), c.npts(m, i + 1));
  if (n < 2) {
    status = 1;
    return c.clev(2);
  }
  const double g = GAMDIS(mu, static_cast<double>(m + 1));
  if (x > 0.99999 * mu) {
    status = 0;
    return g;
  }

  // The n levels both rows tabulate, interpolated linearly in ln mu, and the
  // atom at x = mu.
  // Points 1..n + 1 are set below; nothing else is read.
  std::array<double, L.levels + 2> X;
  std::array<double, L.levels + 2> P;
  for (std::int64_t k = 1; k <= n; ++k) {
    const auto s = static_cast<std::size_t>(k);
    X[s] =
        c.xtab(m, k, i) + (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) * (lnmu - c.logmu(i)) / (c.logmu(i + 1) - c.logmu(i));
    P[s] = c.clev(k);
  }
  X[static_cast<std::size_t>(n + 1)] = mu;
  P[static_cast<std::size_t>(n + 1)] = g;

  double v = interpolate_levels(X.data(), P.data(), n, x);
  if (v < 0.0) v = 0.0;
  if (v > g) v = g;
  status = 0;
  return v;
}

// The falls of C_m(fm mu, mu) along mu. Inside one row pair (i, i + 1) the
// lookup's abscissae are X_k(mu) = xtab(m, k, i) + s_k (ln mu - ln mu_i), and
// its choice of interpolation (which levels, which triple) changes only where
// x = fm mu crosses one of X_2..X_n or one of the midpoints
// (X_{l-2} + X_{l+1})/2, l = 3..n, that decide between two triples (X_{n+1}
// being mu). Each such curve is a + s (ln mu - ln mu_i) + c mu, so
// g(mu) = fm mu - curve(mu) has g'' = s / mu^2 of one sign: at most two roots
// in a row, one on each side of its extremum mu = s / (fm - c). The roots are
// bracketed by bisection; a change of interpolation that lowers the value is
// a fall. Crossing X_1 (line below it, quadratic above) is continuous.
template <class Record>
std::size_t down_jumps(const Record& c, std::int64_t m, double fm, double a, double b, std::span<ConfDownJump> out,
                       std::size_t count) {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  if (count > out.size()) return count;
  // Off the table, or at fractions where the value is an exact edge value
  // (x beyond 0.99999 mu): smooth in mu.
  if (m < 0 || m > L.max_m || !(fm > 0.0) || !(fm <= 0.99999)) return count;
  const double lo = std::max(a, 1.0);
  const double hi = std::min(b, c.mutab(L.rows));
  if (!(hi > lo)) return count;
  const std::size_t first = count;
  const auto at = [&c, m](double mu, double x) {
    std::int64_t status = 0;
    return value(c, m, x, mu, status);
  };
  std::int64_t i = std::clamp<std::int64_t>(int_part(L.row_position(std::log(lo))), 1, L.rows - 1);
  for (double p = lo; p < hi; ++i) {
    const double row_end = i >= L.rows - 1 ? hi : std::exp(L.row_ln_mu(i + 1));
    const double q = std::min(hi, row_end);
    const std::int64_t n = std::min(c.npts(m, i), c.npts(m, i + 1));
    if (n >= 3 && q > p) {
      const double l0 = c.logmu(i);
      const double dl = c.logmu(i + 1) - c.logmu(i);
      const auto X0 = [&](std::int64_t k) { return c.xtab(m, k, i); };
      const auto S = [&](std::int64_t k) { return (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) / dl; };
      // Curves a + s (ln mu - l0) + cm mu.
      const double ln_p = std::log(p);
      const double ln_q = std::log(q);
      const auto curve_root = [&](double ca, double cs, double cm) {
        const auto g_ln = [&](double mu, double ln_mu) { return (fm - cm) * mu - ca - cs * (ln_mu - l0); };
        const auto g = [&](double mu) { return g_ln(mu, std::log(mu)); };
        double ends[3] = {p, q, q};
        double g_ends[3] = {g_ln(p, ln_p), g_ln(q, ln_q), 0.0};
        int pieces = 1;
        if (fm != cm) {
          const double mid = cs / (fm - cm);
          if (mid > p && mid < q) {
            ends[1] = mid;
            ends[2] = q;
            g_ends[2] = g_ends[1];
            g_ends[1] = g(mid);
            pieces = 2;
          }
        }
        for (int k = 0; k < pieces && count <= out.size(); ++k) {
          double u = ends[k];
          double v = ends[k + 1];
          const double gu = g_ends[k];
          const double gv = g_ends[k + 1];
          if ((gu < 0.0) == (gv < 0.0)) continue;
          const bool u_negative = gu < 0.0;
          for (int it = 0; it < 200 && v - u > 1e-13 * v; ++it) {
            const double w = 0.5 * (u + v);
            if ((g(w) < 0.0) == u_negative) {
              u = w;
            } else {
              v = w;
            }
          }
          ConfDownJump j;
          j.below = std::max(p, u * (1.0 - 1e-12));
          j.above = std::min(q, v * (1.0 + 1e-12));
          j.before = at(j.below, fm * j.below);
          j.after = at(j.above, fm * j.above);
          if (!(j.after < j.before - 1e-9)) continue;
          if (count == out.size()) {
            count = out.size() + 1;
            return;
          }
          out[count++] = j;
        }
      };
      for (std::int64_t k = 2; k <= n && count <= out.size(); ++k) curve_root(X0(k), S(k), 0.0);
      for (std::int64_t l = 3; l <= n && count <= out.size(); ++l) {
        if (l < n) {
          curve_root(0.5 * (X0(l - 2) + X0(l + 1)), 0.5 * (S(l - 2) + S(l + 1)), 0.0);
        } else {
          curve_root(0.5 * X0(l - 2), 0.5 * S(l - 2), 0.5);
        }
      }
      if (count > out.size()) return count;
    }
    if (q >= hi) break;
    p = q;
  }
  std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.begin() + static_cast<std::ptrdiff_t>(count),
            [](const ConfDownJump& x, const ConfDownJump& y) { return x.below < y.below; });
  return count;
}

// Bounds of C_m(fm mu, mu) along a stretch [a, b] of mu, as the lookup gives
// it, for a fixed fraction fm. Inside one row pair (i, i + 1) the lookup's
// abscissae are X_k(tau) = A_k + S_k tau (tau = ln mu - ln mu_i, S_k the
// slope of xtab along ln mu), x = fm mu, and its value is the quadratic
// through three of the points (X_k, clev(k)) chosen around x (or, below X_1,
// the line through the first two), cut to [0, GAMDIS(mu, m + 1)]. Where the
// same three points serve the whole stretch, the value v is a smooth
// function of tau, and since the interpolating quadratic does not change
// when x and its abscissae are all scaled by one factor (and x = fm mu is
// scaled by exactly that when mu is),
//   dv/dtau = sum_j (dv/dX_j) (S_j - X_j) = sum_j l_j(x) Q'(X_j) (X_j - S_j),
// where l_j are the Lagrange basis polynomials of the three abscissae and
// Q' the derivative of the quadratic at them (dv/dX_j = -l_j(x) Q'(X_j) for
// an interpolating polynomial). That is the value at x of the quadratic
// through the points (X_j, w_j), w_j = Q'(X_j) (X_j - S_j): at least the
// smallest w_j less lambda times the spread of the w_j, lambda bounding the
// one basis polynomial that is negative between the abscissae where x lies
// (at most G01^2 / (4 G02 G12) or G12^2 / (4 G01 G02) in the gaps G of the
// abscissae). Every quantity is a line in tau or a ratio of two (monotone),
// so its range over the stretch is that of its ends, and interval
// arithmetic on them bounds dv/dtau over the whole stretch: v(mu) lies
// within v(a) + [min(0, W_lo), max(0, W_hi)] (ln b - ln a). The choice of the
// three points is the same over the stretch when the lookup's comparisons
// (x against X_{l-1} and X_l, and against the midpoint of the two triples'
// outer points) keep their signs: each is c mu - A - S tau, with at most one
// extremum in mu, so its signs at a, at b and at that extremum (when inside)
// settle it, each required to hold by far more than the rounding of the
// lookup's own arithmetic (kPathDecided). The rounding of the lookup's value
// (a few units in the last place, amplified by at most x / G01 with the
// gaps of at least kPathGap) lies far below kPathMargin. The cut at GAMDIS
// is bounded with the value at a lowered by 1e-4 relative (GAMDIS rises with
// mu, to within its series' accuracy; tests/numerics/gamma_test.cpp).
// Anything else (two rows, a change of the choice, the triple that holds the
// point at x = mu, narrow gaps, the edge forms) gives no bounds.
constexpr double kPathMargin = 1e-9;
constexpr double kPathDecided = 1e-9;
constexpr double kPathGap = 1e-3;

struct Range {
  double lo;
  double hi;
};
Range range_of(double u, double v) { return u <= v ? Range{u, v} : Range{v, u}; }
Range operator+(Range p, Range q) { return {p.lo + q.lo, p.hi + q.hi}; }
Range operator-(Range p, Range q) { return {p.lo - q.hi, p.hi - q.lo}; }
Range operator*(Range p, Range q) {
  const double a = p.lo * q.lo;
  const double b = p.lo * q.hi;
  const double c = p.hi * q.lo;
  const double d = p.hi * q.hi;
  return {std::min(std::min(a, b), std::min(c, d)), std::max(std::max(a, b), std::max(c, d))};
}
// k / q for k > 0 and q > 0.
Range over(double k, Range q) { return {k / q.hi, k / q.lo}; }

// The piece of the lookup's path that begins at a: its row pair, the
// abscissae at a, the choice of interpolation there and the sign
// conditions that keep it.
template <class Record>
struct PathPiece {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  enum class Kind { none, constant, edge, atom, linear, triple };
  Kind kind = Kind::none;
  std::int64_t i = 0;      // the row pair (i, i + 1)
  std::int64_t n = 0;      // the levels both rows tabulate
  std::int64_t j0 = 0;     // the first of the three points (triple)
  int negative_basis = 0;  // 0: l_0 (x between the second and third points), 2: l_2
  double l0 = 0.0;
  double dl = 0.0;
  double b = 0.0;       // the end of the stretch
  double resume = NAN;  // above the change that ended it before the b asked for
  double la = NAN;      // ln of the start and of b (set with a kind other than none, constant or edge)
  double lb = NAN;
  struct Curve {
    double c_mu, a0, s0;
    int sign;
  };
  std::array<Curve, 3> curves{};
  std::size_t ncurves = 0;
  // X[k] as the lookup forms it, for the k whose bit is set in `known`; P
  // the levels of the points interpolated through (filled by the caller).
  std::array<double, L.levels + 2> X;
  std::array<double, L.levels + 2> P;
  std::uint64_t known = 0;  // bit k: X[k] formed
  static_assert(L.levels + 1 < 64);
  /// X[k] for the points of the triple from j0 (and the line's), formed.
  void form(const Record& c, std::int64_t m, std::int64_t first, std::int64_t last, double ln_mu) {
    for (std::int64_t k = first; k <= std::min(last, n); ++k) {
      if (known >> k & 1U) continue;
      X[static_cast<std::size_t>(k)] = c.xtab(m, k, i) + (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) *
                                                             (ln_mu - c.logmu(i)) / (c.logmu(i + 1) - c.logmu(i));
      known |= 1ULL << k;
    }
  }
};

// Whether one condition holds on [a, t]: at a, at t and at its one extremum
// inside (c_mu mu - a0 - s0 tau has h' = c_mu - s0/mu); the least value there
// in `least`.
template <class Curve>
bool holds_on(const Curve& cv, double l0, double a, double h_a, double t, double* least = nullptr, double ln_t = NAN) {
  const auto h = [&](double mu) { return cv.c_mu * mu - cv.a0 - cv.s0 * (std::log(mu) - l0); };
  const auto decided = [&](double v) { return cv.sign > 0 ? v > kPathDecided : v < -kPathDecided; };
  const double ht = std::isnan(ln_t) ? h(t) : cv.c_mu * t - cv.a0 - cv.s0 * (ln_t - l0);
  if (!decided(h_a) || !decided(ht)) return false;
  double lo = std::min(h_a, ht);
  if (cv.c_mu != 0.0) {
    const double at = cv.s0 / cv.c_mu;
    if (at > a && at < t) {
      const double hm = h(at);
      if (!decided(hm)) return false;
      lo = std::min(lo, hm);
    }
  }
  if (least != nullptr) *least = lo;
  return true;
}

// The piece from a towards b. With `shrink`, b is lowered (by bisection) to
// a little before the first change of the row or of the choice; without,
// kind is none unless the piece holds up to b itself.
// The row pair of a for a stretch [a, b] held within it (found once for
// many intervals): i = 0 where a lies at a row boundary or b in another row.
struct PathRow {
  std::int64_t i = 0;
};
template <class Record>
PathRow path_row(const Record& c, double a, double b, double la, double lb) {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  PathRow row;
  if (!(a >= 1.0) || !(b >= a) || !(b < c.mutab(L.rows) * (1.0 - 1e-9))) return row;
  const double pa = L.row_position(la);
  const std::int64_t i = std::clamp<std::int64_t>(int_part(pa - 1e-9), 1, L.rows - 1);
  if (std::clamp<std::int64_t>(int_part(pa + 1e-9), 1, L.rows - 1) != i) return row;
  if (i < L.rows - 1 && !(b < std::exp(L.row_ln_mu(i + 1)) * (1.0 - 1e-9))) return row;
  if (std::clamp<std::int64_t>(int_part(L.row_position(lb) + 1e-9), 1, L.rows - 1) != i) return row;
  row.i = i;
  return row;
}

template <class Record>
PathPiece<Record> path_piece(const Record& c, std::int64_t m, double fm, double a, double b, bool shrink,
                             double la = NAN, double lb = NAN, const PathRow* row = nullptr) {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  PathPiece<Record> pc;
  if (m < 0 || !(fm > 0.0) || !(a >= 1.0) || !(b >= a)) return pc;
  // Outside the table: GAMDIS(mu, m + 1) at every mu.
  if (m > L.max_m) {
    pc.kind = PathPiece<Record>::Kind::edge;
    pc.b = b;
    return pc;
  }
  // At fractions where x lies above 0.99999 mu the value is the exact edge
  // value GAMDIS(mu, m + 1) (where the rows tabulate two levels or more).
  // fm is kept clear of that comparison by far more than the rounding of
  // fm mu.
  const bool edge_fraction = fm > 0.99999 * (1.0 + 1e-12);
  if (!edge_fraction && !(fm < 0.99999 * (1.0 - 1e-12))) return pc;
  if (!(a < c.mutab(L.rows))) return pc;
  if (std::isnan(la)) la = std::log(a);
  std::int64_t i = 0;
  if (row != nullptr) {
    if (row->i == 0) return pc;
    i = row->i;
  } else {
    // The row pair of a, with a clear of its boundaries; the stretch ends
    // before the next row (the row of ln mu rises with mu) and before the
    // table's end.
    const double pa = L.row_position(la);
    i = std::clamp<std::int64_t>(int_part(pa - 1e-9), 1, L.rows - 1);
    if (std::clamp<std::int64_t>(int_part(pa + 1e-9), 1, L.rows - 1) != i) return pc;
    double end = b;
    if (i < L.rows - 1) end = std::min(end, std::exp(L.row_ln_mu(i + 1)) * (1.0 - 1e-9));
    end = std::min(end, c.mutab(L.rows) * (1.0 - 1e-9));
    if (!shrink && end < b) return pc;
    if (end < b) pc.resume = end * (1.0 + 2e-8);
    if (end < b || std::isnan(lb)) {
      b = end;
      lb = std::log(b);
    }
    if (!(b >= a) || std::clamp<std::int64_t>(int_part(L.row_position(lb) + 1e-9), 1, L.rows - 1) != i) return pc;
  }
  pc.i = i;
  pc.b = b;
  pc.n = std::min(c.npts(m, i), c.npts(m, i + 1));
  const std::int64_t n = pc.n;
  if (n < 2) {
    pc.kind = PathPiece<Record>::Kind::constant;  // status 1: level 2 everywhere
    return pc;
  }
  if (edge_fraction) {
    pc.kind = PathPiece<Record>::Kind::edge;
    return pc;
  }
  pc.l0 = c.logmu(i);
  pc.dl = c.logmu(i + 1) - c.logmu(i);
  const auto A = [&](std::int64_t k) { return c.xtab(m, k, i); };
  const auto S = [&](std::int64_t k) { return (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) / pc.dl; };
  // The abscissae at a as the lookup forms them (only those its choice
  // reads: the abscissae increase with k, so the smallest l with X_l >= x
  // is found by bisection), and its choice there.
  const double xa = fm * a;
  pc.X[static_cast<std::size_t>(n + 1)] = a;
  pc.known |= 1ULL << (n + 1);
  const auto Xa = [&](std::int64_t k) {
    const auto s = static_cast<std::size_t>(k);
    if (k <= n && !(pc.known >> k & 1U)) {
      pc.X[s] =
          c.xtab(m, k, i) + (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) * (la - c.logmu(i)) / (c.logmu(i + 1) - c.logmu(i));
      pc.known |= 1ULL << k;
    }
    return pc.X[s];
  };
  const auto node_curve = [&](std::int64_t k, int sign) { pc.curves[pc.ncurves++] = {fm, A(k), S(k), sign}; };
  using Kind = typename PathPiece<Record>::Kind;
  Kind kind = Kind::triple;
  if (xa < Xa(1)) {
    kind = Kind::linear;
    node_curve(1, -1);
  } else if (xa <= Xa(2)) {
    pc.j0 = 1;
    node_curve(1, +1);
    node_curve(2, -1);
    pc.negative_basis = 2;
    if (n < 3) kind = Kind::atom;
  } else if (xa >= Xa(n)) {
    kind = Kind::atom;  // the triple with the point at x = mu
    node_curve(n, +1);
  } else {
    // X_2 < x < X_n: the smallest l in 3..n with X_l >= x.
    std::int64_t lo = 2;
    std::int64_t l = n;
    while (l - lo > 1) {
      const std::int64_t mid = (lo + l) / 2;
      if (Xa(mid) >= xa) {
        l = mid;
      } else {
        lo = mid;
      }
    }
    node_curve(l - 1, +1);
    node_curve(l, -1);
    const bool upper = xa - Xa(l - 2) > Xa(l + 1) - xa;
    pc.j0 = upper ? l - 1 : l - 2;
    pc.negative_basis = upper ? 2 : 0;
    // x against the midpoint of X_{l-2} and X_{l+1} (mu itself when l = n).
    if (l + 1 <= n) {
      pc.curves[pc.ncurves++] = {fm, 0.5 * (A(l - 2) + A(l + 1)), 0.5 * (S(l - 2) + S(l + 1)), upper ? +1 : -1};
    } else {
      pc.curves[pc.ncurves++] = {fm - 0.5, 0.5 * A(l - 2), 0.5 * S(l - 2), upper ? +1 : -1};
    }
    if (pc.j0 + 2 > n) kind = Kind::atom;
  }
  for (std::size_t q = 0; q < pc.ncurves; ++q) {
    const auto& cv = pc.curves[q];
    const double h_a = cv.c_mu * a - cv.a0 - cv.s0 * (la - pc.l0);
    if (holds_on(cv, pc.l0, a, h_a, pc.b, nullptr, lb)) continue;
    if (!shrink || !holds_on(cv, pc.l0, a, h_a, a)) return pc;
    // The largest t (to within 1/4096 of the stretch) for which the
    // condition holds on [a, t]: holding on [a, t] it holds on every shorter
    // stretch.
    // (holds_on at mid, with the condition at the extremum formed once.)
    const double extremum = cv.c_mu != 0.0 ? cv.s0 / cv.c_mu : NAN;
    const auto decided = [&cv](double v) { return cv.sign > 0 ? v > kPathDecided : v < -kPathDecided; };
    int extremum_decided = -1;  // not formed yet
    const auto holds_to = [&](double t) {
      if (!decided(cv.c_mu * t - cv.a0 - cv.s0 * (std::log(t) - pc.l0))) return false;
      if (!(extremum > a && extremum < t)) return true;
      if (extremum_decided < 0) {
        extremum_decided = decided(cv.c_mu * extremum - cv.a0 - cv.s0 * (std::log(extremum) - pc.l0)) ? 1 : 0;
      }
      return extremum_decided == 1;
    };
    double lo = a;
    double hi = pc.b;
    for (int it = 0; it < 12; ++it) {
      const double mid = 0.5 * (lo + hi);
      if (holds_to(mid)) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    pc.b = lo;
    pc.resume = hi * (1.0 + 1e-8);
    lb = std::log(lo);
  }
  if (shrink && !(pc.b > a * (1.0 + 1e-7))) return pc;
  pc.kind = kind;
  pc.la = la;
  pc.lb = lb;
  return pc;
}

// The Poisson probability of m events at mean mu, the slope of
// GAMDIS(mu, m + 1) in mu (lowered by far more than its rounding).
double poisson_point(std::int64_t m, double mu) {
  static const std::array<double, kGamdisCheckedUpTo + 1> log_factorial = [] {
    std::array<double, kGamdisCheckedUpTo + 1> t{};
    for (std::size_t k = 0; k < t.size(); ++k) t[k] = std::lgamma(static_cast<double>(k) + 1.0);
    return t;
  }();
  const double k = static_cast<double>(m);
  const double lf = m <= kGamdisCheckedUpTo ? log_factorial[static_cast<std::size_t>(m)] : std::lgamma(k + 1.0);
  return std::exp(k * std::log(mu) - mu - lf) * (1.0 - 1e-9);
}

template <class Record>
ProbabilityBounds path_bounds(const Record& c, std::int64_t m, double fm, double a, double b,
                              double cut_below = -HUGE_VAL) {
  using Piece = PathPiece<Record>;
  using Kind = typename Piece::Kind;
  Piece pc = path_piece(c, m, fm, a, b, true);
  ProbabilityBounds r;
  if (pc.kind == Kind::constant) {
    r.floor = r.ceiling = r.at_start = c.clev(2);
    r.rise = 0.0;
    r.reach = pc.b;
    r.resume = pc.resume;
    return r;
  }
  if (pc.kind == Kind::none) return r;
  b = pc.b;
  const bool atom = pc.kind == Kind::atom;
  if ((pc.kind == Kind::edge || atom) && m > kGamdisCheckedUpTo) return r;
  // GAMDIS at a, within kGamdisAccuracy of the exact g(a); the exact g rises
  // with mu at the Poisson probability of m, which is unimodal in mu (its
  // mode at m), so least at an end of the stretch and largest at the mode.
  // |g^(a) - g(a)| <= err_a, and for mu >= a (g rising, so 1 - g(mu) <=
  // 1 - g(a)) |g^(mu) - g(mu)| <= err_a + e (1 - g^(a) + err_a) + floor =: gap:
  //   g^(mu) >= g^(a) - gap + pmin (mu - a),
  // pmin the least Poisson probability of m on the stretch. Formed only
  // where needed: the edge form and the point at x = mu take it, the cut
  // where the value may reach it.
  double g = NAN;
  double err_a = NAN;
  double g_gap = NAN;
  double g_floor = cut_below;
  const auto form_gamdis = [&] {
    g = GAMDIS(a, static_cast<double>(m + 1));
    err_a = kGamdisAccuracy * std::min(g, 1.0 - g) * (1.0 + 4.0 * kGamdisAccuracy) + kGamdisFloor;
    g_gap = gamdis_fall_bound(g);
    g_floor = g - g_gap;
    r.cut_floor = g_floor;
  };
  const auto g_rise = [&] { return std::min(poisson_point(m, a), poisson_point(m, b)); };
  if (pc.kind == Kind::edge || atom) form_gamdis();
  if (pc.kind == Kind::edge) {
    r.at_start = g;
    r.floor = g_floor;
    r.rise = g_rise();
    r.rise_margin = g_gap;
    r.reach = b;
    r.resume = pc.resume;
    return r;
  }
  const std::int64_t i = pc.i;
  const double l0 = pc.l0;
  const double dl = pc.dl;
  const std::int64_t n = pc.n;
  const auto A = [&](std::int64_t k) { return c.xtab(m, k, i); };
  const auto S = [&](std::int64_t k) { return (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) / dl; };
  const double la = pc.la;
  const double lb = pc.lb;
  const double tau_a = la - l0;
  const double tau_b = lb - l0;
  // The raw value at a by the lookup's own interpolation (the point at
  // x = mu carries GAMDIS at a).
  const std::int64_t first = pc.kind == Kind::linear ? 1 : atom ? n - 1 : pc.j0;
  pc.form(c, m, first, first + 2, la);
  for (std::int64_t k = first; k <= std::min(first + 2, n); ++k) pc.P[static_cast<std::size_t>(k)] = c.clev(k);
  if (atom) pc.P[static_cast<std::size_t>(n + 1)] = g;
  const double va = pc.kind == Kind::linear ? levels_line(pc.X.data(), pc.P.data(), fm * a)
                                            : levels_quadratic(pc.X.data(), pc.P.data(), first, fm * a);
  const auto line = [&](double a0, double s0) { return range_of(a0 + s0 * tau_a, a0 + s0 * tau_b); };
  // The range of mu - X_k over the stretch (one extremum, at mu = S_k).
  const auto to_mu = [&](std::int64_t k) {
    const auto q = [&](double mu, double tau) { return mu - A(k) - S(k) * tau; };
    Range rg = range_of(q(a, tau_a), q(b, tau_b));
    const double at = S(k);
    if (at > a && at < b) {
      const double v = q(at, std::log(at) - l0);
      rg = {std::min(rg.lo, v), std::max(rg.hi, v)};
    }
    return rg;
  };
  double w_lo = 0.0;
  double w_hi = 0.0;
  double deviation = 0.0;  // how far GAMDIS's error at the point x = mu moves the value
  if (pc.kind == Kind::linear) {
    // The least value of x - X_1 on the stretch (below the first point).
    double below_first = 0.0;
    const double h_a = fm * a - A(1) - S(1) * tau_a;
    if (!holds_on(pc.curves[0], l0, a, h_a, b, &below_first)) return r;
    const Range g12 = line(A(2) - A(1), S(2) - S(1));
    if (!(g12.lo >= kPathGap)) return r;
    const Range d12 = over(c.clev(2) - c.clev(1), g12);
    const Range w1 = d12 * line(A(1) - S(1), S(1));
    const Range w2 = d12 * line(A(2) - S(2), S(2));
    // x = X_1 + l_2 G12 below the first point: l_2 in [-lambda, 0] and
    // l_1 = 1 - l_2.
    const double lambda = -below_first / g12.lo;
    w_lo = w1.lo - lambda * std::max(0.0, w2.hi - w1.lo);
    w_hi = w1.hi + lambda * std::max(0.0, w1.hi - w2.lo);
  } else {
    const std::int64_t j0 = atom ? n - 1 : pc.j0;
    const std::int64_t j1 = j0 + 1;
    const std::int64_t j2 = j0 + 2;
    const Range g01 = line(A(j1) - A(j0), S(j1) - S(j0));
    Range g12{};
    Range g02{};
    Range rho{};
    if (atom) {
      // The third point is (mu, g(mu)): its gaps are not lines in tau.
      g12 = to_mu(j1);
      g02 = to_mu(j0);
      rho = {g01.lo / g02.hi, g01.hi / g02.lo};
    } else {
      g12 = line(A(j2) - A(j1), S(j2) - S(j1));
      g02 = line(A(j2) - A(j0), S(j2) - S(j0));
      // rho = G01 / G02, a ratio of two lines (monotone in tau).
      const auto rho_at = [&](double tau) {
        return (A(j1) - A(j0) + (S(j1) - S(j0)) * tau) / (A(j2) - A(j0) + (S(j2) - S(j0)) * tau);
      };
      rho = range_of(rho_at(tau_a), rho_at(tau_b));
    }
    if (!(g01.lo >= kPathGap) || !(g12.lo >= kPathGap) || !(g02.lo >= kPathGap)) return r;
    if (!(rho.lo > 0.0) || !(rho.hi < 1.0)) return r;
    const Range one{1.0, 1.0};
    const Range d01 = over(c.clev(j1) - c.clev(j0), g01);
    Range d12{};
    Range w2{};
    if (atom) {
      // The exact g over the stretch, from GAMDIS at a.
      const double top = std::clamp(static_cast<double>(m), a, b);
      const double g_lo = g - err_a;
      const double g_hi = g + err_a + poisson_point(m, top) / (1.0 - 1e-9) * 1.000001 * (b - a);
      if (!(g_lo > c.clev(n))) return r;
      d12 = {(g_lo - c.clev(n)) / g12.hi, (g_hi - c.clev(n)) / g12.lo};
      // The point's level rises at mu p_m(mu) per unit of tau (unimodal, its
      // mode at m + 1).
      const double top1 = std::clamp(static_cast<double>(m + 1), a, b);
      const double ea = a * poisson_point(m, a);
      const double eb = b * poisson_point(m, b);
      w2 = {std::min(ea, eb), std::max(std::max(ea, eb), top1 * poisson_point(m, top1) / (1.0 - 1e-9) * 1.000001)};
    } else {
      d12 = over(c.clev(j2) - c.clev(j1), g12);
    }
    // Q' at the first two abscissae (and the third) in the divided
    // differences d01, d12.
    const Range q0 = d01 * (one + rho) - d12 * rho;
    const Range q1 = d01 * (one - rho) + d12 * rho;
    const Range w0 = q0 * line(A(j0) - S(j0), S(j0));
    const Range w1 = q1 * line(A(j1) - S(j1), S(j1));
    if (!atom) {
      const Range q2 = d12 * (Range{2.0, 2.0} - rho) - d01 * (one - rho);
      w2 = q2 * line(A(j2) - S(j2), S(j2));
    }
    const double lambda = pc.negative_basis == 2 ? rho.hi * rho.hi / (4.0 * (1.0 - rho.hi))
                                                 : (1.0 - rho.lo) * (1.0 - rho.lo) / (4.0 * rho.lo);
    // W = l_0 w_0 + l_1 w_1 + l_2 w_2 with the weights summing to 1, the
    // negative one (l_neg in [-lambda, 0]) at a known point: W is at least
    // the least of the other two less lambda times how far w_neg lies above
    // it, and at most the largest plus lambda times how far below.
    const Range& wn = pc.negative_basis == 2 ? w2 : w0;
    const Range& wp = pc.negative_basis == 2 ? w0 : w2;
    const double lo = std::min(w1.lo, wp.lo);
    const double hi = std::max(w1.hi, wp.hi);
    w_lo = lo - lambda * std::max(0.0, wn.hi - lo);
    w_hi = hi + lambda * std::max(0.0, hi - wn.lo);
    // The value interpolates GAMDIS, not g, at the point x = mu: at a and at
    // mu it lies within |l_2| times GAMDIS's error (|l_2| <= max(1, lambda))
    // of the exact quadratic.
    if (atom) deviation = std::max(1.0, lambda) * (err_a + g_gap);
  }
  if (!std::isfinite(va) || !std::isfinite(w_lo) || !std::isfinite(w_hi)) return r;
  const double dtau = lb - la;
  const double v_floor = va + std::min(0.0, w_lo) * dtau - deviation - kPathMargin;
  const double v_ceiling = va + std::max(0.0, w_hi) * dtau + deviation + kPathMargin;
  // The cut: p = min(max(v, 0), GAMDIS(mu, m + 1)); where the value stays
  // below a known floor of GAMDIS it never acts (nor at a).
  if (!(v_ceiling < cut_below) && std::isnan(g)) form_gamdis();
  double at = va < 0.0 ? 0.0 : va;
  if (!std::isnan(g) && at > g) at = g;
  r.at_start = at;
  r.reach = b;
  r.resume = pc.resume;
  r.floor = std::min(std::max(v_floor, 0.0), g_floor);
  r.ceiling = std::max(v_ceiling, 0.0);
  // The line from the value at a: v(mu) >= v(a) + W_lo (ln mu - ln a), and
  // ln mu - ln a lies between (mu - a)/mu and (mu - a)/a; the cut at 0 only
  // raises the value, and GAMDIS, where it cuts, rises on its own line (as
  // for the edge form). Both lines start at or above the value at a.
  if (va >= 0.0) {
    r.rise = w_lo >= 0.0 ? w_lo / b : w_lo / a;
    r.rise_margin = deviation + kPathMargin;
    if (!(v_ceiling < g_floor)) {
      r.rise = std::min(r.rise, g_rise());
      r.rise_margin = std::max(r.rise_margin, g_gap);
    }
  }
  return r;
}

// Whether the lookup keeps one row pair and one choice of interpolation
// (or one edge form) for every mu in [a, b]: then no fall of its value
// lies there.
template <class Record>
bool path_smooth(const Record& c, std::int64_t m, double fm, double a, double b, double la = NAN, double lb = NAN,
                 const PathRow* row = nullptr) {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  using Kind = typename PathPiece<Record>::Kind;
  // Where down_jumps looks for no falls at all (also rows tabulating fewer
  // than three levels).
  if (m < 0 || m > L.max_m || !(fm > 0.0) || !(fm <= 0.99999)) return true;
  if (!(std::min(b, c.mutab(L.rows)) > std::max(a, 1.0))) return true;
  if (row != nullptr && row->i > 0 && std::min(c.npts(m, row->i), c.npts(m, row->i + 1)) < 3) return true;
  return path_piece(c, m, fm, a, b, false, la, lb, row).kind != Kind::none;
}

// path_smooth for f[m], m from m_lo to m_hi as fup's loop reads them (m
// skipped where f[m] <= fmin, none after the first f[m] >= 1): 0 where one
// is not smooth, 2 where all are and the loop ends there, 1 where all are.
template <class Record>
int paths_smooth(const Record& c, const double* f, std::int64_t m_lo, std::int64_t m_hi, double fmin, double a,
                 double b, double la, double lb) {
  const PathRow row = path_row(c, a, b, la, lb);
  for (std::int64_t m = m_lo; m <= m_hi; ++m) {
    const double fm = f[m];
    if (!(fm > fmin)) continue;
    if (!path_smooth(c, m, fm, a, b, la, lb, &row)) return 0;
    if (fm >= 1.0) return 2;
  }
  return 1;
}

// At x = mu the lookup answers GAMDIS(mu, m + 1) (outside the table, or its
// edge value for x above 0.99999 mu), except in the table where the row pair
// of mu tabulates fewer than two levels for m. The row index is
// nondecreasing in mu, so the pairs of [a, b] are those from the row of a to
// the row of b.
template <class Record>
bool edge_is_poisson(const Record& c, std::int64_t m, double a, double b) noexcept {
  static constexpr const layout::ConfTableLayout& L = Record::kLayout;
  if (m < 0 || !(a > 0.0) || !(b >= a)) return false;
  if (m > L.max_m) return true;
  const auto row = [](double mu) {
    return std::clamp<std::int64_t>(int_part(L.row_position(std::log(mu))), 1, L.rows - 1);
  };
  for (std::int64_t i = row(a), last = row(b); i <= last; ++i) {
    if (std::min(c.npts(m, i), c.npts(m, i + 1)) < 2) return false;
  }
  return true;
}

}  // namespace

bool conf_table_edge_is_poisson(const CLTab& table, std::int64_t m, double a, double b) noexcept {
  return edge_is_poisson(table, m, a, b);
}
bool conf_table_edge_is_poisson(const CLTabNew& table, std::int64_t m, double a, double b) noexcept {
  return edge_is_poisson(table, m, a, b);
}

std::shared_ptr<const CLTab> load_conf_lev(const TableSource& source) { return load<CLTab>(source); }
std::shared_ptr<const CLTabNew> load_conf_lev_new(const TableSource& source) { return load<CLTabNew>(source); }

double level(const CLTab& table, int k) noexcept { return table.clev(k); }
double level(const CLTabNew& table, int k) noexcept { return table.clev(k); }

double conf_table_value(const CLTab& table, std::int64_t m, double x, double mu, std::int64_t& status) {
  return value(table, m, x, mu, status);
}
double conf_table_value(const CLTabNew& table, std::int64_t m, double x, double mu, std::int64_t& status) {
  return value(table, m, x, mu, status);
}

std::size_t conf_table_down_jumps(const CLTab& table, std::int64_t m, double fm, double a, double b,
                                  std::span<ConfDownJump> out, std::size_t count) {
  return down_jumps(table, m, fm, a, b, out, count);
}

ProbabilityBounds conf_table_path_bounds(const CLTab& table, std::int64_t m, double fm, double a, double b,
                                         double cut_below) {
  return path_bounds(table, m, fm, a, b, cut_below);
}
ProbabilityBounds conf_table_path_bounds(const CLTabNew& table, std::int64_t m, double fm, double a, double b,
                                         double cut_below) {
  return path_bounds(table, m, fm, a, b, cut_below);
}

int conf_table_paths_smooth(const CLTab& table, const double* f, std::int64_t m_lo, std::int64_t m_hi, double fmin,
                            double a, double b, double la, double lb) {
  return paths_smooth(table, f, m_lo, m_hi, fmin, a, b, la, lb);
}
int conf_table_paths_smooth(const CLTabNew& table, const double* f, std::int64_t m_lo, std::int64_t m_hi, double fmin,
                            double a, double b, double la, double lb) {
  return paths_smooth(table, f, m_lo, m_hi, fmin, a, b, la, lb);
}

bool conf_table_path_smooth(const CLTab& table, std::int64_t m, double fm, double a, double b, double la, double lb) {
  return path_smooth(table, m, fm, a, b, la, lb);
}
bool conf_table_path_smooth(const CLTabNew& table, std::int64_t m, double fm, double a, double b, double la,
                            double lb) {
  return path_smooth(table, m, fm, a, b, la, lb);
}
std::size_t conf_table_down_jumps(const CLTabNew& table, std::int64_t m, double fm, double a, double b,
                                  std::span<ConfDownJump> out, std::size_t count) {
  return down_jumps(table, m, fm, a, b, out, count);
}

}  // namespace ul::tables::detail
