// ConfLev: C_m(x, mu), the probability that every interval holding m events
// has an expected content below x, from CLtable.txt (m 0..50, mu 1..54.6),
// with the Poisson probability GAMDIS(mu, m + 1) outside the table.
#pragma once

#include <cstdint>

namespace ul {

double ConfLev(std::int64_t m, double x, double mu, std::int64_t& status);

}  // namespace ul
