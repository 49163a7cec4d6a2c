// The one-line header "(2F9.5,3I5,I9)" that ymintable.txt and y_vs_CLf.txt
// begin with: two reals read at single precision (columns 1-9 and 10-18),
// three 5-column integers (19-23, 24-28, 29-33) and one 9-column integer
// (34-42), read as 32-bit integers. Each file gives the fields their own
// meaning (ymintable.hpp, y_vs_clf.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/record_reader.hpp"

namespace ul::tables::layout {

inline constexpr std::string_view kHeaderLineFormat = "(2F9.5,3I5,I9)";

struct HeaderLine {
  float real1 = 0.0F;
  float real2 = 0.0F;
  std::int32_t int1 = 0;
  std::int32_t int2 = 0;
  std::int32_t int3 = 0;
  std::int32_t int4 = 0;
};

/// Reads the header line (the first read statement of the file).
HeaderLine read_header_line(io::RecordReader& reader);

/// Appends the header line with the given values.
void write_header_line(std::string& out, double real1, double real2, std::int64_t int1, std::int64_t int2,
                       std::int64_t int3, std::int64_t int4);

}  // namespace ul::tables::layout
