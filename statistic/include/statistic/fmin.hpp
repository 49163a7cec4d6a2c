// The minimum interval fractions fmin(1..7): intervals whose fraction is not
// above fmin(Ifmin) do not enter the statistic.
#pragma once

#include <array>

namespace ul {

/// The minimum interval fractions selected by Ifmin 1..7 (single-precision
/// values of 0, 0.01, 0.02, 0.05, 0.1, 0.2 and 0.5, held in double).
inline constexpr std::array<double, 8> kFmin = {
    0.0, 0.0, 0.009999999776482582, 0.019999999552965164, 0.05000000074505806, 0.10000000149011612, 0.20000000298023224,
    0.5};

}  // namespace ul
