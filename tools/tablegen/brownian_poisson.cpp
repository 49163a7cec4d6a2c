// Poisson events and their smallest window count (see brownian_poisson.hpp).
#include "tablegen/brownian_poisson.hpp"

#include <algorithm>
#include <cmath>

namespace ul::tablegen::brownian {

void poisson_events(PathBits& bits, double mu, std::vector<double>& events) {
  events.clear();
  double u = 0.0;
  for (;;) {
    u += -std::log(uniform_open(bits.next())) / mu;
    if (u > 1.0) return;
    events.push_back(u);
  }
}

std::int64_t min_window_count(std::span<const double> events, double f) noexcept {
  const std::size_t n = events.size();
  // As s grows, the count drops only when the left end passes an event and
  // grows in between, so its minimum over [0, 1 - f] is reached at s = 0 or
  // just after an event u_k < 1 - f (the window (u_k, u_k + f]).
  std::size_t hi = 0;  // first event beyond the window's right end
  while (hi < n && events[hi] <= f) ++hi;
  auto best = static_cast<std::int64_t>(hi);
  for (std::size_t k = 0; k < n && events[k] < 1.0 - f; ++k) {
    const double right = events[k] + f;
    while (hi < n && events[hi] <= right) ++hi;
    best = std::min(best, static_cast<std::int64_t>(hi - k - 1));
  }
  return best;
}

}  // namespace ul::tablegen::brownian
