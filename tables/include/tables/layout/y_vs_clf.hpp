// Layout of y_vs_CLf.txt, the table of T = y (1 - 0.3 ln f) - 1.7 ln f at
// which Cinf(y, f) equals CL, on 425 CL rows and Nfy f columns i/Nfy.
//
//   header line   "(2F9.5,3I5,I9)": yhead1, yhead2, nyhead1, Nfy, nyhead3,
//                 nyhead4; only Nfy is used (the generator writes the lowest
//                 and highest CL row, the number of rows, Nfy, the last row
//                 of the 0.001 steps and the paths behind ymintable.txt)
//   per column i  "(10F9.5)" of 425 values, rows 1..425: 43 lines
//
// Row k stands for CL = 0.799 + 0.001 k for k = 1..175 (0.8 to 0.974) and
// 0.9574 + 0.0001 k for k = 176..425 (0.975 to 0.9999), each computed in
// double precision as k times the step plus the offset.
#pragma once

#include <cstdint>
#include <string_view>

#include "tables/layout/header_line.hpp"

namespace ul::tables::layout {

struct YvsCLfLayout {
  std::string_view file = "y_vs_CLf.txt", header_format = kHeaderLineFormat, values_format = "(10F9.5)";
  std::int64_t rows = 425, min_columns = 2, max_columns = 100;
  // The two parts of the CL grid.
  std::int64_t coarse_rows = 175;  // rows 1..175 in steps of coarse_step
  double coarse_step = 0.001;
  double coarse_offset = 0.799;
  double coarse_scale = 1000.0;  // 1/coarse_step
  double fine_step = 0.0001;     // rows 176..425
  double fine_offset = 0.9574;
  double fine_scale = 10000.0;  // 1/fine_step
  double fine_from = 0.975;     // CL of row 176, where the fine steps begin
  double cl_first = 0.8;        // CL of row 1: the lowest CL accepted
  double cl_last = 0.9999;      // CL of row 425: the highest CL accepted

  /// CL of row k.
  [[nodiscard]] constexpr double cl(std::int64_t k) const noexcept {
    const auto dk = static_cast<double>(k);
    return k <= coarse_rows ? dk * coarse_step + coarse_offset : dk * fine_step + fine_offset;
  }
};

inline constexpr YvsCLfLayout kYvsCLf{};
static_assert(kYvsCLf.coarse_scale * kYvsCLf.coarse_step == 1.0 && kYvsCLf.fine_scale * kYvsCLf.fine_step == 1.0);

}  // namespace ul::tables::layout
