// ConfLev: C_m(x, mu), the probability that every interval holding m events
// has an expected content below x, for m 0..50 and mu from 1 to mutab(41)
// (about 54.6), interpolated in the table CLtable.txt; the Poisson
// probability GAMDIS(mu, m + 1) outside it. The loader and the lookup are
// those of both C_m tables (tables/conf_table.cpp).
#include "detail/conf_table.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace ul {

double Lookups::ConfLev(std::int64_t m, double x, double mu, std::int64_t& status) const {
  return tables::detail::conf_table_value(store_->conf_lev(), m, x, mu, status);
}

bool Lookups::conf_lev_refuses(double mu) noexcept { return tables::detail::conf_table_refuses(0, mu); }

}  // namespace ul
