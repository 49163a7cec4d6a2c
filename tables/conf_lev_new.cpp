// ConfLevNew: C_m(x, mu) from the finer single-precision table
// CLtableNew.txt (m 0..5, mu 1..12, rows in steps of 0.05 in ln mu); every
// call with mu above 12 or m above 5, or while the table is switched off, is
// handed to ConfLev.
#include "tables/conf_lev_new.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "io/format.hpp"
#include "numerics/gamma.hpp"
#include "tables/conf_lev.hpp"
#include "tables/detail/farray.hpp"
#include "tables/detail/level_interp.hpp"
#include "tables/detail/loading.hpp"
#include "tables/manifest.hpp"
#include "tables/detail/store.hpp"
#include "tables/lookups.hpp"

namespace ul {

namespace tables::detail {

namespace {
constexpr std::int64_t kLevels = 44;
constexpr std::int64_t kRows = 51;
constexpr std::int64_t kMaxM = 5;
}  // namespace

// Record cltabnew (only this file reads or writes it); single-precision
// values widened to double.
struct CLTabNew {
  FArray<double, 1, 44> clev;
  FArray<double, 1, 51> mutab;
  FArray<double, 0, 5, 1, 44, 1, 51> xtab;
  FArray<std::int64_t, 0, 5, 1, 51> npts;
  FArray<double, 1, 51> logmu;

  void clear() noexcept {
    clev.clear();
    mutab.clear();
    xtab.clear();
    npts.clear();
    logmu.clear();
  }
};

std::shared_ptr<const CLTabNew> load_conf_lev_new(const TableSource& source) {
  static const io::Format f_values("(10F9.5)");
  static const io::Format f_row("(F9.5,6I4)");
  auto record = std::make_shared<CLTabNew>();
  auto& c = *record;
  // x values as read, before widening.
  auto xcl4_owner = std::make_unique<FArray<float, 0, 5, 1, 44, 1, 51>>();
  auto& xcl4 = *xcl4_owner;
  auto r = open_table(source, "CLtableNew.txt");

  std::array<float, kLevels> buf{};
  r.read(f_values, {std::span<float>(buf)});
  for (std::int64_t k = 1; k <= kLevels; ++k) {
    c.clev(k) = static_cast<double>(buf[static_cast<std::size_t>(k - 1)]);
    if (k > 1 && !(c.clev(k) > c.clev(k - 1))) {
      reject(r, 1 + (k - 1) / 10, "probability level " + std::to_string(k) + " is not above the one before it");
    }
  }

  for (std::int64_t i = 1; i <= kRows; ++i) {
    float mu4 = 0.0F;
    std::array<std::int32_t, kMaxM + 1> n4{};
    r.read(f_row, {mu4, std::span<std::int32_t>(n4)});
    const std::int64_t row_line = r.line_number();
    c.mutab(i) = static_cast<double>(mu4);
    // The row index is computed from ln mu in steps of 0.05.
    const double lmu = c.mutab(i) > 0.0 ? std::log(c.mutab(i)) : -1.0e300;
    check_grid_point(r, row_line, "ln mu of row", i, lmu, static_cast<double>(i - 1) / 20.0, 0.005);
    for (std::int64_t m = 0; m <= kMaxM; ++m) {
      c.npts(m, i) = n4[static_cast<std::size_t>(m)];
      if (c.npts(m, i) > kLevels) {
        reject(r, row_line,
               "npts(" + std::to_string(m) + ", " + std::to_string(i) + ") = " + std::to_string(c.npts(m, i)) +
                   " is more than the " + std::to_string(kLevels) + " levels the table holds");
      }
    }
    for (std::int64_t m = 0; m <= kMaxM; ++m) {
      const std::int64_t n = c.npts(m, i);
      if (n <= 0) continue;
      const std::int64_t first_line = r.line_number() + 1;
      r.read(f_values, {std::span<float>(buf.data(), static_cast<std::size_t>(n))});
      for (std::int64_t k = 1; k <= n; ++k) {
        xcl4(m, k, i) = buf[static_cast<std::size_t>(k - 1)];
        c.xtab(m, k, i) = static_cast<double>(xcl4(m, k, i));
        if (k > 1 && !(c.xtab(m, k, i) > c.xtab(m, k - 1, i))) {
          reject(r, first_line + (k - 1) / 10,
                 "x values of m = " + std::to_string(m) + " do not increase (level " + std::to_string(k) + ")");
        }
      }
    }
    c.logmu(i) = std::log(c.mutab(i));
  }
  warn_about_provenance(r.name());
  return record;
}

double level(const CLTabNew& table, int k) noexcept { return table.clev(k); }

}  // namespace tables::detail

double ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status) {
  return default_lookups().ConfLevNew(m, x, mu, status);
}

double Lookups::ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status) const {
  using namespace tables::detail;
  // The table is read on the first call whatever the arguments, also when the
  // call is then handed to ConfLev; a table that failed to load is never used.
  const CLTabNew* table = switches_.usenew ? &store_->conf_lev_new() : nullptr;
  if (mu > 12.0 || m > kMaxM || table == nullptr) return ConfLev(m, x, mu, status);

  const auto& c = *table;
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
  // Below the table (also a mu that is not a number): the Poisson probability.
  if (!(mu >= 1.0) || mu >= c.mutab(kRows)) {
    status = 1;
    return GAMDIS(mu, static_cast<double>(m + 1));
  }

  // Table case: rows i and i + 1 around ln mu, on the grid ln mu = (i - 1)/20.
  const double L = std::log(mu);
  const std::int64_t i = std::clamp<std::int64_t>(int_part(20.0 * L + 1.0), 1, kRows - 1);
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

double usenewconfl(bool flag) {
  default_switches().usenew = flag;
  detail::default_store().reset_conf_lev_new();
  return 0.0;
}

}  // namespace ul
