// Layout of CMaxflowNew.txt, the third (fine, small-mu) table of CMax
// critical values: 80 CL points on a fixed mu grid, no fmin dimension.
//
//   "(10F9.5)"    CL3grid(1..80), eight lines of ten
//   per block n   "(10F9.5)" of 81 values: mu3grid(n), CMaxtab3(1..80, n)
//                 (nine lines, the ninth holding one value)
//
// Block n stands for mu = (n + 127)/80 (block 1 is 1.6, block 833 is 12,
// block 840 is 12.0875); CL point k for 0.7975 + 0.0025 k (0.8 to 0.9975).
#pragma once

#include <cstdint>
#include <string_view>

namespace ul::tables::layout {

struct CMaxThirdLayout {
  std::string_view file = "CMaxflowNew.txt";
  std::string_view values_format = "(10F9.5)";
  std::int64_t cl_points = 80;
  std::int64_t values_per_block = 81;  // the mu field and one value per CL point
  std::int64_t max_blocks = 840;
  std::int64_t blocks_used = 834;  // the lookup reads blocks 1 to 834 (mu 1.6 to 12.0125)
  double cl_origin = 0.7975;
  double cl_step = 0.0025;
  double cl_scale = 400.0;  // 1/cl_step, the factor of the index formula
  double cl_tolerance = 0.00025;
  double mu_scale = 80.0;    // blocks per unit of mu
  double mu_offset = 127.0;  // block n stands for mu = (n + mu_offset)/mu_scale
  double mu_tolerance = 0.00125;
  double mu_served = 12.0;  // the table answers mu up to here, for every Ifmin
  // At the first CL point (0.8) and mu from 1.6125 to 2.9875 (blocks 2 to
  // 112) the critical value is the level itself: an atom of CMax straddles
  // it there, and the loader sets those values to the level.
  std::int64_t level_blocks_first = 2;
  std::int64_t level_blocks_last = 112;
  double level_value = 0.8;

  [[nodiscard]] constexpr double cl(std::int64_t k) const noexcept {
    return cl_origin + cl_step * static_cast<double>(k);
  }
  [[nodiscard]] constexpr double cl_position(double CL) const noexcept { return cl_scale * (CL - cl_origin); }
  [[nodiscard]] constexpr double mu(std::int64_t n) const noexcept {
    return (static_cast<double>(n) + mu_offset) / mu_scale;
  }
  /// mu_scale mu - mu_offset: its integer part is the block at or below mu.
  [[nodiscard]] constexpr double position(double mu_value) const noexcept { return mu_scale * mu_value - mu_offset; }
};

inline constexpr CMaxThirdLayout kCMaxflowNew{};
static_assert(kCMaxflowNew.cl_scale * kCMaxflowNew.cl_step == 1.0);
static_assert(kCMaxflowNew.mu(1) == 1.6 && kCMaxflowNew.position(kCMaxflowNew.mu_served) == 833.0);

}  // namespace ul::tables::layout
