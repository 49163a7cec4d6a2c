// Stage y_vs_clf: the table read by y_vs_CLf, the inverse of Cinf.
//
// For each CL row (0.8 to 0.974 by 0.001, 0.975 to 0.9999 by 0.0001) and
// f column i/100, the value is the coordinate T = y (1 - 0.3 ln f) - 1.7 ln f
// of the y at which the library's own Cinf, reading the ymintable.txt just
// written, equals CL. It is found by bisection on y, so that the two tables
// agree to the rounding of the file, whatever the precision of Cinf itself.
//
// y_vs_CLf.txt (tables/layout/y_vs_clf.hpp): a header with the lowest and
// highest CL row, the number of CL rows (425), the number of f columns (100),
// the last row of the 0.001 steps (175) and the number of Brownian paths
// behind ymintable.txt (from its header); then per f column its 425 values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/format.hpp"
#include "io/record_reader.hpp"
#include "io/record_writer.hpp"
#include "tablegen/sharded_stage.hpp"
#include "tablegen/stages.hpp"
#include "tables/layout/table_text.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/layout/ymintable.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"

namespace ul::tablegen {

namespace detail {

namespace tl = ul::tables::layout;

constexpr int kClRows = static_cast<int>(tl::kYvsCLf.rows);
constexpr int kColumns = 100;

// CL of row k, as the loader of y_vs_CLf.txt computes it.
double cl_row(int k) { return tl::kYvsCLf.cl(k); }

// The coordinate range and the path count of ymintable.txt, from its header.
struct CinfHeader {
  double tmin = 0.0;
  double tmax = 0.0;
  std::int64_t paths = 0;
};

CinfHeader read_cinf_header(const std::filesystem::path& dir) {
  ul::io::RecordReader r(dir / tl::kYmintable.file);
  const tl::HeaderLine h = tl::read_header_line(r);
  return {static_cast<double>(h.reals[tl::kCinfTmin]), static_cast<double>(h.reals[tl::kCinfTmax]),
          h.integers[tl::kCinfPaths]};
}

// The y at which Cinf(y, f) = cl, by bisection between the ends of the
// table's coordinate range, where Cinf is about 1 and about 0. Cinf is
// non-increasing in y (a linear interpolation of non-increasing rows).
double invert_cinf(double cl, double f, const CinfHeader& h, const ul::Lookups& lookups) {
  const double lf = std::log(f);
  double lo = (h.tmin + 1.7 * lf) / (1.0 - 0.3 * lf);
  double hi = (h.tmax + 1.7 * lf) / (1.0 - 0.3 * lf);
  std::int64_t status = 0;
  if (!(lookups.Cinf(lo, f, status) >= cl) || !(lookups.Cinf(hi, f, status) < cl)) {
    throw std::runtime_error("y_vs_clf: Cinf does not span CL " + std::to_string(cl) + " at f " + std::to_string(f));
  }
  for (int it = 0; it < 200 && hi - lo > 1e-13; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (lookups.Cinf(mid, f, status) >= cl) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return 0.5 * (lo + hi);
}

std::string y_vs_clf_text(const std::vector<double>& t, std::int64_t paths) {
  tl::HeaderTableText text{{{cl_row(1), cl_row(kClRows)}, {kClRows, kColumns, tl::kYvsCLf.coarse_rows, paths}}, {}};
  for (int i = 1; i <= kColumns; ++i) {
    const auto from = t.begin() + static_cast<std::ptrdiff_t>(i - 1) * kClRows;
    text.lists.emplace_back(from, from + kClRows);
  }
  return tl::y_vs_clf_text(text);
}

// Both tables read back through the library: max |Cinf(y_vs_CLf(CL, f), f) - CL|
// at the grid points and halfway between them (in CL and in f).
void check_consistency(const ul::Lookups& lookups) {
  double at_nodes = 0.0;
  double between = 0.0;
  for (int i = 1; i <= kColumns; ++i) {
    for (int k = 1; k <= kClRows; ++k) {
      const double f = static_cast<double>(i) / kColumns;
      const double cl = cl_row(k);
      std::int64_t s1 = 0;
      std::int64_t s2 = 0;
      at_nodes = std::max(at_nodes, std::fabs(lookups.Cinf(lookups.y_vs_CLf(cl, f, s1), f, s2) - cl));
      if (i < kColumns && k < kClRows) {
        const double fm = (i + 0.5) / kColumns;
        const double clm = 0.5 * (cl + cl_row(k + 1));
        between = std::max(between, std::fabs(lookups.Cinf(lookups.y_vs_CLf(clm, fm, s1), fm, s2) - clm));
      }
    }
  }
  static const ul::io::Format line("(1X,A,1P,E10.2)");
  ul::io::console_record(
      line, {"y_vs_CLf.txt read back: max |Cinf(y_vs_CLf(CL, f), f) - CL| at the grid points:  ", at_nodes});
  ul::io::console_record(line,
                         {"y_vs_CLf.txt read back: max |Cinf(y_vs_CLf(CL, f), f) - CL| between grid points:", between});
}

}  // namespace detail

WrittenTables stage_y_vs_clf(const StageOptions& options) {
  // Nothing random here: the table is computed whole by the run that merges
  // (or by a run without shards).
  if ((options.shard_run || options.shard_count > 1) && !options.merge) {
    ul::io::console_free({"y_vs_clf has no Monte Carlo to shard; it is computed by the --merge run"});
    return {};
  }
  // ymintable.txt from out_dir alone, as the stage before wrote it.
  const ul::detail::TableStore written{ul::tables::detail::TableSource{options.out_dir}};
  const ul::Lookups cinf(written, ul::LookupSwitches{});
  const auto h = detail::read_cinf_header(options.out_dir);
  std::vector<double> t;
  t.reserve(static_cast<std::size_t>(detail::kColumns * detail::kClRows));
  for (int i = 1; i <= detail::kColumns; ++i) {
    const double f = static_cast<double>(i) / detail::kColumns;
    const double lf = std::log(f);
    for (int k = 1; k <= detail::kClRows; ++k) {
      const double y = detail::invert_cinf(detail::cl_row(k), f, h, cinf);
      t.push_back(y * (1.0 - 0.3 * lf) - 1.7 * lf);
    }
  }
  write_text_file(options.out_dir / detail::tl::kYvsCLf.file, detail::y_vs_clf_text(t, h.paths));
  // Both files read back, the one just written with them.
  const ul::detail::TableStore read_back{ul::tables::detail::TableSource{options.out_dir}};
  detail::check_consistency(ul::Lookups(read_back, ul::LookupSwitches{}));
  // No experiments of its own: its precision is that of the ymintable.txt it inverts.
  return {{"y_vs_CLf.txt", static_cast<std::uint64_t>(h.paths)}};
}

}  // namespace ul::tablegen
