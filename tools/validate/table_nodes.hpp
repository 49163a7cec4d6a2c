// The tabulated points of CLtable.txt and CLtableNew.txt as the files hold
// them: for each row mu_i and count m, the x values at which C_m(x, mu_i)
// equals the levels 1..npts(m, i).
#pragma once

#include <filesystem>
#include <vector>

#include "tables/layout/conf_table.hpp"

namespace ul::validate {

struct ConfTableNodes {
  std::vector<double> levels;                       // clev(1..)
  std::vector<double> mu;                           // mutab(1..rows)
  std::vector<std::vector<std::vector<double>>> x;  // x[i][m][k], k < npts(m, i)
};

/// The file `file` read in `layout` (CLtable.txt or CLtableNew.txt), at
/// double precision whatever precision the lookup reads it at.
ConfTableNodes read_table_nodes(const std::filesystem::path& file, const ul::tables::layout::ConfTableLayout& layout);

}  // namespace ul::validate
