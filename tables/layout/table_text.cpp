#include "tables/layout/table_text.hpp"

#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "tables/layout/cmaxf.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/layout/header_line.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/layout/ymintable.hpp"

namespace ul::tables::layout {

namespace {

// One call writes one record statement. A list longer than the format's line runs on by reusing
// the format: 425 values in "(10F9.5)" fill 43 lines, the last holding 5.
void put(std::string& out, const io::Format& format, const std::vector<double>& values) {
  std::vector<io::Arg> args(values.begin(), values.end());
  io::format_record(out, format, args);
}

void put_blocks(std::string& out, const std::vector<CMaxBlock>& blocks, const io::Format& mu_line,
                const io::Format& values) {
  for (const CMaxBlock& b : blocks) {
    io::format_record(out, mu_line, {b.mu});
    for (const auto& column : b.columns) put(out, values, column);
  }
}

std::string header_table_text(const HeaderTableText& table, std::string_view values_format) {
  std::string out;
  write_header_line(out, table.header);
  const io::Format values(values_format);
  for (const auto& list : table.lists) put(out, values, list);
  return out;
}

}  // namespace

std::string conf_table_text(const ConfTableLayout& layout, const ConfTableText& table) {
  std::string out;
  if (layout.header_lines > 0) {
    const io::Format header(layout.header_format);
    for (const auto& line : table.header) put(out, header, line);
  }
  put(out, io::Format(layout.levels_format), table.levels);
  const io::Format row(layout.row_format);
  const io::Format values(layout.values_format);
  std::vector<io::Arg> args;
  for (const auto& r : table.rows) {
    args.clear();
    args.emplace_back(r.mu);
    for (std::int64_t n : r.npts) args.emplace_back(n);
    io::format_record(out, row, args);
    for (const auto& x : r.x) {
      // The position in r.x is m, so an m without values keeps an empty list to hold its place but
      // must not produce a line.
      if (!x.empty()) put(out, values, x);
    }
  }
  return out;
}

std::string cmax_main_text(const CMaxMainText& table) {
  const io::Format mu_line(kCMaxf.mu_format);
  const io::Format values(kCMaxf.values_format);
  std::string out;
  io::format_record(out, io::Format(kCMaxf.counts_format), {table.ncl, table.nf});
  // Both grids belong to one record statement, so they are joined first; two calls of put would
  // start a new line between them.
  std::vector<double> grids = table.cl;
  grids.insert(grids.end(), table.fmins.begin(), table.fmins.end());
  put(out, io::Format(kCMaxf.grids_format), grids);
  put_blocks(out, table.blocks, mu_line, values);
  switch (table.end) {
    // Returns before the asymptotic values, which follow only a terminating mu line.
    case CMaxMainText::End::EndOfFile: return out;
    case CMaxMainText::End::ZeroLine: io::format_record(out, mu_line, {0.0}); break;
    case CMaxMainText::End::BlankLine: out += '\n'; break;  // a blank mu field reads as zero
  }
  put(out, values, table.asymptotic);
  return out;
}

std::string cmax_low_text(const std::vector<CMaxBlock>& blocks) {
  std::string out;
  put_blocks(out, blocks, io::Format(kCMaxfLow.mu_format), io::Format(kCMaxfLow.values_format));
  return out;
}

std::string cmax_third_text(const std::vector<double>& cl, const std::vector<CMaxBlock>& blocks) {
  const io::Format values(kCMaxflowNew.values_format);
  std::string out;
  put(out, values, cl);
  std::vector<double> block;
  for (const CMaxBlock& b : blocks) {
    // Here mu is the first value of the block's own record, not a line apart as in put_blocks: two
    // columns of 3 values give one record of 7. assign also discards the previous block.
    block.assign(1, b.mu);
    for (const auto& column : b.columns) block.insert(block.end(), column.begin(), column.end());
    put(out, values, block);
  }
  return out;
}

std::string ymintable_text(const HeaderTableText& table) { return header_table_text(table, kYmintable.values_format); }

std::string y_vs_clf_text(const HeaderTableText& table) { return header_table_text(table, kYvsCLf.values_format); }

}  // namespace ul::tables::layout
