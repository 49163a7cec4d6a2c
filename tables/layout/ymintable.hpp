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

#include <cstdint>
#include <string_view>

#include "tables/layout/header_line.hpp"

namespace ul::tables::layout {

struct CinfLayout {
  std::string_view file = "ymintable.txt";
  std::string_view header_format = kHeaderLineFormat;
  std::string_view values_format = "(10F9.6)";
  std::int64_t min_rows = 2;  // the index clamps need two rows and two points
  std::int64_t max_rows = 100;
  std::int64_t min_points = 2;
  std::int64_t max_points = 2000;
};

inline constexpr CinfLayout kYmintable{};

/// The header fields of ymintable.txt by meaning.
struct CinfHeader {
  double tmin = 0.0;
  double tmax = 0.0;
  std::int64_t steps = 0;  // ignored by the loader
  std::int64_t nf = 0;
  std::int64_t nt = 0;
  std::int64_t paths = 0;  // ignored by the loader
};

/// The fields of a header line read from ymintable.txt (reals widened).
[[nodiscard]] inline CinfHeader cinf_header(const HeaderLine& h) noexcept {
  return {static_cast<double>(h.real1), static_cast<double>(h.real2), h.int1, h.int2, h.int3, h.int4};
}

}  // namespace ul::tables::layout
