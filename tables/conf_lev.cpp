// ConfLev: C_m(x, mu), the probability that every interval holding m events
// has an expected content below x, for m 0..50 and mu from 1 to mutab(41)
// (about 54.6), interpolated in the table CLtable.txt; the Poisson
// probability GAMDIS(mu, m + 1) outside it.
#include "tables/conf_lev.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "io/format.hpp"
#include "numerics/gamma.hpp"
#include "tables/detail/farray.hpp"
#include "tables/detail/level_interp.hpp"
#include "tables/detail/loading.hpp"
#include "tables/manifest.hpp"
#include "tables/detail/store.hpp"
#include "tables/lookups.hpp"

namespace ul {

namespace tables::detail {

namespace {
constexpr std::int64_t kLevels = 22;
constexpr std::int64_t kRows = 41;
constexpr std::int64_t kMaxM = 50;
}  // namespace

// Record cltab (only this file reads or writes it).
struct CLTab {
  FArray<double, 1, 22> clev;
  FArray<double, 1, 41> mutab;
  FArray<double, 0, 50, 1, 22, 1, 41> xtab;
  FArray<std::int64_t, 0, 50, 1, 41> npts;
  FArray<double, 1, 70> hdr1;
  FArray<double, 1, 70> hdr2;
  FArray<double, 1, 41> logmu;

  void clear() noexcept {
    clev.clear();
    mutab.clear();
    xtab.clear();
    npts.clear();
    hdr1.clear();
    hdr2.clear();
    logmu.clear();
  }
};

std::shared_ptr<const CLTab> load_conf_lev(const TableSource& source) {
  static const io::Format f_hdr("(70F8.4)");
  static const io::Format f_levels("(22F8.5)");
  static const io::Format f_row("(F9.5,51I3)");
  static const io::Format f_x("(22F9.5)");
  auto record = std::make_shared<CLTab>();
  auto& c = *record;
  auto r = open_table(source, "CLtable.txt");

  r.read(f_hdr, {c.hdr1.run(1, 70)});
  r.read(f_hdr, {c.hdr2.run(1, 70)});
  r.read(f_levels, {c.clev.run(1, kLevels)});
  for (std::int64_t k = 2; k <= kLevels; ++k) {
    if (!(c.clev(k) > c.clev(k - 1))) {
      reject(r, r.line_number(), "probability level " + std::to_string(k) + " is not above the one before it");
    }
  }

  std::array<double, kLevels> xs{};
  for (std::int64_t i = 1; i <= kRows; ++i) {
    r.read(f_row, {c.mutab(i), c.npts.run(0, kMaxM + 1, i)});
    const std::int64_t row_line = r.line_number();
    // The row index is computed from ln mu in steps of 0.1.
    const double lmu = c.mutab(i) > 0.0 ? std::log(c.mutab(i)) : -1.0e300;
    check_grid_point(r, row_line, "ln mu of row", i, lmu, static_cast<double>(i - 1) / 10.0, 0.01);
    for (std::int64_t m = 0; m <= kMaxM; ++m) {
      if (c.npts(m, i) > kLevels) {
        reject(r, row_line,
               "npts(" + std::to_string(m) + ", " + std::to_string(i) + ") = " + std::to_string(c.npts(m, i)) +
                   " is more than the " + std::to_string(kLevels) + " levels the table holds");
      }
    }
    for (std::int64_t m = 0; m <= kMaxM; ++m) {
      const std::int64_t n = c.npts(m, i);
      if (n <= 0) continue;
      r.read(f_x, {std::span<double>(xs.data(), static_cast<std::size_t>(n))});
      for (std::int64_t k = 1; k <= n; ++k) {
        const double v = xs[static_cast<std::size_t>(k - 1)];
        if (k > 1 && !(v > c.xtab(m, k - 1, i))) {
          reject(r, r.line_number(),
                 "x values of m = " + std::to_string(m) + " do not increase (level " + std::to_string(k) + ")");
        }
        c.xtab(m, k, i) = v;
      }
    }
    c.logmu(i) = std::log(c.mutab(i));
  }
  warn_about_provenance(r.name());
  return record;
}

double level(const CLTab& table, int k) noexcept { return table.clev(k); }

}  // namespace tables::detail

double ConfLev(std::int64_t m, double x, double mu, std::int64_t& status) {
  return default_lookups().ConfLev(m, x, mu, status);
}

double Lookups::ConfLev(std::int64_t m, double x, double mu, std::int64_t& status) const {
  using namespace tables::detail;
  const CLTab& c = store_->conf_lev();

  if (mu < 0.0 || m < 0) {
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
  if (!(mu >= 1.0) || mu >= c.mutab(kRows) || m > kMaxM) {
    status = 1;
    return GAMDIS(mu, static_cast<double>(m + 1));
  }

  // Table case: rows i and i + 1 around ln mu, on the grid ln mu = (i - 1)/10.
  // (The clamp only matters for a last row a hair above exp(4).)
  const double L = std::log(mu);
  const std::int64_t i = std::clamp<std::int64_t>(int_part(10.0 * L + 1.0), 1, kRows - 1);
  const std::int64_t n = std::min(c.npts(m, i), c.npts(m, i + 1));
  if (n <= 1) {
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
  std::array<double, kLevels + 2> X{};
  std::array<double, kLevels + 2> P{};
  for (std::int64_t k = 1; k <= n; ++k) {
    const auto s = static_cast<std::size_t>(k);
    X[s] = c.xtab(m, k, i) +
           (c.xtab(m, k, i + 1) - c.xtab(m, k, i)) * (L - c.logmu(i)) / (c.logmu(i + 1) - c.logmu(i));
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

}  // namespace ul
