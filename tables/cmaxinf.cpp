// CMaxinf: the critical value of CMax for a confidence level CL, a
// minimum-fraction column Ifmin and an expected signal mu.
//
// Three tables, each loaded when a mu it serves is first asked for:
//   CMaxf.txt       main table, CL points x fmin columns x listed mu values,
//                   linear in CL and in ln mu, optional a + b/sqrt(mu) beyond
//                   the last listed mu;
//   CMaxfLow.txt    the same CL points and columns on a fixed mu grid from
//                   1.6 to 55.3 (serves mu up to 54.5);
//   CMaxflowNew.txt 80 finer CL points on the mu grid 1.6 + 0.0125 (n - 1),
//                   no fmin dimension (serves mu up to 12 for every Ifmin).
// The lookups' switch usetable3 says whether the third table serves.
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "detail/farray.hpp"
#include "detail/interpolate.hpp"
#include "detail/loading.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/format.hpp"
#include "tables/layout/cmaxf.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/lookups.hpp"
#include "tables/manifest.hpp"
#include "tables/store.hpp"

namespace ul {

namespace tables::detail {

// Record cmaxinfcom (only this file reads or writes it), in three parts, one
// per file: the main table (CMaxf.txt), the low table (CMaxfLow.txt) and the
// third table (CMaxflowNew.txt).
namespace tl = layout;

namespace {
// The layouts of the three files (sizes, formats, grids, bounds).
constexpr const auto& kMain = tl::kCMaxf;
constexpr const auto& kLow = tl::kCMaxfLow;
constexpr const auto& kThird = tl::kCMaxflowNew;
constexpr std::int64_t kMaxCL = kMain.max_cl;
constexpr std::int64_t kMaxF = kMain.max_f;
constexpr std::int64_t kMaxMu = kMain.max_mu_entries;
constexpr std::int64_t kCL3 = kThird.cl_points;
constexpr std::int64_t kMaxBlocks3 = kThird.max_blocks;
}  // namespace

struct CMaxMain {
  std::int64_t NCL = 0;
  std::int64_t Nf = 0;
  FArray<double, 1, kMaxCL> CLgrid;
  FArray<double, 1, kMaxF> fmingrid;
  FArray<double, 1, kMaxMu> mugrid;
  FArray<double, 1, kMaxCL, 1, kMaxF, 1, kMaxMu> CMaxtab;
  std::int64_t Nmu = 0;
  std::int64_t iq2 = 0;
  std::int64_t iq1 = 0;
  std::int64_t iq3 = 0;
  FArray<double, 1, kMaxMu> logmugrid;
  FArray<double, 1, kMaxCL, 1, kMaxF> asyA;
  FArray<double, 1, kMaxCL, 1, kMaxF> asyB;
};

struct CMaxLow {
  FArray<double, 1, kMaxCL, 1, kMaxF, 1, kLow.max_blocks> table2;
};

struct CMaxThird {
  FArray<double, 1, kCL3> CL3grid;
  std::int64_t Nmu3 = 0;
  FArray<double, 1, kMaxBlocks3> mu3grid;
  FArray<double, 1, kCL3, 1, kMaxBlocks3> CMaxtab3;
};

namespace {

// Saved constants of CMaxinf; its one switch, usetable3 (usenewcmax), is a
// switch of each computation (LookupSwitches).
constexpr bool usetable2 = true;  // no operation changes it
constexpr double mucut = kLow.mu_served;
constexpr double mucut3 = kThird.mu_served;

// The `count` critical values just read by one statement of `format`,
// starting `skip` places into it (its first value at `first`), those of one
// column at successive CL points: each a number, and none below the one
// before it (the critical value rises with CL). The line of a bad one named.
void check_values(const io::RecordReader& r, const io::Format& format, const char* what, const double* first,
                  std::int64_t count, std::int64_t skip = 0) {
  const auto per_line = static_cast<std::int64_t>(format.values_per_pass());
  const std::int64_t lines = (count + skip + per_line - 1) / per_line;
  for (std::int64_t k = 0; k < count; ++k) {
    if (std::isfinite(first[k]) && (k == 0 || first[k] >= first[k - 1])) continue;
    reject(r, r.line_number() - lines + 1 + (k + skip) / per_line,
           std::string(what) + " " + number_text(first[k]) + " at CL point " + std::to_string(k + 1) +
               (std::isfinite(first[k])
                    ? " is below the one before it (" + number_text(first[k - 1]) + "); critical values rise with CL"
                    : " is not a number"));
  }
}

void check_increasing(const io::RecordReader& r, std::int64_t line, const char* what, std::int64_t index, double prev,
                      double value) {
  if (value > prev) return;
  reject(r, line,
         std::string(what) + " " + std::to_string(index) + " is " + number_text(value) +
             ", not above the one before it (" + number_text(prev) + ")");
}

}  // namespace

std::shared_ptr<const CMaxMain> load_cmax_main(const TableSource& source) {
  static const io::Format f_counts(kMain.counts_format);
  static const io::Format f_grids(kMain.grids_format);
  static const io::Format f_mu(kMain.mu_format);
  static const io::Format f_values(kMain.values_format);
  auto record = std::make_shared<CMaxMain>();
  auto& c = *record;
  auto r = open_table(source, kMain.file);
  TableDigest digest(r);

  std::int64_t ncl = 0;
  std::int64_t nf = 0;
  r.read(f_counts, {ncl, nf});
  check_count(r, r.line_number(), "the number of CL points NCL", ncl, kMain.min_cl, kMaxCL);
  check_count(r, r.line_number(), "the number of fmin columns Nf", nf, kMain.min_f, kMaxF);
  c.NCL = ncl;
  c.Nf = nf;

  r.read(f_grids, {c.CLgrid.run(1, ncl), c.fmingrid.run(1, nf)});
  for (std::int64_t k = 1; k <= ncl; ++k) {
    check_grid_point(r, r.line_number(), "CL point", k, c.CLgrid(k), kMain.cl_grid.cl(k), kMain.cl_grid.tolerance);
  }
  for (std::int64_t j = 1; j <= nf; ++j) {
    check_grid_point(r, r.line_number(), "fmin of column", j, c.fmingrid(j),
                     kMain.fmin_columns[static_cast<std::size_t>(j - 1)], kMain.fmin_tolerance);
  }

  c.Nmu = 0;
  c.asyA(1, 1) = 0.0;  // a file without an asymptotic block switches the form off
  for (std::int64_t n = 1;; ++n) {
    double mu = 0.0;
    if (!r.read(f_mu, {mu}, io::AtEnd::Report)) break;  // end of the mu list
    const std::int64_t line = r.line_number();
    if (n > kMaxMu) reject(r, line, "more than " + std::to_string(kMaxMu) + " mu entries");
    if (mu == 0.0) {
      // Asymptotic block: for each column j, each CL point k, the pair
      // asyA(k, j), asyB(k, j). An end of file inside it ends the loading
      // and leaves the asymptotic form off.
      std::array<double, 2 * kMaxCL * kMaxF> pairs{};
      const auto count = static_cast<std::size_t>(2 * ncl * nf);
      const std::int64_t first = r.line_number() + 1;
      if (r.read(f_values, {std::span<double>(pairs.data(), count)}, io::AtEnd::Report)) {
        for (std::size_t p = 0; p < count; ++p) {
          if (!std::isfinite(pairs[p])) {
            reject(r, first + static_cast<std::int64_t>(p / f_values.values_per_pass()),
                   "asymptotic value " + std::to_string(p + 1) + " is " + number_text(pairs[p]));
          }
        }
        std::size_t p = 0;
        for (std::int64_t j = 1; j <= nf; ++j) {
          for (std::int64_t k = 1; k <= ncl; ++k) {
            c.asyA(k, j) = pairs[p++];
            c.asyB(k, j) = pairs[p++];
          }
        }
      }
      break;
    }
    if (!(mu > 0.0)) reject(r, line, "mu " + number_text(mu) + " of block " + std::to_string(n) + " is negative");
    if (n > 1) check_increasing(r, line, "mu of block", n, c.mugrid(n - 1), mu);
    c.mugrid(n) = mu;
    c.logmugrid(n) = std::log(mu);
    for (std::int64_t j = 1; j <= nf; ++j) {
      r.read(f_values, {c.CMaxtab.run(1, ncl, j, n)});
      check_values(r, f_values, "critical value", &c.CMaxtab(1, j, n), ncl);
    }
    c.Nmu = n;
  }
  if (c.Nmu < kMain.min_mu) {
    reject(r, r.line_number(),
           "only " + std::to_string(c.Nmu) + " mu blocks; the lookup needs at least " + std::to_string(kMain.min_mu));
  }
  c.iq2 = c.Nmu / 2;
  c.iq1 = c.iq2 / 2;
  c.iq3 = (3 * c.Nmu) / 4;
  expect_end(r, "the mu list");
  digest.check_provenance();
  return record;
}

std::shared_ptr<const CMaxLow> load_cmax_low(const TableSource& source, const CMaxMain& main) {
  static const io::Format f_mu(kLow.mu_format);
  static const io::Format f_values(kLow.values_format);
  const auto& c = main;
  auto record = std::make_shared<CMaxLow>();
  auto& table2 = record->table2;
  auto r = open_table(source, kLow.file);
  TableDigest digest(r);
  // Block n: its mu (the block's position fixes it; a mu field off that
  // grid means the file was made for another grid), then each column.
  const auto block = [&](io::RecordReader& in, std::int64_t n) {
    double mu = 0.0;
    if (!in.read(f_mu, {mu}, io::AtEnd::Report)) return false;
    const std::int64_t line = in.line_number();
    if (n > kLow.max_blocks) reject(in, line, "more than " + std::to_string(kLow.max_blocks) + " mu blocks");
    check_grid_point(in, line, "mu of block", n, mu, kLow.mu(n), kLow.mu_tolerance);
    for (std::int64_t j = 1; j <= c.Nf; ++j) {
      in.read(f_values, {table2.run(1, c.NCL, j, n)});
      check_values(in, f_values, "critical value", &table2(1, j, n), c.NCL);
    }
    return true;
  };
  const std::int64_t lines_per_block = 1 + c.Nf * ((c.NCL + 9) / 10);
  std::int64_t blocks = read_blocks_in_parallel(r, lines_per_block, -1, kLow.max_blocks,
                                                [&](io::RecordReader& in, std::int64_t n) { block(in, n); });
  if (blocks < 0) {
    blocks = 0;
    for (std::int64_t n = 1; block(r, n); ++n) blocks = n;
  }
  if (blocks < kLow.blocks_used) {
    reject(r, r.line_number(),
           "only " + std::to_string(blocks) + " mu blocks; the lookup reads blocks 1 to " +
               std::to_string(kLow.blocks_used) + " (mu 1.6 to 54.6)");
  }
  digest.check_provenance();
  return record;
}

std::shared_ptr<const CMaxThird> load_cmax_third(const TableSource& source) {
  static const io::Format f_values(kThird.values_format);
  auto record = std::make_shared<CMaxThird>();
  auto& c = *record;
  auto r = open_table(source, kThird.file);
  TableDigest digest(r);
  r.read(f_values, {c.CL3grid.run(1, kCL3)});
  for (std::int64_t k = 1; k <= kCL3; ++k) {
    check_grid_point(r, 1 + (k - 1) / static_cast<std::int64_t>(f_values.values_per_pass()), "CL point", k,
                     c.CL3grid(k), kThird.cl(k), kThird.cl_tolerance);
  }
  // Block n: its mu, then the values of every CL point.
  const auto block = [&](io::RecordReader& in, std::int64_t n) {
    const std::int64_t first_line = in.line_number() + 1;
    if (!in.read(f_values, {c.mu3grid(n), c.CMaxtab3.run(1, kCL3, n)}, io::AtEnd::Report)) return false;
    check_grid_point(in, first_line, "mu of block", n, c.mu3grid(n), kThird.mu(n), kThird.mu_tolerance);
    check_values(in, f_values, "critical value", &c.CMaxtab3(1, n), kCL3, 1);
    return true;
  };
  const std::int64_t lines_per_block = (kThird.values_per_block + 9) / 10;
  std::int64_t n = 1 + read_blocks_in_parallel(r, lines_per_block, -1, kMaxBlocks3,
                                               [&](io::RecordReader& in, std::int64_t k) { block(in, k); });
  if (n < 1) {
    for (n = 1; n <= kMaxBlocks3 && block(r, n); ++n) {
    }
  }
  c.Nmu3 = n - 1;
  if (c.Nmu3 == kMaxBlocks3) {
    std::array<double, kThird.values_per_block> extra{};
    const std::int64_t first_line = r.line_number() + 1;
    if (r.read(f_values, {std::span<double>(extra)}, io::AtEnd::Report)) {
      reject(r, first_line, "more than " + std::to_string(kMaxBlocks3) + " mu blocks");
    }
  }
  // Whatever is left is less than a block (the list ends there).
  expect_end(r, "the last whole mu block");
  if (c.Nmu3 < kThird.blocks_used) {
    reject(r, r.line_number(),
           "only " + std::to_string(c.Nmu3) + " mu blocks; the lookup reads blocks 1 to " +
               std::to_string(kThird.blocks_used) + " (mu 1.6 to 12.0125)");
  }
  // At CL 0.8 and mu from 1.6125 to 2.9875 the critical value is the level
  // itself (an atom of CMax straddles it there).
  for (std::int64_t b = kThird.level_blocks_first; b <= kThird.level_blocks_last; ++b) {
    c.CMaxtab3(1, b) = kThird.level_value;
  }
  digest.check_provenance();
  return record;
}

namespace {

// The CL point of a grid at or below CL: k = int(scale (CL - origin)), with 0
// taken as 1; the grid serves CL when k lies in 1..points-1.
std::int64_t cl_point(double position) {
  const std::int64_t k = int_part(position);
  return k == 0 ? 1 : k;
}
bool cl_served(std::int64_t k, std::int64_t points) { return k >= 1 && k <= points - 1; }

// What CMaxinf writes and stops with for a CL outside a grid, or an Ifmin
// beyond the fmin columns.
CMaxRefusal cl_refusal(double CL, double origin, double scale, std::int64_t points, std::string_view file) {
  static const io::Format fmt("(F9.4,' is outside the allowed range of CL values')");
  return {"CL",
          "above " + number_text(origin - 1.0 / scale) + " and below " +
              number_text(origin + static_cast<double>(points) / scale) + " (the CL grid of the tables)",
          io::format_record(fmt, {CL}), std::string(file)};
}
CMaxRefusal ifmin_refusal(std::int64_t Ifmin, std::int64_t Nf) {
  static const io::Format fmt_ifmin("(I9,' is outside the allowed range of Ifmin values')");
  return {"Ifmin", "1 to " + std::to_string(Nf) + " (the fmin columns of the tables)",
          io::format_record(fmt_ifmin, {Ifmin}), std::string(kMain.file)};
}
[[noreturn]] void stop(const CMaxRefusal& r) { stop_program(r.line, r.parameter, r.range, r.file); }

}  // namespace

}  // namespace tables::detail

double Lookups::CMaxinf(double CL, std::int64_t Ifmin, double mu) const {
  using namespace tables::detail;
  // The main table first (it fixes the CL points and columns of the low
  // table); the low and third tables when a mu they serve is first asked
  // for, so that a run reads only the tables it uses. A table that failed to
  // load is never used (its slot stays empty and the next call tries again).
  const CMaxMain& c = store_->cmax_main();

  if (Ifmin > c.Nf || Ifmin < 1) stop(ifmin_refusal(Ifmin, c.Nf));
  const std::int64_t j = Ifmin;
  double value = 0.0;

  if (switches_.usetable3 && mu <= mucut3) {
    // Third table (mu up to 12, every Ifmin): bilinear in CL and mu on the
    // grids CL 0.7975 + 0.0025 k and mu (n + 127)/80.
    const CMaxThird& c3 = store_->cmax_third();
    const std::int64_t k = cl_point(kThird.cl_position(CL));
    if (!cl_served(k, kCL3)) stop(cl_refusal(CL, kThird.cl_origin, kThird.cl_scale, kCL3, kThird.file));
    const double t = (CL - c3.CL3grid(k)) / (c3.CL3grid(k + 1) - c3.CL3grid(k));
    const double x = kThird.position(mu);
    std::int64_t v = 1;
    double u = 0.0;
    if (x >= 1.0) {
      v = int_part(x);
      u = x - static_cast<double>(v);
    }
    // Below mu = 1.6 (x < 1) the table has no entry; the value at mu = 1.6
    // (v = 1, u = 0) is used. For CL >= 0.8 and mu < 1.6 every C_m is at most
    // P(N >= 1) = 1 - exp(-mu) < 0.7981 < CL, so CMax stays below any critical
    // value of at least CL there and the sign of fup, which is all the
    // multiple-root scan looks at, does not depend on the value chosen; the
    // critical value also changes slowly near 1.6 and is raised to CL anyway.
    // Continuing the first block keeps the result continuous at mu = 1.6.
    value = bilinear(t, u, c3.CMaxtab3(k, v), c3.CMaxtab3(k, v + 1), c3.CMaxtab3(k + 1, v), c3.CMaxtab3(k + 1, v + 1));
  } else {
    const std::int64_t k = cl_point(kMain.cl_grid.position(CL));
    if (!cl_served(k, c.NCL)) stop(cl_refusal(CL, kMain.cl_grid.origin, kMain.cl_grid.scale, c.NCL, kMain.file));

    const bool low = usetable2 && mu <= mucut;
    std::int64_t v = 0;
    double u = 0.0;
    std::int64_t n = 0;
    double L = 0.0;
    if (low) {
      // Low table position: three pieces of the fixed grid, meeting at mu 6
      // (x = 177) and 12 (x = 297). Below mu = 1.6 the result is 0.
      const double x = kLow.position(mu);
      if (x < 1.0) return 0.0;
      v = int_part(x);
      u = x - static_cast<double>(v);
    } else {
      // Main table: forward search for the mu interval from one of the stored
      // quarter points, chosen by two comparisons.
      L = std::log(mu);
      std::int64_t s = 0;
      if (c.mugrid(c.iq2) >= mu) {
        s = (c.mugrid(c.iq1) >= mu) ? 2 : c.iq1;
      } else {
        s = (c.mugrid(c.iq3) >= mu) ? c.iq2 : c.iq3;
      }
      for (std::int64_t i = s; i <= c.Nmu; ++i) {
        if (c.mugrid(i) >= mu) {
          n = i;
          break;
        }
      }
      if (n == 0) {  // beyond the last listed mu: use the last one
        n = c.Nmu;
        L = c.logmugrid(c.Nmu);
      }
    }

    const double t = (CL - c.CLgrid(k)) / (c.CLgrid(k + 1) - c.CLgrid(k));
    if (mu > c.mugrid(c.Nmu) && c.asyA(1, 1) != 0.0) {
      // Asymptotic form a + b/sqrt(mu) beyond the last listed mu.
      const double r = std::sqrt(mu);
      value = blend(t, c.asyA(k, j) + c.asyB(k, j) / r, c.asyA(k + 1, j) + c.asyB(k + 1, j) / r);
    } else if (low) {
      // Low table: bilinear in CL and mu.
      const auto& table2 = store_->cmax_low().table2;
      value = bilinear(t, u, table2(k, j, v), table2(k, j, v + 1), table2(k + 1, j, v), table2(k + 1, j, v + 1));
    } else {
      // Main table: linear in CL and in ln mu.
      const std::int64_t m = n - 1;
      u = (L - c.logmugrid(m)) / (c.logmugrid(m + 1) - c.logmugrid(m));
      value = bilinear(t, u, c.CMaxtab(k, j, m), c.CMaxtab(k, j, m + 1), c.CMaxtab(k + 1, j, m),
                       c.CMaxtab(k + 1, j, m + 1));
    }
  }

  // Never below the level itself (also when the value is not a number).
  if (value < CL || std::isnan(value)) return CL;
  return value;
}

std::optional<CMaxRefusal> Lookups::cmax_refusal(double CL, std::int64_t Ifmin) const {
  using namespace tables::detail;
  // The main table fixes the columns and the CL points of the main and low
  // tables; the third table's CL grid is fixed by its layout.
  const CMaxMain& c = store_->cmax_main();
  if (Ifmin > c.Nf || Ifmin < 1) return ifmin_refusal(Ifmin, c.Nf);
  if (switches_.usetable3) {
    if (!cl_served(cl_point(kThird.cl_position(CL)), kCL3)) {
      return cl_refusal(CL, kThird.cl_origin, kThird.cl_scale, kCL3, kThird.file);
    }
  }
  if (!cl_served(cl_point(kMain.cl_grid.position(CL)), c.NCL)) {
    return cl_refusal(CL, kMain.cl_grid.origin, kMain.cl_grid.scale, c.NCL, kMain.file);
  }
  return std::nullopt;
}

double Lookups::critical_below_until(double CL, std::int64_t Ifmin, double from, double to, double ceiling) const {
  using namespace tables::detail;
  // Rounding of the interpolation and of the node values formed here (a few
  // units in the last place of values near 1) is far below this.
  constexpr double kMargin = 1e-9;
  const double none = from - 1.0;
  const CMaxMain& c = store_->cmax_main();
  const bool third_on = switches_.usetable3;
  if (Ifmin > c.Nf || Ifmin < 1 || !(from <= to) || !(to <= mucut) || !(from >= kLow.mu(1))) return none;
  const double limit = ceiling - kMargin;
  // The value below CL is raised to CL (also a value that is not a number).
  if (!(CL <= limit)) return none;
  // Scans the points v0, v0 + 1, ... of one table (node value N(v), the
  // lookup's interpolation in CL at that point) while they stay at or below
  // the limit. A mu whose block position has integer part w reads points w
  // and w + 1, and rounding may take the position of a point's own mu a hair
  // below it: every mu up to that of point w is safe once the points up to
  // w + 1 are, and the scan starts one point below the first mu.
  // Returns the mu of the last safe point reached (below `start` if none).
  const auto scan = [&](const auto& layout, std::int64_t first_point, std::int64_t last_point, double start, double end,
                        const auto& node) {
    const std::int64_t v0 = std::max<std::int64_t>(first_point, int_part(layout.position(start)) - 1);
    const std::int64_t v_end = std::min<std::int64_t>(last_point, int_part(layout.position(end)) + 2);
    double reached = start - 1.0;
    for (std::int64_t v = v0; v <= v_end; ++v) {
      if (!(node(v) <= limit)) break;
      // Points v0..v are safe: every mu up to that of point v - 1.
      if (v - 1 >= v0) reached = std::min(end, layout.mu(v - 1));
      if (v == v_end) reached = end;
    }
    return reached < start ? start - 1.0 : reached;
  };
  double reached = none;
  double start = from;
  if (third_on && start <= mucut3) {
    const CMaxThird& c3 = store_->cmax_third();
    std::int64_t k = int_part(kThird.cl_position(CL));
    if (k == 0) k = 1;
    if (k < 1 || k > kCL3 - 1) return none;
    const double t = (CL - c3.CL3grid(k)) / (c3.CL3grid(k + 1) - c3.CL3grid(k));
    const double end = std::min(to, mucut3);
    // Below mu = 1.6 the lookup uses point 1.
    const double r = scan(kThird, 1, kThird.blocks_used, start, end,
                          [&](std::int64_t v) { return blend(t, c3.CMaxtab3(k, v), c3.CMaxtab3(k + 1, v)); });
    if (r < start) return none;
    if (r < end || !(to > mucut3)) return r;
    reached = r;
    // The low table answers from just above the third table's end.
    start = mucut3;
  }
  std::int64_t k = int_part(kMain.cl_grid.position(CL));
  if (k == 0) k = 1;
  if (k < 1 || k >= c.NCL) return reached;
  const double t = (CL - c.CLgrid(k)) / (c.CLgrid(k + 1) - c.CLgrid(k));
  const std::int64_t j = Ifmin;
  const auto& table2 = store_->cmax_low().table2;
  // With the asymptotic block ending the main table below the end of the low
  // table, the lookup takes that form there instead: not covered.
  if (c.asyA(1, 1) != 0.0 && !(to <= c.mugrid(c.Nmu))) return reached;
  const double r = scan(kLow, 1, kLow.blocks_used, start, to,
                        [&](std::int64_t v) { return blend(t, table2(k, j, v), table2(k + 1, j, v)); });
  if (r < start) return reached;
  return r;
}

MainTableGrid Lookups::main_table_grid() const {
  const tables::detail::CMaxMain& c = store_->cmax_main();
  return {std::span<const double>(&c.mugrid(1), static_cast<std::size_t>(c.Nmu)), c.asyA(1, 1) != 0.0};
}

}  // namespace ul
