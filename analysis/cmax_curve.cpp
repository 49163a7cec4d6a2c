#include "analysis/cmax_curve.hpp"

#include <algorithm>
#include <cmath>

#include "statistic/context.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace ul::analysis {

std::vector<CurvePoint> cmax_curve(const Request& r, double mu_lo, double mu_hi, int points) {
  const Tables& tables = tables_for(r.tables);
  const auto n = static_cast<std::int64_t>(r.events.size());
  // The statistic of these events as the search hands it to fup: the
  // fractions f(m) without a known background, the copies of the events
  // with one.
  std::vector<double> FC(r.events.size() + 2, 0.0);
  std::copy(r.events.begin(), r.events.end(), FC.begin() + 1);
  std::vector<double> FB;
  if (r.mub != 0.0) {
    FB.assign(r.events.size() + 2, 0.0);
    std::copy(r.background.begin(), r.background.end(), FB.begin() + 1);
  }
  detail::SearchContext ctx{Lookups(tables.store(), LookupSwitches{})};
  detail::set_up_statistic(ctx, r.cl, r.ifmin, n, FC.data(), r.mub, FB.empty() ? nullptr : FB.data());
  const detail::SearchRecords& c = ctx.c;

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
