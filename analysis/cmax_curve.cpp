#include "analysis/cmax_curve.hpp"

#include <algorithm>
#include <cmath>

#include "statistic/context.hpp"
#include "statistic/fmin.hpp"
#include "statistic/interval_fractions.hpp"
#include "statistic/records.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace ul::analysis {

std::vector<CurvePoint> cmax_curve(const Request& r, double mu_lo, double mu_hi, int points) {
  const Tables& tables = tables_for(r.tables);
  const auto n = static_cast<std::int64_t>(r.events.size());
  // fup takes its events from its record, set up as UpperLim sets it: the
  // fractions f(m) without a known background, the copies of the events
  // with one.
  detail::OwnRecords rec;
  rec.prepare(n);
  rec.mucut = tables::layout::kCMaxfLow.mu_served;
  rec.muB = r.mub;
  for (std::size_t k = 1; k <= 7; ++k) rec.fmin[k] = kFmin[k];
  std::vector<double> FC(r.events.size() + 2, 0.0);
  std::copy(r.events.begin(), r.events.end(), FC.begin() + 1);
  FC.back() = 1.0;
  if (r.mub == 0.0) {
    interval_fractions(FC.data(), n, rec.f.data());
  } else {
    std::copy(FC.begin(), FC.end(), rec.FCcopy.begin());
    rec.FBcopy[0] = 0.0;
    std::copy(r.background.begin(), r.background.end(), rec.FBcopy.begin() + 1);
    rec.FBcopy[static_cast<std::size_t>(n) + 1] = 1.0;
  }
  rec.N = n;
  rec.CL = r.cl;
  rec.Ifmin = r.ifmin;
  detail::SearchContext ctx{rec.view(), rec.u, Lookups(tables.store(), LookupSwitches{}), rec.background_rows.data(),
                            0, 0.0, {}};
  const detail::FupView& c = ctx.c;

  std::vector<CurvePoint> out;
  out.reserve(static_cast<std::size_t>(std::max(points, 0)));
  for (int k = 0; k < points; ++k) {
    const double mu = points == 1 ? mu_lo : mu_lo + (mu_hi - mu_lo) * k / (points - 1);
    const double critical = ctx.lookups.CMaxinf(r.cl, r.ifmin, mu);
    const double d = detail::fup(ctx, mu, 1);
    if (c.istat == 5) continue;  // evaluation abandoned: no CMax at this mu
    out.push_back({mu, d + critical, critical});
  }
  return out;
}

TableLevels table_levels(const Request& r) {
  const detail::TableStore& store = tables_for(r.tables).store();
  TableLevels t;
  t.lowest = tables::detail::level(store.conf_lev(), 1);
  t.lowest_fine = tables::detail::level(store.conf_lev_new(), 1);
  t.floor = tables::detail::level(store.conf_lev(), 2);
  t.floor_fine = tables::detail::level(store.conf_lev_new(), 2);
  return t;
}

void curve_range(const Request& r, const Result& x, double& mu_lo, double& mu_hi) {
  mu_lo = std::max(tables::layout::kCMaxfLow.mu(1), r.mub);
  const double root = x.limit + r.mub;
  const double n = static_cast<double>(x.n_events);
  const double upper_bracket = n + 4.0 * std::sqrt(n) + 5.0;
  const bool usable = x.valid() && x.has_interval() && root > mu_lo;
  mu_hi = usable ? std::max(root + 4.0, 1.5 * root) : std::max(mu_lo + 10.0, upper_bracket);
}

}  // namespace ul::analysis
