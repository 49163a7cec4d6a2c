// The text of each table file in its layout, from the values it holds: the
// one writer behind the table generator and the test fixtures. The values are
// written as given (rounding to the fields of the format included); what they
// mean and whether the loaders accept them is the caller's business, so that
// fixtures may also write files the loaders must reject.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tables/layout/conf_table.hpp"
#include "tables/layout/header_line.hpp"

namespace ul::tables::layout {

/// CLtable.txt or CLtableNew.txt.
struct ConfTableText {
  std::vector<std::vector<double>> header;  // one list per header line of the layout
  std::vector<double> levels;
  struct Row {
    double mu = 0.0;
    std::vector<std::int64_t> npts;      // m = 0..max_m
    std::vector<std::vector<double>> x;  // [m]; an m with no values has no line
  };
  std::vector<Row> rows;
};
std::string conf_table_text(const ConfTableLayout& layout, const ConfTableText& table);

/// One mu block of a CMax table: its mu and a list of values per fmin column.
struct CMaxBlock {
  double mu = 0.0;
  std::vector<std::vector<double>> columns;
};

/// CMaxf.txt.
struct CMaxMainText {
  enum class End { ZeroLine, BlankLine, EndOfFile };  // how the mu list ends
  std::int64_t ncl = 0;
  std::int64_t nf = 0;
  std::vector<double> cl;     // CLgrid
  std::vector<double> fmins;  // fmingrid
  std::vector<CMaxBlock> blocks;
  End end = End::ZeroLine;
  std::vector<double> asymptotic;  // for each column, each CL point: a, b (written unless end is EndOfFile)
};
std::string cmax_main_text(const CMaxMainText& table);

/// CMaxfLow.txt.
std::string cmax_low_text(const std::vector<CMaxBlock>& blocks);

/// CMaxflowNew.txt: the CL grid, then per block its mu and one value per CL point.
std::string cmax_third_text(const std::vector<double>& cl, const std::vector<CMaxBlock>& blocks);

/// ymintable.txt or y_vs_CLf.txt: the header line, then lists of values
/// (the rows of ymintable.txt, the columns of y_vs_CLf.txt), each one read
/// statement.
struct HeaderTableText {
  HeaderFields header;
  std::vector<std::vector<double>> lists;
};
std::string ymintable_text(const HeaderTableText& table);
std::string y_vs_clf_text(const HeaderTableText& table);

}  // namespace ul::tables::layout
