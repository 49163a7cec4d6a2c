// RANLUX: the lagged subtract-with-borrow generator (lags 24 and 10, base
// 2^24) with luxury levels, delivering single-precision numbers in (0, 1).
// Five entry points share one saved state for the whole run: one generator
// per process, documented as such, each call made under a process-wide lock.
#pragma once

#include <cstdint>
#include <span>

namespace ul {

/// Delivers the next `count` numbers into values[0..count-1]. A count of 0
/// or below delivers nothing.
void RANLUX(float* values, std::int32_t count);
/// Initializes from a luxury level (or p) and a seed, then skips k + m*10^9 steps.
void RLUXGO(std::int32_t level, std::int32_t seed, std::int32_t k, std::int32_t m);
/// Restores the state from its 25-integer external form.
void RLUXIN(std::span<const std::int32_t, 25> state);
/// Saves the state in its 25-integer external form.
void RLUXUT(std::span<std::int32_t, 25> state);
/// Reports the luxury level, the seed and the step counts.
void RLUXAT(std::int32_t& level, std::int32_t& seed, std::int32_t& k, std::int32_t& m);

}  // namespace ul
