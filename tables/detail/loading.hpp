// Helpers shared by the table loaders: opening a table file through the
// search path or in one directory, and rejecting a file whose contents the
// lookups cannot work with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/record_reader.hpp"
#include "tables/store.hpp"

namespace ul::tables::detail {

/// Opens the table file `file_name`, found in the source's directory or by
/// locate_table(); messages name it by its full path.
io::RecordReader open_table(const TableSource& source, std::string_view file_name);

/// Throws ul::FatalError "<file>, line <line>: <what>".
[[noreturn]] void reject(const io::RecordReader& reader, std::int64_t line, std::string_view what);

/// Rejects the file unless `value` lies within `tolerance` of `expected`,
/// the grid point that the lookup's index formula assumes.
void check_grid_point(const io::RecordReader& reader, std::int64_t line, std::string_view what,
                      std::int64_t index, double value, double expected, double tolerance);

/// Rejects the file unless lo <= count <= hi.
void check_count(const io::RecordReader& reader, std::int64_t line, std::string_view what,
                 std::int64_t count, std::int64_t lo, std::int64_t hi);

/// Number formatting for the loaders' messages (shortest exact form).
std::string number_text(double v);

}  // namespace ul::tables::detail
