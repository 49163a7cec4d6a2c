// Many limits at once: one per signal hypothesis of an exclusion curve, or
// one per toy experiment of an expected limit, spread over threads.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/limit_engine.hpp"
#include "analysis/toys.hpp"

namespace ul::analysis {

/// The limit for each list of signal fractions, in the order of the lists,
/// on up to `threads` threads (0: every core; never more than the engine
/// can use). Each result is what a separate call for that list gives. A bad
/// list throws the ArgumentError of the first bad list, whatever the threads.
std::vector<Result> compute_limits(const LimitEngine& engine, std::span<const std::span<const double>> lists,
                                         int threads);

/// The limits of toy experiments under several hypotheses, from the same
/// toys: fractions[h] holds the signal fractions under hypothesis h of every
/// toy's values, toy t at [offsets[t], offsets[t+1]) (as ToyEvents stores
/// them). Result [h][t]; every limit on up to `threads` threads, each what a
/// separate call gives.
std::vector<std::vector<Result>> limits_under_hypotheses(const LimitEngine& engine,
                                                               std::span<const std::vector<double>> fractions,
                                                               std::span<const std::size_t> offsets, int threads);

/// The expected limit of one hypothesis from its toys' limits.
struct ExpectedLimit {
  std::vector<QuantileEstimate> quantiles;  // at kBandProbabilities
  std::size_t toys = 0;
  std::size_t failed = 0;  // toys whose root search failed (status bit 64 without 128); counted in the quantiles
};

/// Quantiles at kBandProbabilities of the toys' limits.
ExpectedLimit expected_limit(std::span<const Result> toy_outcomes);

/// Whether the status word says the root search failed (the limit is not valid).
bool search_failed(std::int64_t status) noexcept;

}  // namespace ul::analysis
