#include "fixture_tables.hpp"

#include <cmath>
#include <stdexcept>

#include "tables/layout/files.hpp"
#include "tables/layout/table_text.hpp"

namespace ultest {

namespace tl = ul::tables::layout;

namespace {

// Levels tabulated for m in row i of the two C_m tables (see the header).
std::int64_t cl_npts(std::int64_t m, std::int64_t i, std::int64_t full) {
  // Neighbouring rows differ on purpose in the counts for m = 3 and 4: row 1 has 5 and 0 levels,
  // row 2 has 3 and 4. An interpolation between rows thus meets unequal and empty lists.
  switch (m) {
    case 0: return full;
    case 1: return 6;
    case 2: return 1;
    case 3: return (i % 2 == 1) ? 5 : 3;
    case 4: return (i % 2 == 0) ? 4 : 0;
    default: return 0;
  }
}

// One C_m table of the fixtures: the same x values in every row, m = max_m
// tabulating every level like m = 0.
tl::ConfTableText conf_table(const tl::ConfTableLayout& layout, double level0, double level_step, double x0,
                             double x_step) {
  tl::ConfTableText t;
  t.header.assign(static_cast<std::size_t>(layout.header_lines), {});
  for (auto& line : t.header) {
    for (std::int64_t h = 1; h <= layout.header_values; ++h) line.push_back(0.01 * static_cast<double>(h));
  }
  // For CLtable (0.5, step 0.02) the levels run from 0.52 at k = 1 to 0.94 at k = 22.
  for (std::int64_t k = 1; k <= layout.levels; ++k) t.levels.push_back(level0 + level_step * static_cast<double>(k));
  for (std::int64_t i = 1; i <= layout.rows; ++i) {
    auto& row = t.rows.emplace_back();
    row.mu = std::exp(layout.row_ln_mu(i));
    for (std::int64_t m = 0; m <= layout.max_m; ++m) {
      // max_m has to be tested before cl_npts is asked, which would return 0 for it and leave the
      // last list empty.
      const std::int64_t n = m == layout.max_m ? layout.levels : cl_npts(m, i, layout.levels);
      row.npts.push_back(n);
      // The list is added even when n is 0, so that x and npts stay parallel and both can be
      // indexed by m.
      auto& xs = row.x.emplace_back();
      for (std::int64_t k = 1; k <= n; ++k) {
        const auto dk = static_cast<double>(k);
        // For m = 1 the spacing grows with k: 2/64, 6/64, 12/64 and so on, all exact in binary. A
        // single level, as for m = 2, lands at x0 + x_step, which is 0.31 in CLtable.
        xs.push_back(m == 1 ? dk * (dk + 1.0) / 64.0 : (m == 3 || m == 4) ? 0.3 + 0.01 * dk : x0 + x_step * dk);
      }
    }
  }
  return t;
}

}  // namespace

std::string cmax_main_text(const CMaxMainShape& layout) {
  tl::CMaxMainText t;
  t.ncl = layout.ncl;
  t.nf = layout.nf;
  for (int k = 1; k <= layout.ncl; ++k) t.cl.push_back(tl::kCMaxf.cl_grid.cl(k));
  for (int j = 1; j <= layout.nf; ++j) t.fmins.push_back(tl::kCMaxf.fmin_columns[static_cast<std::size_t>(j - 1)]);
  for (std::size_t b = 0; b < layout.mus.size(); ++b) {
    const int n = static_cast<int>(b) + 1;
    auto& block = t.blocks.emplace_back();
    block.mu = layout.mus[b];
    for (int j = 1; j <= layout.nf; ++j) {
      auto& col = block.columns.emplace_back();
      for (int k = 1; k <= layout.ncl; ++k) col.push_back(1.5 + 0.1 * (j - 1) + 0.001 * k + 0.01 * n);
    }
  }
  switch (layout.end) {
    case MuListEnd::ZeroAndAsymptotic: t.end = tl::CMaxMainText::End::ZeroLine; break;
    case MuListEnd::BlankAndAsymptotic: t.end = tl::CMaxMainText::End::BlankLine; break;
    case MuListEnd::EndOfFile: t.end = tl::CMaxMainText::End::EndOfFile; break;
  }
  for (int j = 1; j <= layout.nf; ++j) {
    for (int k = 1; k <= layout.ncl; ++k) {
      t.asymptotic.push_back(1.2 + 0.1 * (j - 1) + 0.001 * k);
      t.asymptotic.push_back(3.0);
    }
  }
  return tl::cmax_main_text(t);
}

std::string cmax_low_text(int ncl, int nf, int blocks) {
  std::vector<tl::CMaxBlock> out;
  for (int n = 1; n <= blocks; ++n) {
    auto& block = out.emplace_back();
    block.mu = tl::kCMaxfLow.mu(n);
    for (int j = 1; j <= nf; ++j) {
      auto& col = block.columns.emplace_back();
      // The second column peaks at 0.5 + 0.04 + 0.073 = 0.613 for the default sizes, under the
      // lowest CL of 0.8, whereas the first stays above 1.
      for (int k = 1; k <= ncl; ++k) col.push_back((j == 1 ? 1.0 : 0.5) + 0.001 * k + 0.0001 * n);
    }
  }
  return tl::cmax_low_text(out);
}

std::string cmax_third_text(int blocks) {
  std::vector<double> grid;
  for (std::int64_t k = 1; k <= tl::kCMaxflowNew.cl_points; ++k) grid.push_back(tl::kCMaxflowNew.cl(k));
  std::vector<tl::CMaxBlock> out;
  for (int n = 1; n <= blocks; ++n) {
    auto& block = out.emplace_back();
    block.mu = tl::kCMaxflowNew.mu(n);
    auto& values = block.columns.emplace_back();
    for (std::int64_t k = 1; k <= tl::kCMaxflowNew.cl_points; ++k) values.push_back(2.0 + 0.001 * k + 0.0001 * n);
  }
  return tl::cmax_third_text(grid, out);
}

// Level and x share the index k, which makes C linear in x: k = 5 gives x = 0.35 and C = 0.6 = 2 x
// - 0.1.
std::string cltable_text() { return tl::conf_table_text(tl::kCLtable, conf_table(tl::kCLtable, 0.5, 0.02, 0.3, 0.01)); }

std::string cltable_new_text() {
  return tl::conf_table_text(tl::kCLtableNew, conf_table(tl::kCLtableNew, 0.5, 0.01, 0.2, 0.005));
}

std::string ymintable_text() {
  tl::HeaderTableText t{{{0.0, 10.0}, {0, 4, 10, 0}}, {}};
  for (int i = 1; i <= 4; ++i) {
    auto& row = t.lists.emplace_back();
    for (int j = 1; j <= 10; ++j) row.push_back(0.503 - 0.01 * j + 0.1 * i);
  }
  return tl::ymintable_text(t);
}

std::string y_vs_clf_text() {
  tl::HeaderTableText t{
      {{tl::kYvsCLf.cl_first, tl::kYvsCLf.cl_last}, {tl::kYvsCLf.rows, 4, tl::kYvsCLf.coarse_rows, 0}}, {}};
  for (int i = 1; i <= 4; ++i) {
    auto& col = t.lists.emplace_back();
    for (std::int64_t k = 1; k <= tl::kYvsCLf.rows; ++k) col.push_back(0.1 * i - 0.001 * static_cast<double>(k));
  }
  return tl::y_vs_clf_text(t);
}

// `dir` must exist already: write_file does not create directories and throws when it cannot open
// the file.
void write_all_tables(const std::filesystem::path& dir) {
  write_file(dir / tl::kCMaxf.file, cmax_main_text());
  write_file(dir / tl::kCMaxfLow.file, cmax_low_text());
  write_file(dir / tl::kCMaxflowNew.file, cmax_third_text());
  write_file(dir / tl::kCLtable.file, cltable_text());
  write_file(dir / tl::kCLtableNew.file, cltable_new_text());
  write_file(dir / tl::kYmintable.file, ymintable_text());
  write_file(dir / tl::kYvsCLf.file, y_vs_clf_text());
}

// The newline of the replaced line is kept, so an empty replacement leaves a blank line and does
// not remove one. After a final newline, one further empty line still counts as existing; anything
// beyond that throws.
std::string replace_line(const std::string& text, std::int64_t line, const std::string& replacement) {
  std::size_t start = 0;
  for (std::int64_t l = 1; l < line; ++l) {
    start = text.find('\n', start);
    if (start == std::string::npos) throw std::out_of_range("no such line");
    ++start;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string::npos) end = text.size();
  return text.substr(0, start) + replacement + text.substr(end);
}

// The newline of the last kept line stays in the result. A `keep` of 0 gives an empty text, and a
// `keep` beyond the end gives the whole text back.
std::string keep_lines(const std::string& text, std::int64_t keep) {
  std::size_t pos = 0;
  for (std::int64_t l = 0; l < keep; ++l) {
    pos = text.find('\n', pos);
    if (pos == std::string::npos) return text;
    ++pos;
  }
  return text.substr(0, pos);
}

// Counts newlines, so an unterminated last line is left out: "a\nb" counts as 1.
std::int64_t count_lines(const std::string& text) {
  std::int64_t n = 0;
  for (char c : text) n += (c == '\n');
  return n;
}

}  // namespace ultest
