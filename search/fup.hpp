// fup: CMax(mu) minus its critical value; the limit is where it crosses zero.
#pragma once

#include <cstdint>

namespace ul {

/// mu is the trial expected number of all events (known background
/// included); flag is RZERO's call flag (1 starts a new search).
double fup(const double& mu, const std::int32_t& flag);

}  // namespace ul
