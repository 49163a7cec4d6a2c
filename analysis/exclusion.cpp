#include "analysis/exclusion.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>

#include "analysis/request.hpp"

#include "base/parallel.hpp"
#include "upperlim/status.hpp"

namespace ul::analysis {

std::vector<Result> compute_limits(const LimitEngine& engine, std::span<const std::span<const double>> lists,
                                   int threads, const Progress& progress,
                                   std::span<const std::span<const double>> known_background) {
  const bool known = engine.settings().known_background > 0.0;
  if (known && known_background.size() != lists.size()) {
    throw request_error(Param::Background,
                        std::to_string(known_background.size()) + " lists of known-background fractions for " +
                            std::to_string(lists.size()) + " lists of events; one is needed for each");
  }
  if (!known && !known_background.empty()) {
    throw request_error(Param::Background,
                        "known-background fractions were given with no known background; give its expected number "
                        "(above 0) as well");
  }
  progress.check();
  std::vector<Result> out(lists.size());
  const int t = std::max(1, std::min(thread_count(threads), engine.useful_threads()));
  // One workspace per worker, reused for every limit it computes.
  std::vector<Workspace> workspaces(static_cast<std::size_t>(t));
  parallel_for(
      lists.size(), t,
      [&](std::size_t i, std::size_t worker) {
        progress.check();
        out[i] = engine.compute(lists[i], known ? known_background[i] : std::span<const double>{}, workspaces[worker]);
        progress.advance(1);
      },
      1);
  return out;
}

std::vector<std::vector<Result>> limits_under_hypotheses(const LimitEngine& engine,
                                                         std::span<const std::vector<double>> fractions,
                                                         std::span<const std::size_t> offsets, int threads,
                                                         const Progress& progress,
                                                         std::span<const double> known_background) {
  const std::size_t n_toys = offsets.empty() ? 0 : offsets.size() - 1;
  const std::size_t n_values = n_toys == 0 ? 0 : offsets.back();
  for (const auto& f : fractions) {
    if (f.size() != n_values) throw std::logic_error("limits_under_hypotheses: fractions not laid out as the toys");
  }
  const bool known = engine.settings().known_background > 0.0;
  if (known && known_background.size() != n_values) {
    throw request_error(Param::Background, std::to_string(known_background.size()) +
                                               " known-background fractions for " + std::to_string(n_values) +
                                               " toy events; one is needed for each");
  }
  std::vector<std::span<const double>> lists;
  std::vector<std::span<const double>> known_lists;
  lists.reserve(fractions.size() * n_toys);
  for (const auto& f : fractions) {
    for (std::size_t t = 0; t < n_toys; ++t) {
      lists.emplace_back(f.data() + offsets[t], offsets[t + 1] - offsets[t]);
      if (known) known_lists.emplace_back(known_background.data() + offsets[t], offsets[t + 1] - offsets[t]);
    }
  }
  std::vector<Result> all = compute_limits(engine, lists, threads, progress, known_lists);
  std::vector<std::vector<Result>> per_hypothesis(fractions.size());
  for (std::size_t h = 0; h < fractions.size(); ++h) {
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(h * n_toys);
    per_hypothesis[h].assign(std::make_move_iterator(first),
                             std::make_move_iterator(first + static_cast<std::ptrdiff_t>(n_toys)));
  }
  return per_hypothesis;
}

bool search_failed(std::int64_t status) noexcept { return !status::valid(status); }

ExpectedLimit expected_limit(std::span<const Result> toy_outcomes) {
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
