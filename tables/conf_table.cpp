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
    X[s] = c.xtab(m, k, i) +
           (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) * (lnmu - c.logmu(i)) / (c.logmu(i + 1) - c.logmu(i));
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
std::size_t down_jumps(const Record& c, std::int64_t m, double fm, double a, double b,
                       std::span<ConfDownJump> out, std::size_t count) {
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
std::size_t conf_table_down_jumps(const CLTabNew& table, std::int64_t m, double fm, double a, double b,
                                  std::span<ConfDownJump> out, std::size_t count) {
  return down_jumps(table, m, fm, a, b, out, count);
}

}  // namespace ul::tables::detail
