// y_vs_CLf: the deviate y for a confidence level CL and a fraction f, from
// the single-precision table y_vs_CLf.txt of T = y (1 - 0.3 ln f) - 1.7 ln f
// on CL rows (0.8 to 0.974 by 0.001, 0.975 to 0.9999 by 0.0001) and f
// columns i/Nfy. Below f = 0.01, CL is carried over to f = 0.01 (or 0.1) by a
// power law; where that leaves the table, a normal approximation is used.
#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "detail/farray.hpp"
#include "detail/interpolate.hpp"
#include "detail/loading.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/format.hpp"
#include "numerics/normal.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/lookups.hpp"
#include "tables/manifest.hpp"
#include "tables/store.hpp"

namespace ul {

namespace tables::detail {

namespace {
constexpr const auto& kLayout = layout::kYvsCLf;
constexpr std::int64_t kRows = kLayout.rows;
constexpr std::int64_t kMaxColumns = kLayout.max_columns;
}  // namespace

// Record y_vs_clfcom (only this file reads or writes it).
struct YvsCLfCom {
  double yhead1 = 0.0;
  double yhead2 = 0.0;
  std::int64_t nyhead1 = 0;
  std::int64_t Nfy = 0;
  std::int64_t nyhead3 = 0;
  std::int64_t nyhead4 = 0;
  double fNfy = 0.0;
  FArray<double, 1, kRows, 1, kMaxColumns> ytab;
  FArray<double, 1, kRows> CLygrid;
};

namespace {
constexpr double ctop = kLayout.cl_last;   // highest accepted CL (0.9999, the last row)
constexpr double cbot = kLayout.cl_first;  // lowest accepted CL (0.8, the first row)
constexpr double f0 = 0.01;                // first fraction a small f is carried to
constexpr double f0a = 0.1;                // second fraction a small f is carried to
}  // namespace

std::shared_ptr<const YvsCLfCom> load_y_vs_clf(const TableSource& source) {
  static const io::Format f_values(kLayout.values_format);
  auto record = std::make_shared<YvsCLfCom>();
  auto& c = *record;
  auto r = open_table(source, kLayout.file);
  TableDigest digest(r);

  const layout::HeaderLine h = layout::read_header_line(r);
  check_count(r, 1, "the number of f columns Nfy", h.integers[1], kLayout.min_columns, kMaxColumns);
  // The header names the CL grid the lookup assumes: its first and last CL
  // (read at single precision), the number of rows and the last row of the
  // coarse steps.
  check_grid_point(r, 1, "the first CL of the header, field", 1, h.reals[0], static_cast<float>(kLayout.cl_first), 0.0);
  check_grid_point(r, 1, "the last CL of the header, field", 2, h.reals[1], static_cast<float>(kLayout.cl_last), 0.0);
  check_count(r, 1, "the number of CL rows (field 3)", h.integers[0], kLayout.rows, kLayout.rows);
  check_count(r, 1, "the last row of the 0.001 steps (field 5)", h.integers[2], kLayout.coarse_rows,
              kLayout.coarse_rows);
  c.yhead1 = static_cast<double>(h.reals[0]);
  c.yhead2 = static_cast<double>(h.reals[1]);
  c.nyhead1 = h.integers[0];
  c.Nfy = h.integers[1];
  c.nyhead3 = h.integers[2];
  c.nyhead4 = h.integers[3];
  c.fNfy = static_cast<double>(c.Nfy);

  // Each column read at single precision, then widened.
  const auto per_line = static_cast<std::int64_t>(f_values.values_per_pass());
  const std::int64_t lines_per_column = (kRows + per_line - 1) / per_line;
  // Each column: T falls as CL rises (a larger deviate), every value a number.
  const auto read_column = [&](io::RecordReader& in, std::int64_t i) {
    std::array<float, kRows> column{};
    in.read(f_values, {std::span<float>(column)});
    const std::int64_t first_line = in.line_number() - lines_per_column + 1;
    for (std::int64_t k = 1; k <= kRows; ++k) {
      const double v = static_cast<double>(column[static_cast<std::size_t>(k - 1)]);
      if (!std::isfinite(v) || (k > 1 && !(v < c.ytab(k - 1, i)))) {
        reject(in, first_line + (k - 1) / per_line,
               "the value of row " + std::to_string(k) + " of column " + std::to_string(i) + " (" + number_text(v) +
                   ") is not below the one before it; T falls as CL rises");
      }
      c.ytab(k, i) = v;
    }
  };
  if (read_blocks_in_parallel(r, lines_per_column, c.Nfy, c.Nfy, read_column) < 0) {
    for (std::int64_t i = 1; i <= c.Nfy; ++i) read_column(r, i);
  }
  expect_end(r, "column " + std::to_string(c.Nfy));
  for (std::int64_t k = 1; k <= kRows; ++k) c.CLygrid(k) = kLayout.cl(k);
  digest.check_provenance();
  return record;
}

}  // namespace tables::detail

double Lookups::y_vs_CLf(double CL, double f, std::int64_t& status) const {
  using namespace tables::detail;
  // A table that failed to load is never used: the slot stays empty and the
  // next call tries again.
  const YvsCLfCom& c = store_->y_vs_clf();

  status = 0;
  if (CL > ctop) {
    status = 3;
    return -10.0;
  }
  if (f > 1.0) {
    status = 4;
    return -10.0;
  }
  if (f >= 0.01 && CL < cbot) {
    status = 5;
    return -10.0;
  }

  double CLp = CL;
  double fp = f;
  if (f < 0.01) {
    // Carry CL over to f0 (or, if that falls below the table, to f0a) along
    // the power law C(f) ~ C(f')^((1/f' - 0.94)/(1/f - 0.94)).
    status = 1;
    CLp = std::pow(CL, (1.0 / f0 - 0.94) / (1.0 / f - 0.94));
    fp = f0;
    if (CLp < cbot) {
      CLp = std::pow(CL, (1.0 / f0a - 0.94) / (1.0 / f - 0.94));
      fp = f0a;
    }
    if (CLp > ctop || CLp < cbot) {
      // Normal approximation where the carried-over CL leaves the table.
      status = 2;
      const double CLpp = std::pow(CL, 0.051 / (1.0 / f - 0.946));
      const double y = -DGAUSN(CLpp);
      if (CLpp <= 0.0 || CLpp >= 1.0) {
        status = 6;
        return -10.0;
      }
      return y;
    }
  }

  if (fp > 1.0) {
    stop_program(io::format_free({fp, " is an out of range value of f in y_vs_CLf"}), "f", "0 to 1");
  }
  // Column position: f = i/Nfy, i clamped to 1..Nfy-1 before the weight.
  const double x = c.fNfy * fp;
  std::int64_t i = int_part(x);
  if (i < 1) i = 1;
  if (i > c.Nfy - 1) i = c.Nfy - 1;
  const double u = x - static_cast<double>(i);

  if (CLp < cbot || CLp > ctop) {
    // the CL rows of the table
    stop_program(io::format_free({CLp, " is an out of range value of CL in y_vs_CLf"}), "CL", "0.8 to 0.9999");
  }
  // Row position with the nominal step of each part of the CL grid.
  std::int64_t k = 0;
  double step = 0.0;
  if (CLp < kLayout.fine_from) {
    k = int_part(kLayout.coarse_scale * (CLp - kLayout.coarse_offset));
    step = kLayout.coarse_step;
  } else {
    k = int_part(kLayout.fine_scale * (CLp - kLayout.fine_offset));
    if (k < kLayout.coarse_rows + 1) k = kLayout.coarse_rows + 1;
    step = kLayout.fine_step;
  }
  // The rounding of the products keeps k in 1..424 for CL' in [0.8, 0.9999];
  // the clamp only guards the array bounds.
  if (k < 1) k = 1;
  if (k > kRows - 1) k = kRows - 1;
  const double t = (CLp - c.CLygrid(k)) / step;

  const double T = bilinear(t, u, c.ytab(k, i), c.ytab(k, i + 1), c.ytab(k + 1, i), c.ytab(k + 1, i + 1));
  return (1.7 * std::log(fp) + T) / (1.0 - 0.3 * std::log(fp));
}

}  // namespace ul
