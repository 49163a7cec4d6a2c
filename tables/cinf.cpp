// Cinf: the large-mu form of C_m(x, mu) in the variables y = (m - x)/sqrt(x)
// and f = x/mu, interpolated in ymintable.txt on the coordinate
// t = y (1 - 0.3 ln f) - 1.7 ln f and the rows f = i/nf; below f = 0.01 the
// value at f = 0.01 raised to a power.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detail/farray.hpp"
#include "detail/interpolate.hpp"
#include "detail/loading.hpp"
#include "io/format.hpp"
#include "tables/layout/ymintable.hpp"
#include "tables/lookups.hpp"
#include "tables/manifest.hpp"
#include "tables/store.hpp"

namespace ul {

namespace tables::detail {

namespace {
constexpr const auto& kLayout = layout::kYmintable;
constexpr std::int64_t kMaxPoints = kLayout.max_points;
constexpr std::int64_t kMaxRows = kLayout.max_rows;
}  // namespace

// Record cinfcom (only this file reads or writes it).
struct CinfCom {
  std::int64_t nf = 0;
  std::int64_t nt = 0;
  double tmin = 0.0;
  double tmax = 0.0;
  double dt = 0.0;
  double rnf = 0.0;
  double log_f0 = 0.0;  // ln f0 (below), by the same std::log the lookup applies to f
  // The values at the single precision of the file, each widened exactly
  // where it is used: half the memory of doubles, so that the whole table
  // (2000 x 100 points) stays in a core's second-level cache.
  FArray<float, 1, kMaxPoints, 1, kMaxRows> ctab;
};

namespace {
constexpr double f0 = 0.01;  // smallest fraction the table serves directly
}  // namespace

std::shared_ptr<const CinfCom> load_cinf(const TableSource& source) {
  static const io::Format f_row(kLayout.values_format);
  auto record = std::make_shared<CinfCom>();
  auto& c = *record;
  auto r = open_table(source, kLayout.file);
  TableDigest digest(r);

  const layout::HeaderLine h = layout::read_header_line(r);
  const float tmin4 = h.reals[layout::kCinfTmin];
  const float tmax4 = h.reals[layout::kCinfTmax];
  const std::int32_t nf4 = h.integers[layout::kCinfRows];
  const std::int32_t nt4 = h.integers[layout::kCinfPoints];
  check_count(r, 1, "the number of f rows nf", nf4, kLayout.min_rows, kMaxRows);
  check_count(r, 1, "the number of points per row nt", nt4, kLayout.min_points, kMaxPoints);
  if (!(tmax4 > tmin4)) {
    reject(r, 1, "tmax " + number_text(tmax4) + " is not above tmin " + number_text(tmin4));
  }
  c.tmin = static_cast<double>(tmin4);
  c.tmax = static_cast<double>(tmax4);
  c.nf = nf4;
  c.nt = nt4;

  // Each row read at single precision, then widened.
  const auto per_line = static_cast<std::int64_t>(f_row.values_per_pass());
  const std::int64_t lines_per_row = (c.nt + per_line - 1) / per_line;
  // Each row: probabilities from 0 to 1 that do not rise along t.
  const auto read_row = [&](io::RecordReader& in, std::int64_t i) {
    std::vector<float> row(static_cast<std::size_t>(c.nt));
    in.read(f_row, {std::span<float>(row)});
    const std::int64_t first_line = in.line_number() - lines_per_row + 1;
    for (std::int64_t j = 1; j <= c.nt; ++j) {
      const double v = row[static_cast<std::size_t>(j - 1)];
      const std::int64_t line = first_line + (j - 1) / per_line;
      if (!(v >= 0.0 && v <= 1.0)) {
        check_probability(in, line, "the value at point " + std::to_string(j) + " of row " + std::to_string(i), v);
      }
      if (j > 1 && v > c.ctab(j - 1, i)) {
        reject(in, line,
               "the value at point " + std::to_string(j) + " of row " + std::to_string(i) + " (" + number_text(v) +
                   ") is above the one before it (" + number_text(c.ctab(j - 1, i)) + "); a row falls along t");
      }
      c.ctab(j, i) = row[static_cast<std::size_t>(j - 1)];
    }
  };
  if (read_blocks_in_parallel(r, lines_per_row, c.nf, c.nf, read_row) < 0) {
    for (std::int64_t i = 1; i <= c.nf; ++i) read_row(r, i);
  }
  expect_end(r, "row " + std::to_string(c.nf));
  c.dt = (c.tmax - c.tmin) / static_cast<double>(c.nt);
  c.rnf = static_cast<double>(c.nf);
  // Computed at run time (not folded by the compiler, whose rounding of a
  // constant logarithm may differ from the library's): the bits of every
  // lookup below f0 are those of std::log(f0) there.
  const volatile double f0_here = f0;
  c.log_f0 = std::log(f0_here);
  digest.check_provenance();
  return record;
}

}  // namespace tables::detail

double Lookups::Cinf(double y, double f, std::int64_t& status) const {
  using namespace tables::detail;
  const CinfCom& c = store_->cinf();

  status = 0;
  if (f > 1.0) {
    status = 4;
    return 1.0;
  }
  if (f < 1e-10) {
    status = 5;
    return 1.0;
  }
  double fe = f;
  if (f < 0.01) {
    // Below the first row: evaluate at f0, raise to a power afterwards.
    status = 1;
    fe = f0;
  }
  // One logarithm (none below f0), used twice.
  const double lf = status == 1 ? c.log_f0 : std::log(fe);
  const double t = -1.7 * lf + y * (1.0 - 0.3 * lf);
  if (t < c.tmin) {
    status = 2;
    return 1.0;
  }
  if (t > c.tmax) {
    status = 3;
    return 0.0;
  }

  // Row index: f = i/nf; clamped to 1..nf-1.
  const double s = c.rnf * fe;
  std::int64_t i = int_part(s);
  if (i < 1) i = 1;
  if (i > c.nf - 1) i = c.nf - 1;
  const double wf = s - static_cast<double>(i);

  // Point index: t = tmin + j dt; the lower clamp is 2, so near tmin the
  // value is extrapolated from points 2 and 3.
  const double u = (t - c.tmin) / c.dt;
  std::int64_t j = int_part(u);
  if (j < 2) j = 2;
  if (j > c.nt - 1) j = c.nt - 1;
  const double wt = u - static_cast<double>(j);

  double v = bilinear(wf, wt, static_cast<double>(c.ctab(j, i)), static_cast<double>(c.ctab(j + 1, i)),
                      static_cast<double>(c.ctab(j, i + 1)), static_cast<double>(c.ctab(j + 1, i + 1)));
  if (status == 1) v = std::pow(v, (1.0 / f - 0.94) / (1.0 / f0 - 0.94));
  return v;
}

ProbabilityBounds Lookups::cinf_path_bounds(std::int64_t m, double fm, double a, double b) const {
  using namespace tables::detail;
  const CinfCom& c = store_->cinf();
  // For a fixed f the lookup reads one pair of rows with a fixed weight wf,
  // and along t it is the line through points j and j + 1 of both rows
  // blended (j clamped to 2..nt-1): a continuous function of t, made of
  // lines whose slopes are at most 0 (the loader refuses a row that rises
  // along t). t = -1.7 ln f + y (1 - 0.3 ln f) falls as y does (1 - 0.3 ln f
  // > 0 for f <= 1), and y = (m - x)/sqrt(x) = m/sqrt(x) - sqrt(x) falls as
  // x = f mu rises. So along mu the value only rises, except where t drops
  // below tmin (the value becomes 1, from the extrapolation at tmin, which
  // may lie above 1) or from above tmax (0 before, so a rise); the power
  // taken below f0 keeps the order. The rounding of y, t and the
  // interpolation moves a value by far less than kMargin.
  constexpr double kMargin = 1e-9;
  ProbabilityBounds r;
  if (!(fm >= 1e-10) || !(fm <= 1.0) || !(a > 0.0) || !(b >= a)) return r;
  const auto at = [&](double mu) {
    const double x = fm * mu;
    std::int64_t status = 0;
    return Cinf((static_cast<double>(m) - x) / std::sqrt(x), fm, status);
  };
  const double va = at(a);
  const double vb = at(b);
  r.at_start = va;
  r.reach = b;
  r.floor = std::min(va, 1.0) - kMargin;
  if (va <= 1.0) r.rise = 0.0;
  // The value at b bounds the stretch from above unless t there lies below
  // tmin (where the value 1 follows a possibly higher extrapolation).
  const double lf = fm < f0 ? c.log_f0 : std::log(fm);
  const double xb = fm * b;
  const double tb = -1.7 * lf + (static_cast<double>(m) - xb) / std::sqrt(xb) * (1.0 - 0.3 * lf);
  r.ceiling = tb > c.tmin + 1e-9 ? vb + kMargin : HUGE_VAL;
  return r;
}

double Lookups::cinf_whole_min(double y_lo, double y_hi) const {
  using namespace tables::detail;
  const CinfCom& c = store_->cinf();
  // At f = 1: t = y (ln f = 0), row nf - 1 with weight 1 on row nf, the
  // point j = int((t - tmin)/dt) clamped to 2..nt-1: a line through points j
  // and j + 1 of row nf, continuous from one j to the next.
  if (!(y_lo <= y_hi)) return -HUGE_VAL;
  if (y_hi < c.tmin) return 1.0;
  if (y_hi > c.tmax) return 0.0;
  const double lo = std::max(y_lo, c.tmin);
  std::int64_t status = 0;
  double least = HUGE_VAL;
  bool nan = false;
  const auto take = [&](double v) {
    nan = nan || std::isnan(v);
    if (v < least) least = v;
  };
  take(Cinf(lo, 1.0, status));
  take(Cinf(y_hi, 1.0, status));
  const std::int64_t j_lo = std::max<std::int64_t>(2, int_part((lo - c.tmin) / c.dt));
  const std::int64_t j_hi = std::min<std::int64_t>(c.nt, int_part((y_hi - c.tmin) / c.dt) + 1);
  for (std::int64_t j = j_lo; j <= j_hi; ++j) take(static_cast<double>(c.ctab(j, c.nf)));
  if (nan) return -HUGE_VAL;
  return least - 1e-12;
}

}  // namespace ul
