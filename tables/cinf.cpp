// Cinf: the large-mu form of C_m(x, mu) in the variables y = (m - x)/sqrt(x)
// and f = x/mu, interpolated in ymintable.txt on the coordinate
// t = y (1 - 0.3 ln f) - 1.7 ln f and the rows f = i/nf; below f = 0.01 the
// value at f = 0.01 raised to a power.
#include "tables/cinf.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "io/format.hpp"
#include "tables/detail/farray.hpp"
#include "tables/detail/loading.hpp"
#include "tables/manifest.hpp"
#include "tables/detail/store.hpp"
#include "tables/lookups.hpp"

namespace ul {

namespace tables::detail {

namespace {
constexpr std::int64_t kMaxPoints = 2000;
constexpr std::int64_t kMaxRows = 100;
}  // namespace

// Record cinfcom (only this file reads or writes it).
struct CinfCom {
  std::int64_t nf = 0;
  std::int64_t nt = 0;
  double tmin = 0.0;
  double tmax = 0.0;
  double dt = 0.0;
  double rnf = 0.0;
  FArray<double, 1, 2000, 1, 100> ctab;

  void clear() noexcept {
    nf = nt = 0;
    tmin = tmax = dt = rnf = 0.0;
    ctab.clear();
  }
};

namespace {
constexpr double f0 = 0.01;  // smallest fraction the table serves directly
}  // namespace

std::shared_ptr<const CinfCom> load_cinf(const TableSource& source) {
  static const io::Format f_header("(2F9.5,3I5,I9)");
  static const io::Format f_row("(10F9.6)");
  auto record = std::make_shared<CinfCom>();
  auto& c = *record;
  // Table values as read, before widening.
  auto table4_owner = std::make_unique<FArray<float, 1, 2000, 1, 100>>();
  auto& table4 = *table4_owner;
  auto r = open_table(source, "ymintable.txt");

  float tmin4 = 0.0F;
  float tmax4 = 0.0F;
  std::int32_t ignored1 = 0;
  std::int32_t nf4 = 0;
  std::int32_t nt4 = 0;
  std::int32_t ignored2 = 0;
  r.read(f_header, {tmin4, tmax4, ignored1, nf4, nt4, ignored2});
  check_count(r, 1, "the number of f rows nf", nf4, 2, kMaxRows);
  check_count(r, 1, "the number of points per row nt", nt4, 2, kMaxPoints);
  if (!(tmax4 > tmin4)) {
    reject(r, 1, "tmax " + number_text(tmax4) + " is not above tmin " + number_text(tmin4));
  }
  c.tmin = static_cast<double>(tmin4);
  c.tmax = static_cast<double>(tmax4);
  c.nf = nf4;
  c.nt = nt4;

  for (std::int64_t i = 1; i <= c.nf; ++i) {
    r.read(f_row, {table4.run(1, c.nt, i)});
    for (std::int64_t j = 1; j <= c.nt; ++j) c.ctab(j, i) = static_cast<double>(table4(j, i));
  }
  c.dt = (c.tmax - c.tmin) / static_cast<double>(c.nt);
  c.rnf = static_cast<double>(c.nf);
  warn_about_provenance(r.name());
  return record;
}

}  // namespace tables::detail

double Cinf(double y, double f, std::int64_t& status) { return default_lookups().Cinf(y, f, status); }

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
  const double t = -1.7 * std::log(fe) + y * (1.0 - 0.3 * std::log(fe));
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

  double v = (1.0 - wf) * ((1.0 - wt) * c.ctab(j, i) + wt * c.ctab(j + 1, i)) +
             wf * ((1.0 - wt) * c.ctab(j, i + 1) + wt * c.ctab(j + 1, i + 1));
  if (status == 1) v = std::pow(v, (1.0 / f - 0.94) / (1.0 / f0 - 0.94));
  return v;
}

}  // namespace ul
