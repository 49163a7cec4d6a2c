// Reading the tabulated points of the two C_m tables in their layouts.
#include "tools/validate/table_nodes.hpp"

#include <cstdint>

#include "io/format.hpp"
#include "io/record_reader.hpp"

namespace ul::validate {

namespace detail {

// The row blocks shared by both layouts: a line with mu and npts(0..m_max),
// then the x values of every m with npts > 0, one read statement each.
void read_rows(ul::io::RecordReader& in, ConfTableNodes& t, int rows, int m_max, const ul::io::Format& row,
               const ul::io::Format& values) {
  t.mu.resize(static_cast<std::size_t>(rows));
  t.x.assign(static_cast<std::size_t>(rows), std::vector<std::vector<double>>(static_cast<std::size_t>(m_max) + 1));
  std::vector<std::int64_t> npts(static_cast<std::size_t>(m_max) + 1);
  for (std::size_t i = 0; i < t.mu.size(); ++i) {
    in.read(row, {t.mu[i], std::span<std::int64_t>(npts)});
    for (std::size_t m = 0; m < npts.size(); ++m) {
      if (npts[m] <= 0) continue;
      auto& x = t.x[i][m];
      x.resize(static_cast<std::size_t>(npts[m]));
      in.read(values, {std::span<double>(x)});
    }
  }
}

}  // namespace detail

ConfTableNodes read_cltable_nodes(const std::filesystem::path& file) {
  static const ul::io::Format hdr("(70F8.4)");
  static const ul::io::Format clev("(22F8.5)");
  static const ul::io::Format row("(F9.5,51I3)");
  static const ul::io::Format values("(22F9.5)");
  ul::io::RecordReader in(file, "CLtable.txt");
  std::vector<double> skip(70);
  in.read(hdr, {std::span<double>(skip)});
  in.read(hdr, {std::span<double>(skip)});
  ConfTableNodes t;
  t.levels.resize(22);
  in.read(clev, {std::span<double>(t.levels)});
  detail::read_rows(in, t, 41, 50, row, values);
  return t;
}

ConfTableNodes read_cltablenew_nodes(const std::filesystem::path& file) {
  static const ul::io::Format ten("(10F9.5)");
  static const ul::io::Format row("(F9.5,6I4)");
  ul::io::RecordReader in(file, "CLtableNew.txt");
  ConfTableNodes t;
  t.levels.resize(44);
  in.read(ten, {std::span<double>(t.levels)});
  detail::read_rows(in, t, 51, 5, row, ten);
  return t;
}

}  // namespace ul::validate
