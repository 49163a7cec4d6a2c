#include "analysis/exclusion.hpp"

#include <algorithm>

#include "analysis/detail/parallel_for.hpp"
#include "upperlim/status.hpp"

namespace ul::analysis {

std::vector<LimitOutcome> compute_limits(const LimitEngine& engine, std::span<const std::span<const double>> lists,
                                         int threads) {
  std::vector<LimitOutcome> out(lists.size());
  const int t = std::max(1, std::min(detail::resolve_threads(threads), engine.useful_threads()));
  // One workspace per worker, reused for every limit it computes.
  std::vector<Workspace> workspaces(static_cast<std::size_t>(t));
  detail::parallel_for(
      lists.size(), t, [&](std::size_t i, std::size_t worker) { out[i] = engine.compute(lists[i], workspaces[worker]); },
      1);
  return out;
}

bool search_failed(std::int64_t status) noexcept {
  return (status & status::kBackgroundOnly) == status::kSearchFailed;
}

ExpectedLimit expected_limit(std::span<const LimitOutcome> toy_outcomes) {
  ExpectedLimit e;
  e.toys = toy_outcomes.size();
  std::vector<double> limits;
  limits.reserve(toy_outcomes.size());
  for (const auto& o : toy_outcomes) {
    limits.push_back(o.limit);
    if (search_failed(o.status)) ++e.failed;
  }
  if (!limits.empty()) e.quantiles = quantiles(std::move(limits), kBandProbabilities);
  return e;
}

}  // namespace ul::analysis
