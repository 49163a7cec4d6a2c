// Layout of CLtableNew.txt, the finer table of C_m(x, mu) read by
// ConfLevNew: m 0..5, 51 rows from mu = 1 to exp(2.5), 44 levels, every real
// read at single precision.
//
//   "(10F9.5)"     clev(1..44), five lines of 10, 10, 10, 10 and 4
//   per row i      "(F9.5,6I4)" mutab(i), npts(0..5, i); then for each m with
//                  npts(m, i) > 0 "(10F9.5)" xtab(m, 1..npts, i), ten a line
//
// ConfLevNew answers mu up to 12 and m up to 5 from it; every other call goes
// to ConfLev.
#pragma once

#include "tables/layout/conf_table.hpp"

namespace ul::tables::layout {

inline constexpr ConfTableLayout kCLtableNew{.file = "CLtableNew.txt",
                                             .header_lines = 0,
                                             .header_values = 0,
                                             .header_format = "",
                                             .levels = 44,
                                             .levels_format = "(10F9.5)",
                                             .rows = 51,
                                             .row_step = 0.05,
                                             .row_scale = 20.0,
                                             .row_tolerance = 0.005,
                                             .max_m = 5,
                                             .row_format = "(F9.5,6I4)",
                                             .values_format = "(10F9.5)",
                                             .single_precision = true,
                                             .mu_served = 12.0};
static_assert(kCLtableNew.row_scale * kCLtableNew.row_step == 1.0);

}  // namespace ul::tables::layout
