// y_vs_CLf: the deviate y for a confidence level CL and a fraction f, from
// the single-precision table y_vs_CLf.txt of T = y (1 - 0.3 ln f) - 1.7 ln f
// on CL rows (0.8 to 0.974 by 0.001, 0.975 to 0.9999 by 0.0001) and f
// columns i/Nfy. Below f = 0.01, CL is carried over to f = 0.01 (or 0.1) by a
// power law; where that leaves the table, a normal approximation is used.
#include "tables/y_vs_clf.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/format.hpp"
#include "numerics/normal.hpp"
#include "tables/detail/farray.hpp"
#include "tables/detail/loading.hpp"
#include "tables/manifest.hpp"
#include "tables/detail/store.hpp"
#include "tables/lookups.hpp"

namespace ul {

namespace tables::detail {

namespace {
constexpr std::int64_t kRows = 425;
constexpr std::int64_t kMaxColumns = 100;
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
  FArray<double, 1, 425, 1, 100> ytab;
  FArray<double, 1, 425> CLygrid;

  void clear() noexcept {
    yhead1 = yhead2 = fNfy = 0.0;
    nyhead1 = Nfy = nyhead3 = nyhead4 = 0;
    ytab.clear();
    CLygrid.clear();
  }
};

namespace {
constexpr double ctop = 0.9999;  // highest accepted CL
constexpr double cbot = 0.8;     // lowest accepted CL
constexpr double f0 = 0.01;      // first fraction a small f is carried to
constexpr double f0a = 0.1;      // second fraction a small f is carried to
}  // namespace

std::shared_ptr<const YvsCLfCom> load_y_vs_clf(const TableSource& source) {
  static const io::Format f_header("(2F9.5,3I5,I9)");
  static const io::Format f_values("(10F9.5)");
  auto record = std::make_shared<YvsCLfCom>();
  auto& c = *record;
  // Table values as read, before widening.
  auto table4_owner = std::make_unique<FArray<float, 1, 425, 1, 100>>();
  auto& table4 = *table4_owner;
  auto r = open_table(source, "y_vs_CLf.txt");

  float h1 = 0.0F;
  float h2 = 0.0F;
  std::int32_t n1 = 0;
  std::int32_t nfy = 0;
  std::int32_t n3 = 0;
  std::int32_t n4 = 0;
  r.read(f_header, {h1, h2, n1, nfy, n3, n4});
  check_count(r, 1, "the number of f columns Nfy", nfy, 2, kMaxColumns);
  c.yhead1 = static_cast<double>(h1);
  c.yhead2 = static_cast<double>(h2);
  c.nyhead1 = n1;
  c.Nfy = nfy;
  c.nyhead3 = n3;
  c.nyhead4 = n4;
  c.fNfy = static_cast<double>(c.Nfy);

  for (std::int64_t i = 1; i <= c.Nfy; ++i) {
    r.read(f_values, {table4.run(1, kRows, i)});
    for (std::int64_t k = 1; k <= kRows; ++k) c.ytab(k, i) = static_cast<double>(table4(k, i));
  }
  for (std::int64_t k = 1; k <= kRows; ++k) {
    const auto dk = static_cast<double>(k);
    c.CLygrid(k) = (k <= 175) ? dk * 0.001 + 0.799 : dk * 0.0001 + 0.9574;
  }
  warn_about_provenance(r.name());
  return record;
}

}  // namespace tables::detail

double y_vs_CLf(double CL, double f, std::int64_t& status) { return default_lookups().y_vs_CLf(CL, f, status); }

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
    io::console_free({fp, " is an out of range value of f in y_vs_CLf"});
    stop_program("f", "0 to 1");
  }
  // Column position: f = i/Nfy, i clamped to 1..Nfy-1 before the weight.
  const double x = c.fNfy * fp;
  std::int64_t i = int_part(x);
  if (i < 1) i = 1;
  if (i > c.Nfy - 1) i = c.Nfy - 1;
  const double u = x - static_cast<double>(i);

  if (CLp < cbot || CLp > ctop) {
    io::console_free({CLp, " is an out of range value of CL in y_vs_CLf"});
    stop_program("CL", "0.8 to 0.9999");
  }
  // Row position with the nominal step of each part of the CL grid.
  std::int64_t k = 0;
  double step = 0.0;
  if (CLp < 0.975) {
    k = int_part(1000.0 * (CLp - 0.799));
    step = 0.001;
  } else {
    k = int_part(10000.0 * (CLp - 0.9574));
    if (k < 176) k = 176;
    step = 0.0001;
  }
  // The rounding of the products keeps k in 1..424 for CL' in [0.8, 0.9999];
  // the clamp only guards the array bounds.
  if (k < 1) k = 1;
  if (k > kRows - 1) k = kRows - 1;
  const double t = (CLp - c.CLygrid(k)) / step;

  const double T = (1.0 - t) * ((1.0 - u) * c.ytab(k, i) + u * c.ytab(k, i + 1)) +
                   t * ((1.0 - u) * c.ytab(k + 1, i) + u * c.ytab(k + 1, i + 1));
  return (1.7 * std::log(fp) + T) / (1.0 - 0.3 * std::log(fp));
}

}  // namespace ul
