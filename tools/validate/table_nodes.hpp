// The tabulated points of CLtable.txt and CLtableNew.txt as the files hold
// them: for each row mu_i and count m, the x values at which C_m(x, mu_i)
// equals the levels 1..npts(m, i).
#pragma once

#include <filesystem>
#include <vector>

namespace ul::validate {

struct ConfTableNodes {
  std::vector<double> levels;                      // clev(1..)
  std::vector<double> mu;                          // mutab(1..rows)
  std::vector<std::vector<std::vector<double>>> x;  // x[i][m][k], k < npts(m, i)
};

/// CLtable.txt: two header lines, 22 levels, 41 rows of m = 0..50.
ConfTableNodes read_cltable_nodes(const std::filesystem::path& file);
/// CLtableNew.txt: 44 levels, 51 rows of m = 0..5.
ConfTableNodes read_cltablenew_nodes(const std::filesystem::path& file);

}  // namespace ul::validate
