// Layout of CLtable.txt, the table of C_m(x, mu) read by ConfLev: m 0..50,
// 41 rows from mu = 1 to exp(4), 22 levels, every value read at double
// precision.
//
//   "(70F8.4)"     hdr1(1..70)            "(70F8.4)"   hdr2(1..70)
//   "(22F8.5)"     clev(1..22)
//   per row i      "(F9.5,51I3)" mutab(i), npts(0..50, i); then for each m
//                  with npts(m, i) > 0 one line "(22F9.5)" of xtab(m, 1..npts, i)
#pragma once

#include <limits>

#include "tables/layout/conf_table.hpp"

namespace ul::tables::layout {

inline constexpr ConfTableLayout kCLtable{.file = "CLtable.txt",
                                          .header_lines = 2,
                                          .header_values = 70,
                                          .header_format = "(70F8.4)",
                                          .levels = 22,
                                          .levels_format = "(22F8.5)",
                                          .rows = 41,
                                          .row_step = 0.1,
                                          .row_scale = 10.0,
                                          .row_tolerance = 0.01,
                                          .max_m = 50,
                                          .row_format = "(F9.5,51I3)",
                                          .values_format = "(22F9.5)",
                                          .single_precision = false,
                                          .mu_served = std::numeric_limits<double>::infinity()};  // up to its last row
static_assert(kCLtable.row_scale * kCLtable.row_step == 1.0);

}  // namespace ul::tables::layout
