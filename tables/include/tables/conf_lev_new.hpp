// ConfLevNew: C_m(x, mu) from the finer table CLtableNew.txt (m 0..5,
// mu 1..12); every other case is handed to ConfLev.
#pragma once

#include <cstdint>

namespace ul {

double ConfLevNew(std::int64_t m, double x, double mu, std::int64_t& status);

/// Switches the finer table on or off; the next call loads again. Returns 0.
double usenewconfl(bool flag);

}  // namespace ul
