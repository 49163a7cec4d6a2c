// Finite-mu counterpart of the Brownian limit behind Cinf, for checks: a
// Poisson process of rate mu on [0, 1] and the smallest number of its events
// in a window of width f. As mu grows, P(min count > f mu + y sqrt(f mu))
// tends to Cinf(y, f), with corrections in powers of 1/sqrt(mu).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "tablegen/brownian_normal.hpp"

namespace ul::tablegen::brownian {

/// The events of a Poisson process of rate mu on [0, 1], in increasing order,
/// from exponential spacings.
void poisson_events(PathBits& bits, double mu, std::vector<double>& events);

/// min over 0 <= s <= 1 - f of the number of events in [s, s + f], for events
/// in increasing order in [0, 1] and 0 < f <= 1.
[[nodiscard]] std::int64_t min_window_count(std::span<const double> events, double f) noexcept;

}  // namespace ul::tablegen::brownian
