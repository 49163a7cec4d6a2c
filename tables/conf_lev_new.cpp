// ConfLevNew: C_m(x, mu) from the finer single-precision table
// CLtableNew.txt (m 0..5, mu 1..12, rows in steps of 0.05 in ln mu); every
// call with mu above 12 or m above 5, or while the table is switched off, is
// handed to ConfLev. The loader and the lookup are those of both C_m tables
// (tables/conf_table.cpp).
#include <algorithm>
#include <cmath>

#include "detail/conf_table.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace ul {

double Lookups::ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status) const {
  using namespace tables::detail;
  constexpr const auto& L = tables::layout::kCLtableNew;
  // The table is read on the first call whatever the arguments, also when the
  // call is then handed to ConfLev; a table that failed to load is never used.
  const CLTabNew* table = switches_.usenew ? &store_->conf_lev_new() : nullptr;
  if (mu > L.mu_served || m > L.max_m || table == nullptr) return ConfLev(m, x, mu, status);
  return conf_table_value(*table, m, x, mu, status);
}

std::size_t Lookups::conf_down_jumps(std::int64_t m, double fm, double a, double b, std::span<ConfDownJump> out,
                                     std::size_t count) const {
  using namespace tables::detail;
  constexpr const auto& L = tables::layout::kCLtableNew;
  // ConfLevNew serves m <= max_m and mu up to mu_served from its own table
  // (when it is on), everything else from ConfLev's.
  if (switches_.usenew && m <= L.max_m && a < L.mu_served) {
    count = conf_table_down_jumps(store_->conf_lev_new(), m, fm, a, std::min(b, L.mu_served), out, count);
    if (b <= L.mu_served) return count;
    a = L.mu_served;
  }
  return conf_table_down_jumps(store_->conf_lev(), m, fm, a, b, out, count);
}

ProbabilityBounds Lookups::conf_path_bounds(std::int64_t m, double fm, double a, double b, double cut_below) const {
  using namespace tables::detail;
  constexpr const auto& L = tables::layout::kCLtableNew;
  // ConfLevNew's hand-over (its own table for m <= max_m and mu up to
  // mu_served when it is on): a stretch across it ends there, and the next
  // one is asked for from just above it, where ConfLev answers.
  if (switches_.usenew && m <= L.max_m && !(a > L.mu_served)) {
    if (!(b > L.mu_served)) return conf_table_path_bounds(store_->conf_lev_new(), m, fm, a, b, cut_below);
    ProbabilityBounds r = conf_table_path_bounds(store_->conf_lev_new(), m, fm, a, L.mu_served, cut_below);
    if (r.reach >= a && std::isnan(r.resume)) r.resume = L.mu_served * (1.0 + 2e-8);
    return r;
  }
  return conf_table_path_bounds(store_->conf_lev(), m, fm, a, b, cut_below);
}

bool Lookups::conf_path_smooth(std::int64_t m, double fm, double a, double b) const {
  using namespace tables::detail;
  constexpr const auto& L = tables::layout::kCLtableNew;
  if (switches_.usenew && m <= L.max_m && !(a > L.mu_served)) {
    if (b > L.mu_served) return false;
    return conf_table_path_smooth(store_->conf_lev_new(), m, fm, a, b);
  }
  return conf_table_path_smooth(store_->conf_lev(), m, fm, a, b);
}

bool Lookups::conf_paths_smooth(const double* f, std::int64_t N, double fmin, double a, double b) const {
  using namespace tables::detail;
  constexpr const auto& L = tables::layout::kCLtableNew;
  if (!(a > 0.0) || !(b >= a)) return false;
  const double la = std::log(a);
  const double lb = std::log(b);
  // ConfLevNew's own table for m up to its max_m where it serves a, the
  // other for the rest.
  std::int64_t m = 0;
  if (switches_.usenew && !(a > L.mu_served)) {
    if (b > L.mu_served) return false;
    const std::int64_t hi = std::min(N, L.max_m);
    const int r = conf_table_paths_smooth(store_->conf_lev_new(), f, 0, hi, fmin, a, b, la, lb);
    if (r != 1) return r == 2;
    m = hi + 1;
  }
  return m > N || conf_table_paths_smooth(store_->conf_lev(), f, m, N, fmin, a, b, la, lb) != 0;
}

bool Lookups::conf_edge_is_poisson(std::int64_t m, double a, double b) const {
  using namespace tables::detail;
  constexpr const auto& L = tables::layout::kCLtableNew;
  // The same hand-over as ConfLevNew: its own table for m <= max_m and mu
  // up to mu_served, ConfLev's for the rest.
  if (switches_.usenew && m <= L.max_m && a <= L.mu_served) {
    if (!conf_table_edge_is_poisson(store_->conf_lev_new(), m, a, std::min(b, L.mu_served))) return false;
    if (b <= L.mu_served) return true;
    a = L.mu_served;
  }
  return conf_table_edge_is_poisson(store_->conf_lev(), m, a, b);
}

}  // namespace ul
