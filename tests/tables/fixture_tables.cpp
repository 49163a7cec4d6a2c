/*
 * Builds the table files used by the tests as fixed-width text, with entries given by simple
 * formulas in their row and column numbers, so that expected results can be worked out by hand.
 * Small formatting helpers turn numbers into fields and lines, each generator joins these into one
 * table, and write_all_tables puts the default set into a directory. Further helpers replace, cut
 * or count lines of such a text, and TempDir supplies a directory that is deleted with its object.
 */
#include "fixture_tables.hpp"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ultest {

// mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer; templ then
// holds the real name.
TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "ul_tables_XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

// The error_code overload reports failure without throwing; an exception leaving a destructor
// would end the program.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Binary mode keeps each line end a single '\n'. A failed open leaves the stream in a failed
// state, so the one check after writing catches that too.
void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// A file that cannot be opened yields an empty string, not an exception.
std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// The width in the conversion is a minimum: "%9.5f" turns 0.52 into two blanks and 0.52000, but a
// longer number would push later columns to the right.
std::string one(const char* conversion, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, conversion, v);
  return buf;
}

std::string one_int(const char* conversion, int v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, conversion, v);
  return buf;
}

// Block n to mu, in steps of 1/40, 1/20 and 1/10. The pieces join without a gap: n = 177 gives 6
// and 178 gives 6.05, n = 297 gives 12 and 298 gives 12.1.
double low_mu(int n) {
  if (n <= 177) return (n + 63) / 40.0;
  if (n <= 297) return (n - 57) / 20.0;
  return (n - 177) / 10.0;
}

}  // namespace

std::string fields(const char* conversion, const std::vector<double>& values, int per_line) {
  std::string out;
  int on_line = 0;
  for (double v : values) {
    out += one(conversion, v);
    if (++on_line == per_line) {
      out += '\n';
      on_line = 0;
    }
  }
  // Ends a partly filled last line; a full one already has its '\n', so no blank line follows. An
  // empty list still gives one line.
  if (on_line != 0 || values.empty()) out += '\n';
  return out;
}

std::string cmax_main_text(const CMaxMainSpec& layout) {
  std::string out = one_int("%4d", layout.ncl) + one_int("%4d", layout.nf) + "\n";
  for (int k = 1; k <= layout.ncl; ++k) out += one("%6.3f", 0.795 + 0.005 * k);
  for (int j = 1; j <= layout.nf; ++j) out += one("%6.3f", 0.01 * (j - 1));
  out += '\n';
  for (std::size_t b = 0; b < layout.mus.size(); ++b) {
    const int n = static_cast<int>(b) + 1;
    out += one("%9.3f", layout.mus[b]) + "\n";
    for (int j = 1; j <= layout.nf; ++j) {
      std::vector<double> col;
      // Each index moves the value by its own step, so a mixed-up index changes the result: j = 2,
      // k = 21, n = 3 gives 1.651.
      for (int k = 1; k <= layout.ncl; ++k) col.push_back(1.5 + 0.1 * (j - 1) + 0.001 * k + 0.01 * n);
      out += fields("%9.5f", col, 10);
    }
  }
  if (layout.end == MuListEnd::EndOfFile) return out;
  // Either a zero or a blank line in place of the next mu ends the list and announces the
  // asymptotic block.
  out += layout.end == MuListEnd::ZeroAndAsymptotic ? "    0.000\n" : "\n";
  // Constant and 1/sqrt(mu) coefficient alternate in one run over all columns, so a new j does not
  // start a new line. At k = 21, j = 1, mu = 400 they give 1.221 + 3/20 = 1.371.
  std::vector<double> pairs;
  for (int j = 1; j <= layout.nf; ++j) {
    for (int k = 1; k <= layout.ncl; ++k) {
      pairs.push_back(1.2 + 0.1 * (j - 1) + 0.001 * k);
      pairs.push_back(3.0);
    }
  }
  out += fields("%9.5f", pairs, 10);
  return out;
}

std::string cmax_low_text(int ncl, int nf, int blocks) {
  std::string out;
  for (int n = 1; n <= blocks; ++n) {
    out += one("%9.3f", low_mu(n)) + "\n";
    for (int j = 1; j <= nf; ++j) {
      std::vector<double> col;
      // Columns after the first start from 0.5, low enough to fall below the CL levels and
      // exercise the lower limit at CL.
      for (int k = 1; k <= ncl; ++k) col.push_back((j == 1 ? 1.0 : 0.5) + 0.001 * k + 0.0001 * n);
      out += fields("%9.5f", col, 10);
    }
  }
  return out;
}

std::string cmax_third_text(int blocks) {
  std::vector<double> grid;
  for (int k = 1; k <= 80; ++k) grid.push_back(0.7975 + 0.0025 * k);
  std::string out = fields("%9.5f", grid, 10);
  for (int n = 1; n <= blocks; ++n) {
    // The mu value shares the first line with the entries, so a block is 81 numbers on nine lines.
    // Block 1 is mu = 1.6 and block 113 is mu = 3.
    std::vector<double> block{(n + 127) / 80.0};
    for (int k = 1; k <= 80; ++k) block.push_back(2.0 + 0.001 * k + 0.0001 * n);
    out += fields("%9.5f", block, 10);
  }
  return out;
}

namespace {

// Levels tabulated for m in row i of the two C_m tables (see the header).
int cl_npts(int m, int i, int full) {
  switch (m) {
    case 0: return full;
    case 1: return 6;
    case 2: return 1;
    case 3: return (i % 2 == 1) ? 5 : 3;
    case 4: return (i % 2 == 0) ? 4 : 0;
    default: return 0;
  }
}

}  // namespace

std::string cltable_text() {
  std::string out;
  for (int line = 0; line < 2; ++line) {
    for (int h = 1; h <= 70; ++h) out += one("%8.4f", 0.01 * h);
    out += '\n';
  }
  for (int k = 1; k <= 22; ++k) out += one("%8.5f", 0.5 + 0.02 * k);
  out += '\n';
  for (int i = 1; i <= 41; ++i) {
    // The 41 rows run from mu = 1 to e^4, printed as 54.59815. The x values are the same in each
    // row that has them, so interpolating in mu does not change them.
    out += one("%9.5f", std::exp((i - 1) / 10.0));
    for (int m = 0; m <= 50; ++m) out += one_int("%3d", m == 50 ? 22 : cl_npts(m, i, 22));
    out += '\n';
    for (int m = 0; m <= 50; ++m) {
      const int n = m == 50 ? 22 : cl_npts(m, i, 22);
      // An m without levels gets no line at all, not an empty one; the counts above tell which
      // lines follow.
      if (n <= 0) continue;
      for (int k = 1; k <= n; ++k) out += one("%9.5f", m == 1 ? k * (k + 1) / 64.0 : 0.3 + 0.01 * k);
      out += '\n';
    }
  }
  return out;
}

std::string cltable_new_text() {
  std::vector<double> levels;
  for (int k = 1; k <= 44; ++k) levels.push_back(0.5 + 0.01 * k);
  std::string out = fields("%9.5f", levels, 10);
  for (int i = 1; i <= 51; ++i) {
    // The last of the 51 rows is e^2.5, about 12.18, so mu = 12 still lies inside the grid.
    out += one("%9.5f", std::exp((i - 1) / 20.0));
    for (int m = 0; m <= 5; ++m) out += one_int("%4d", m == 5 ? 44 : cl_npts(m, i, 44));
    out += '\n';
    for (int m = 0; m <= 5; ++m) {
      const int n = m == 5 ? 44 : cl_npts(m, i, 44);
      if (n <= 0) continue;
      std::vector<double> xs;
      for (int k = 1; k <= n; ++k) {
        xs.push_back(m == 1 ? k * (k + 1) / 64.0 : (m == 3 || m == 4) ? 0.3 + 0.01 * k : 0.2 + 0.005 * k);
      }
      out += fields("%9.5f", xs, 10);
    }
  }
  return out;
}

std::string ymintable_text() {
  std::string out = one("%9.5f", 0.0) + one("%9.5f", 10.0) + one_int("%5d", 0) + one_int("%5d", 4) +
                    one_int("%5d", 10) + one_int("%9d", 0) + "\n";
  for (int i = 1; i <= 4; ++i) {
    std::vector<double> row;
    // Column j stands for t = j, so t = 0 is not tabulated and has to be extrapolated. At j = 5, i
    // = 4 the entry is 0.453.
    for (int j = 1; j <= 10; ++j) row.push_back(0.003 + 0.01 * j + 0.1 * i);
    out += fields("%9.6f", row, 10);
  }
  return out;
}

std::string y_vs_clf_text() {
  std::string out = one("%9.5f", 0.0) + one("%9.5f", 0.0) + one_int("%5d", 0) + one_int("%5d", 4) +
                    one_int("%5d", 0) + one_int("%9d", 0) + "\n";
  for (int i = 1; i <= 4; ++i) {
    std::vector<double> col;
    // Each column fills 43 lines, the last with five numbers, and the next column starts on a new
    // line.
    for (int k = 1; k <= 425; ++k) col.push_back(0.001 * k + 0.1 * i);
    out += fields("%9.5f", col, 10);
  }
  return out;
}

// File names must match exactly, including the differing capitals in CMaxfLow.txt and
// CMaxflowNew.txt.
void write_all_tables(const std::filesystem::path& dir) {
  write_file(dir / "CMaxf.txt", cmax_main_text());
  write_file(dir / "CMaxfLow.txt", cmax_low_text());
  write_file(dir / "CMaxflowNew.txt", cmax_third_text());
  write_file(dir / "CLtable.txt", cltable_text());
  write_file(dir / "CLtableNew.txt", cltable_new_text());
  write_file(dir / "ymintable.txt", ymintable_text());
  write_file(dir / "y_vs_CLf.txt", y_vs_clf_text());
}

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

// Keeps the line ends of the lines it keeps; a text with fewer lines comes back whole, and keep =
// 0 gives an empty string.
std::string keep_lines(const std::string& text, std::int64_t keep) {
  std::size_t pos = 0;
  for (std::int64_t l = 0; l < keep; ++l) {
    pos = text.find('\n', pos);
    if (pos == std::string::npos) return text;
    ++pos;
  }
  return text.substr(0, pos);
}

// Counts '\n' characters, so a last line without one is not included.
std::int64_t count_lines(const std::string& text) {
  std::int64_t n = 0;
  for (char c : text) n += (c == '\n');
  return n;
}

}  // namespace ultest
