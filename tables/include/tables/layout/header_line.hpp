// The one-line header "(2F9.5,3I5,I9)" that ymintable.txt and y_vs_CLf.txt
// begin with: two reals read at single precision (columns 1-9 and 10-18),
// three 5-column integers (19-23, 24-28, 29-33) and one 9-column integer
// (34-42), read as 32-bit integers. Each file gives the fields their own
// meaning (ymintable.hpp, y_vs_clf.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/record_reader.hpp"

namespace ul::tables::layout {

inline constexpr std::string_view kHeaderLineFormat = "(2F9.5,3I5,I9)";

/// The header line as read: the reals at single precision, the integers as
/// 32-bit integers.
struct HeaderLine {
  std::array<float, 2> reals{};
  std::array<std::int32_t, 4> integers{};
};

/// The values a header line is written from.
struct HeaderFields {
  std::array<double, 2> reals{};
  std::array<std::int64_t, 4> integers{};
};

/// Reads the header line (the first read statement of the file).
HeaderLine read_header_line(io::RecordReader& reader);

/// Appends the header line.
void write_header_line(std::string& out, const HeaderFields& fields);

}  // namespace ul::tables::layout
