// The default instance of the search: the records fupcom and upperlimcom, the
// context on them, and the plain entry points UpperLim and fup.
#include "api/default_instance.hpp"

#include <array>
#include <utility>

#include "search/upper_lim.hpp"
#include "tables/lookups.hpp"

namespace ul {

// Static storage, zero at program start, sized for the largest N.
FupCommon fupcom{};
UpperLimCommon upperlimcom{};

namespace {
// The default context's scratch row, sized for the largest N.
std::array<double, kFupArraySize> background_rows;
}  // namespace

detail::SearchContext& detail::default_context() {
  static SearchContext ctx{FupView::of(fupcom), upperlimcom, default_lookups(), background_rows.data(), 0, 0.0, {}};
  ctx.lookups = default_lookups();
  return ctx;
}

detail::FupObserver detail::set_fup_observer(FupObserver o) {
  return std::exchange(default_context().observer, std::move(o));
}

double fup(const double& mu, const std::int32_t& flag) { return detail::fup(detail::default_context(), mu, flag); }

double UpperLim(double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB, double* FB,
                std::int64_t& status) {
  return detail::upper_lim(detail::default_context(), CL, Ifmin, N, FC, muB, FB, status);
}

detail::ScanResult detail::multiple_root_scan(double CL, double main_root) {
  return multiple_root_scan(default_context(), CL, main_root);
}

}  // namespace ul
