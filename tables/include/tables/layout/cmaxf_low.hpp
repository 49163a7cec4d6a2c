// Layout of CMaxfLow.txt, the low table of CMax critical values: the CL
// points and fmin columns of CMaxf.txt on a fixed mu grid from 1.6 to 55.3.
//
//   per block n   "(F9.3)" mu (the position of the block fixes its mu; the
//                 field only shows it), then per column j = 1..Nf "(10F9.5)"
//                 table2(1..NCL, j, n)
//
// Block n stands for mu = (n + 63)/40 up to n = 177 (1.6 to 6 by 0.025),
// (n - 57)/20 up to n = 297 (6 to 12 by 0.05) and (n - 177)/10 from there
// (12 upwards by 0.1; block 722 is mu 54.5, block 730 is mu 55.3).
//
// The blocks from blend_from to mu_served are the quantiles of the statistic
// that blends both forms of the interval probability there (statistic/cmax.hpp):
// (1 - w) ConfLevNew + w Cinf, w rising linearly from 0 to 1 across the band;
// block 722 (mu 54.5) is thus the quantile of the large-mu form.
#pragma once

#include <cstdint>
#include <string_view>

namespace ul::tables::layout {

/// One piece of the low table's mu grid: block position = scale mu + offset.
struct MuGridPiece {
  double scale;
  double offset;
};

struct CMaxLowLayout {
  std::string_view file = "CMaxfLow.txt";
  std::string_view mu_format = "(F9.3)";
  std::string_view values_format = "(10F9.5)";
  std::int64_t max_blocks = 730;
  std::int64_t blocks_used = 723;  // the lookup reads blocks 1 to 723 (mu 1.6 to 54.6)
  double mu_tolerance = 0.001;     // a block's mu field may lie this far off the grid
  double mu_served = 54.5;         // the table answers mu up to here; from here on the statistic is the large-mu form
  double blend_from = 44.0;        // from here to mu_served the statistic blends the finite- and large-mu forms
  // The three pieces of the grid, meeting with equal positions at the breaks.
  MuGridPiece coarse{40.0, -63.0};  // mu below first_break: steps of 0.025 from block 1 (mu 1.6)
  MuGridPiece middle{20.0, 57.0};   // from first_break to second_break: steps of 0.05
  MuGridPiece fine{10.0, 177.0};    // from second_break on: steps of 0.1
  double first_break = 6.0;         // block 177
  double second_break = 12.0;       // block 297
  std::int64_t first_break_block = 177;
  std::int64_t second_break_block = 297;

  /// mu of block n.
  [[nodiscard]] constexpr double mu(std::int64_t n) const noexcept {
    const MuGridPiece& p = n <= first_break_block ? coarse : n <= second_break_block ? middle : fine;
    return (static_cast<double>(n) - p.offset) / p.scale;
  }
  /// The block position of mu: its integer part is the block at or below mu.
  [[nodiscard]] constexpr double position(double mu_value) const noexcept {
    const MuGridPiece& p = mu_value < first_break ? coarse : mu_value < second_break ? middle : fine;
    return p.scale * mu_value + p.offset;
  }
};

inline constexpr CMaxLowLayout kCMaxfLow{};
static_assert(kCMaxfLow.mu(kCMaxfLow.first_break_block) == kCMaxfLow.first_break);
static_assert(kCMaxfLow.mu(kCMaxfLow.second_break_block) == kCMaxfLow.second_break);
static_assert(kCMaxfLow.position(kCMaxfLow.mu_served) == 722.0);
static_assert(kCMaxfLow.blend_from > kCMaxfLow.second_break && kCMaxfLow.blend_from < kCMaxfLow.mu_served);

}  // namespace ul::tables::layout
