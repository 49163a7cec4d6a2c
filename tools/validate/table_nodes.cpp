// Reading the tabulated points of the two C_m tables in their layouts.
#include "validate/table_nodes.hpp"

#include <cstdint>
#include <string>

#include "io/format.hpp"
#include "io/record_reader.hpp"

namespace ul::validate {

ConfTableNodes read_table_nodes(const std::filesystem::path& file, const ul::tables::layout::ConfTableLayout& layout) {
  ul::io::RecordReader in(file, std::string(layout.file));
  if (layout.header_lines > 0) {
    const ul::io::Format header(layout.header_format);
    std::vector<double> skip(static_cast<std::size_t>(layout.header_values));
    for (std::int64_t l = 0; l < layout.header_lines; ++l) in.read(header, {std::span<double>(skip)});
  }
  ConfTableNodes t;
  t.levels.resize(static_cast<std::size_t>(layout.levels));
  in.read(ul::io::Format(layout.levels_format), {std::span<double>(t.levels)});

  // Per row: a line with mu and npts(0..max_m), then the x values of every m
  // with npts > 0, one read statement each.
  const ul::io::Format row(layout.row_format);
  const ul::io::Format values(layout.values_format);
  const auto ms = static_cast<std::size_t>(layout.max_m) + 1;
  t.mu.resize(static_cast<std::size_t>(layout.rows));
  t.x.assign(t.mu.size(), std::vector<std::vector<double>>(ms));
  std::vector<std::int64_t> npts(ms);
  for (std::size_t i = 0; i < t.mu.size(); ++i) {
    in.read(row, {t.mu[i], std::span<std::int64_t>(npts)});
    for (std::size_t m = 0; m < ms; ++m) {
      if (npts[m] <= 0) continue;
      auto& x = t.x[i][m];
      x.resize(static_cast<std::size_t>(npts[m]));
      in.read(values, {std::span<double>(x)});
    }
  }
  return t;
}

}  // namespace ul::validate
