// The records of one computation and the set-up of the statistic for a
// list of events.
#include "statistic/records.hpp"

#include "statistic/context.hpp"
#include "statistic/fmin.hpp"
#include "statistic/interval_fractions_dispatch.hpp"
#include "tables/layout/cmaxf_low.hpp"

namespace ul::detail {

void SearchRecords::reserve(std::int64_t events, bool background) {
  const auto n = static_cast<std::size_t>(events) + 2;
  if (f.size() < n) f.resize(n);
  if (background) reserve_copies(events);
}

void SearchRecords::reserve_copies(std::int64_t events) {
  const auto n = static_cast<std::size_t>(events) + 2;
  if (FCcopy.size() < n) {
    FCcopy.resize(n);
    FBcopy.resize(n);
    background_rows.resize(n);
  }
}

void SearchRecords::clear_scalars() noexcept {
  N = 0;
  CL = 0.0;
  Ifmin = 0;
  mucut = 0.0;
  ncalls = 0;
  istat = 0;
  muB = 0.0;
  fmin = {};
  prob = {};
  mmax = 0;
}

void set_up_events(SearchContext& ctx, std::int64_t N, double* FC, double muB, double* FB) {
  SearchRecords& c = ctx.c;
  const bool background = muB != 0.0;  // a NaN muB counts as a known background
  if (background) c.reserve_copies(N);
  c.mucut = tables::layout::kCMaxfLow.mu_served;
  FC[0] = 0.0;
  FC[N + 1] = 1.0;
  c.muB = muB;
  for (std::size_t k = 1; k <= 7; ++k) c.fmin[k] = kFmin[k];
  if (background) {
    FB[0] = 0.0;
    FB[N + 1] = 1.0;
    for (std::int64_t i = 0; i <= N + 1; ++i) {
      c.FCcopy[static_cast<std::size_t>(i)] = FC[i];
      c.FBcopy[static_cast<std::size_t>(i)] = FB[i];
    }
  }
}

void set_up_statistic(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB,
                      double* FB) {
  set_up_events(ctx, N, FC, muB, FB);
  SearchRecords& c = ctx.c;
  c.reserve(N, false);
  c.N = N;
  c.CL = CL;
  c.Ifmin = Ifmin;
  if (muB == 0.0) interval_fractions_using(best_fraction_kernel(), ctx.fraction_threads, FC, N, c.f.data());
}

}  // namespace ul::detail
