// Many limits at once: one per signal hypothesis of an exclusion curve, or
// one per toy experiment of an expected limit, spread over threads.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/limit_engine.hpp"
#include "analysis/toys.hpp"
#include "base/progress.hpp"

namespace ul::analysis {

/// The limit for each list of signal fractions, in the order of the lists,
/// on up to `threads` threads (0: every core; never more than the engine
/// can use). Each result is what a separate call for that list gives. A bad
/// list throws the ArgumentError of the first bad list, whatever the threads.
///
/// With a known background in the engine's settings, `known_background[i]`
/// holds its fractions at the events of list i (one list each; empty
/// without a known background), subtracted as a single limit subtracts it.
///
/// Each limit counts one unit of `progress` (its total is the caller's to
/// state: Progress::expect), which is checked before each limit: a stop
/// throws ul::Cancelled once the limits under way have ended, and no result
/// is returned.
std::vector<Result> compute_limits(const LimitEngine& engine, std::span<const std::span<const double>> lists,
                                   int threads, const Progress& progress = {},
                                   std::span<const std::span<const double>> known_background = {});

/// The limits of toy experiments under several hypotheses, from the same
/// toys: fractions[h] holds the signal fractions under hypothesis h of every
/// toy's values, toy t at [offsets[t], offsets[t+1]) (as ToyEvents stores
/// them). Result [h][t]; every limit on up to `threads` threads, each what a
/// separate call gives. With a known background in the engine's settings,
/// `known_background` holds its fractions at every toy's values, laid out as
/// each fractions[h] (the same under every hypothesis: the known background
/// does not depend on the signal). Progress as compute_limits.
std::vector<std::vector<Result>> limits_under_hypotheses(const LimitEngine& engine,
                                                         std::span<const std::vector<double>> fractions,
                                                         std::span<const std::size_t> offsets, int threads,
                                                         const Progress& progress = {},
                                                         std::span<const double> known_background = {});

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
