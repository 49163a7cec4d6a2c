// Every table file missing, truncated inside a block, holding a non-numeric
// field, larger than its record, or another table copied over it (a table not
// what its name says): the real program must stop with a message
// that names the file (and the line), a non-zero status, and ULoutput exactly
// as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"

namespace {

namespace fs = std::filesystem;
using ul::testing::ScratchDir;

const std::string kProgram = UL_PROGRAM;
const std::string kEarlier =
    " 0.100000E+01 0.000000E+00    0               0               1 0.000000E+00 0.000000E+00\n";

enum class Fault { Missing, Truncated, NotANumber, Oversized, CopiedFrom };

struct Case {
  const char* name;
  const char* file;
  Fault fault;
  int events;  // 40 reaches every table but y_vs_CLf.txt (the upper bracket passes mu = 54.5); 60 runs the starting
               // estimate
  int line;    // line to cut after (Truncated) or to spoil (NotANumber)
  int column;  // 1-based column to spoil (NotANumber) or first column of the count to enlarge (Oversized)
  const char* big;  // the enlarged count, in the field's width (Oversized, header edit); empty: append blocks;
                    // the table copied over the file (CopiedFrom)
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string join(const std::vector<std::string>& v, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n && i < v.size(); ++i) s += v[i] + "\n";
  return s;
}

std::string ulinput(int n) {
  std::string s = "1.0\n0.0\n1.0\n";
  for (int i = 1; i <= n; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6f\n", (i - 0.5) / n);
    s += buf;
  }
  return s;
}

class TableFaults : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    tables_ = new ScratchDir;
    ul::testing::write_synthetic_tables(tables_->path());
  }
  static void TearDownTestSuite() { delete tables_; }
  static ScratchDir* tables_;
};
ScratchDir* TableFaults::tables_ = nullptr;

TEST_P(TableFaults, StopWithMessageAndOutputIntact) {
  const Case& c = GetParam();
  ScratchDir dir;
  for (const auto& e : fs::directory_iterator(tables_->path()))
    fs::copy_file(e.path(), dir.path() / e.path().filename());
  const std::string text = dir.read(c.file);
  std::vector<std::string> lines = lines_of(text);
  switch (c.fault) {
    case Fault::Missing: fs::remove(dir.path() / c.file); break;
    case Fault::CopiedFrom:
      fs::copy_file(dir.path() / c.big, dir.path() / c.file, fs::copy_options::overwrite_existing);
      break;
    case Fault::Truncated: dir.write(c.file, join(lines, static_cast<std::size_t>(c.line))); break;
    case Fault::NotANumber:
      lines[static_cast<std::size_t>(c.line - 1)][static_cast<std::size_t>(c.column - 1)] = 'x';
      dir.write(c.file, join(lines, lines.size()));
      break;
    case Fault::Oversized:
      if (*c.big) {
        std::string& l = lines[static_cast<std::size_t>(c.line - 1)];
        l.replace(static_cast<std::size_t>(c.column - 1), std::string(c.big).size(), c.big);
        dir.write(c.file, join(lines, lines.size()));
      } else {
        // Repeat the last block (c.line lines long) until the file holds 20 more blocks than its record.
        std::string extra;
        for (int k = 0; k < 20; ++k) {
          for (std::size_t i = lines.size() - static_cast<std::size_t>(c.line); i < lines.size(); ++i)
            extra += lines[i] + "\n";
        }
        dir.write(c.file, text + extra);
      }
      break;
  }
  dir.write("ULinput", ulinput(c.events));
  dir.write("ULoutput", kEarlier);
  // A private copy of the program, so that no shipped table beside it (in
  // <program dir>/../share/upperlim) stands in for the spoiled one.
  fs::create_directory(dir.path() / "bin");
  fs::copy_file(kProgram, dir.path() / "bin" / "upperlim");
  const auto r = dir.run((dir.path() / "bin" / "upperlim").string(), "UPPERLIM_TABLES=/nonexistent");
  EXPECT_EQ(r.status, 2) << r.console;
  if (c.fault == Fault::Missing) {
    EXPECT_NE(r.console.find(std::string("table file ") + c.file + " not found; looked in: "), std::string::npos)
        << r.console;
  } else {
    EXPECT_NE(r.console.find(std::string(c.file) + ", line "), std::string::npos) << r.console;
  }
  EXPECT_EQ(std::count(r.console.begin(), r.console.end(), '\n'), 1) << r.console;
  EXPECT_EQ(dir.read("ULoutput"), kEarlier);
}

// Layouts of the synthetic tables: CMaxf.txt has 2 header lines and blocks of
// 29 lines; CMaxfLow.txt blocks of 29 lines; CMaxflowNew.txt 8 header lines
// and blocks of 9; CLtableNew.txt 5 lines of levels; ymintable.txt and
// y_vs_CLf.txt one header line.
INSTANTIATE_TEST_SUITE_P(
    AllTables, TableFaults,
    ::testing::Values(Case{"CMaxf_missing", "CMaxf.txt", Fault::Missing, 40, 0, 0, ""},
                      Case{"CMaxf_truncated", "CMaxf.txt", Fault::Truncated, 40, 2 + 29 + 10, 0, ""},
                      Case{"CMaxf_letter", "CMaxf.txt", Fault::NotANumber, 40, 5, 3, ""},
                      Case{"CMaxf_41_levels", "CMaxf.txt", Fault::Oversized, 40, 1, 1, "  41"},
                      Case{"CMaxfLow_missing", "CMaxfLow.txt", Fault::Missing, 40, 0, 0, ""},
                      Case{"CMaxfLow_truncated", "CMaxfLow.txt", Fault::Truncated, 40, 29 * 100 + 10, 0, ""},
                      Case{"CMaxfLow_letter", "CMaxfLow.txt", Fault::NotANumber, 40, 5, 3, ""},
                      Case{"CMaxfLow_750_blocks", "CMaxfLow.txt", Fault::Oversized, 40, 29, 0, ""},
                      Case{"CMaxflowNew_missing", "CMaxflowNew.txt", Fault::Missing, 40, 0, 0, ""},
                      Case{"CMaxflowNew_truncated", "CMaxflowNew.txt", Fault::Truncated, 40, 8 + 9 * 500 + 4, 0, ""},
                      Case{"CMaxflowNew_letter", "CMaxflowNew.txt", Fault::NotANumber, 40, 12, 3, ""},
                      Case{"CMaxflowNew_860_blocks", "CMaxflowNew.txt", Fault::Oversized, 40, 9, 0, ""},
                      Case{"CLtable_missing", "CLtable.txt", Fault::Missing, 40, 0, 0, ""},
                      Case{"CLtable_truncated", "CLtable.txt", Fault::Truncated, 40, 40, 0, ""},
                      Case{"CLtable_letter", "CLtable.txt", Fault::NotANumber, 40, 5, 3, ""},
                      Case{"CLtable_23_levels", "CLtable.txt", Fault::Oversized, 40, 4, 10, " 23"},
                      Case{"CLtableNew_missing", "CLtableNew.txt", Fault::Missing, 40, 0, 0, ""},
                      Case{"CLtableNew_truncated", "CLtableNew.txt", Fault::Truncated, 40, 30, 0, ""},
                      Case{"CLtableNew_letter", "CLtableNew.txt", Fault::NotANumber, 40, 7, 3, ""},
                      Case{"CLtableNew_45_levels", "CLtableNew.txt", Fault::Oversized, 40, 6, 10, "  45"},
                      Case{"ymintable_missing", "ymintable.txt", Fault::Missing, 40, 0, 0, ""},
                      Case{"ymintable_truncated", "ymintable.txt", Fault::Truncated, 40, 5000, 0, ""},
                      Case{"ymintable_letter", "ymintable.txt", Fault::NotANumber, 40, 5, 3, ""},
                      Case{"ymintable_101_rows", "ymintable.txt", Fault::Oversized, 40, 1, 24, "  101"},
                      Case{"y_vs_CLf_missing", "y_vs_CLf.txt", Fault::Missing, 60, 0, 0, ""},
                      Case{"y_vs_CLf_truncated", "y_vs_CLf.txt", Fault::Truncated, 60, 2000, 0, ""},
                      Case{"y_vs_CLf_letter", "y_vs_CLf.txt", Fault::NotANumber, 60, 5, 3, ""},
                      Case{"y_vs_CLf_101_columns", "y_vs_CLf.txt", Fault::Oversized, 60, 1, 24, "  101"},
                      Case{"ymintable_is_y_vs_CLf", "ymintable.txt", Fault::CopiedFrom, 40, 0, 0, "y_vs_CLf.txt"},
                      Case{"y_vs_CLf_is_ymintable", "y_vs_CLf.txt", Fault::CopiedFrom, 60, 0, 0, "ymintable.txt"},
                      Case{"CMaxfLow_is_CMaxflowNew", "CMaxfLow.txt", Fault::CopiedFrom, 40, 0, 0, "CMaxflowNew.txt"},
                      Case{"CLtableNew_is_CLtable", "CLtableNew.txt", Fault::CopiedFrom, 40, 0, 0, "CLtable.txt"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
