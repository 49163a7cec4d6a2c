// Fixture table files in the exact layouts of the seven tables (written by
// the library's table writers), filled from simple known functions so that
// each interpolation of the table tests can be worked out by hand.
//
// Values (k: CL point, j: fmin column, n: mu block, i: row or column):
//   CMaxf.txt        NCL 40, Nf 2, CL 0.795 + 0.005 k, mu blocks 40, 90, 160,
//                    250, 360; CMaxtab = 1.5 + 0.1 (j - 1) + 0.001 k + 0.01 n;
//                    asymptotic block asyA = 1.2 + 0.1 (j - 1) + 0.001 k, asyB = 3.
//   CMaxfLow.txt     730 blocks on the fixed grid; table2 = 1 + 0.001 k + 0.0001 n
//                    for j = 1 and 0.5 + 0.001 k + 0.0001 n (below every CL) for j = 2.
//   CMaxflowNew.txt  CL 0.7975 + 0.0025 k, 840 blocks on the fixed grid;
//                    CMaxtab3 = 2 + 0.001 k + 0.0001 n.
//   CLtable.txt      clev = 0.5 + 0.02 k; rows mu = exp((i - 1)/10); x values
//                    the same in every row: m = 0 and 50: 22 levels at
//                    0.3 + 0.01 k (so C = 2 x - 0.1 between levels); m = 1:
//                    6 levels at k (k + 1)/64; m = 2: 1 level; m = 3: 5
//                    levels in odd rows, 3 in even rows (0.3 + 0.01 k);
//                    m = 4: 4 levels in even rows, none in odd rows; others none.
//   CLtableNew.txt   clev = 0.5 + 0.01 k; rows mu = exp((i - 1)/20); m = 0 and
//                    5: 44 levels at 0.2 + 0.005 k (C = 2 x + 0.1); m = 1:
//                    6 levels at k (k + 1)/64; m = 2: 1 level; m = 3: 5/3
//                    levels in odd/even rows; m = 4: 4 levels in even rows only.
//   ymintable.txt    tmin 0, tmax 10, nf 4, nt 10; ctab = 0.003 + 0.01 j + 0.1 i.
//   y_vs_CLf.txt     Nfy 4; ytab = 0.001 k + 0.1 i.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace ultest {

using ul::testing::read_file;
using ul::testing::write_file;

enum class MuListEnd { ZeroAndAsymptotic, BlankAndAsymptotic, EndOfFile };

struct CMaxMainShape {
  int ncl = 40;
  int nf = 2;
  std::vector<double> mus = {40.0, 90.0, 160.0, 250.0, 360.0};
  MuListEnd end = MuListEnd::ZeroAndAsymptotic;
};

std::string cmax_main_text(const CMaxMainShape& layout = {});
std::string cmax_low_text(int ncl = 40, int nf = 2, int blocks = 730);
std::string cmax_third_text(int blocks = 840);
std::string cltable_text();
std::string cltable_new_text();
std::string ymintable_text();
std::string y_vs_clf_text();

/// Writes all seven tables into `dir`.
void write_all_tables(const std::filesystem::path& dir);

/// The text with line `line` (1-based) replaced, or cut after `keep` lines.
std::string replace_line(const std::string& text, std::int64_t line, const std::string& replacement);
std::string keep_lines(const std::string& text, std::int64_t keep);
std::int64_t count_lines(const std::string& text);

}  // namespace ultest
