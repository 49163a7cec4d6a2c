// Linear and bilinear interpolation between table values, the one form every
// lookup uses. The order of operations is fixed -- (1 - t) a + t b, nested
// for two weights with the outer weight last -- so that each lookup gives
// the same bits wherever it interpolates. Weights outside 0..1 extrapolate
// linearly with the same formula.
#pragma once

namespace ul::tables::detail {

/// (1 - t) a + t b.
[[nodiscard]] inline double blend(double t, double a, double b) noexcept { return (1.0 - t) * a + t * b; }

/// (1 - t) [(1 - u) a00 + u a01] + t [(1 - u) a10 + u a11]: t the weight
/// along the first index (a0x to a1x), u along the second (ax0 to ax1).
[[nodiscard]] inline double bilinear(double t, double u, double a00, double a01, double a10, double a11) noexcept {
  return blend(t, blend(u, a00, a01), blend(u, a10, a11));
}

}  // namespace ul::tables::detail
