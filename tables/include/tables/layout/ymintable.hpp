// Layout of ymintable.txt, the table of Cinf(y, f) on the coordinate
// t = y (1 - 0.3 ln f) - 1.7 ln f and the rows f = i/nf.
//
//   header line   "(2F9.5,3I5,I9)": tmin, tmax, an integer the loader ignores
//                 (the generator writes its steps of W on [0, 1]), nf, nt, an
//                 integer the loader ignores (the number of simulated paths)
//   per row i     "(10F9.6)" ctab(1..nt, i), ten a line
//
// Point j of a row stands at t = tmin + j (tmax - tmin)/nt, j = 1..nt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tables/layout/header_line.hpp"

namespace ul::tables::layout {

struct CinfLayout {
  std::string_view file = "ymintable.txt", header_format = kHeaderLineFormat, values_format = "(10F9.6)";
  // The index clamps need two rows and two points.
  std::int64_t min_rows = 2, max_rows = 100, min_points = 2, max_points = 2000;
};

inline constexpr CinfLayout kYmintable{};

/// Where the header line of ymintable.txt holds each field: reals[kCinfTmin],
/// reals[kCinfTmax]; integers[kCinfSteps], [kCinfRows] (nf), [kCinfPoints]
/// (nt), [kCinfPaths].
inline constexpr std::size_t kCinfTmin = 0, kCinfTmax = 1;
inline constexpr std::size_t kCinfSteps = 0, kCinfRows = 1, kCinfPoints = 2, kCinfPaths = 3;

}  // namespace ul::tables::layout
