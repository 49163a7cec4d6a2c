// Coverage runs on threads of one process, each with a workspace of its own.
#include "validate/coverage.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "jobs/shard.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/random_stream.hpp"
#include "upperlim/upperlim.hpp"

namespace ul::validate {

namespace detail {

// Each case takes two neighbouring substreams, 300 + 2 case_id for the signal and the next one for
// the background, so case 3 draws from 306 and 307 and no two ids overlap. Changing the base or
// the spacing changes every simulated experiment.
constexpr std::uint32_t kCoverageSubstream = 300;

struct Counts {
  std::uint64_t covered = 0;
  std::uint64_t failed = 0;
  std::uint64_t messages = 0;
};

// The work of one thread: experiments [range.begin, range.end).
Counts worker(const CoverageCase& c, std::uint64_t seed, std::uint32_t case_id, ul::jobs::IndexRange range,
              const Tables& tables) {
  Counts counts;
  Workspace workspace;
  std::vector<double> fc;
  for (std::uint64_t e = range.begin; e < range.end; ++e) {
    ul::check_interrupt();  // Ctrl-C stops the run within one experiment
    const Result r = coverage_limit(c, seed, case_id, e, fc, workspace, tables);
    if (r.limit >= c.mu) ++counts.covered;
    if (r.has(status::kSearchFailed)) ++counts.failed;
    // The library's console lines (e.g. of the starting estimate) are counted, not shown.
    counts.messages += r.console.size();
  }
  return counts;
}

}  // namespace detail

double CoverageResult::sigma() const {
  if (experiments == 0) return 0.0;
  const double p = coverage();
  return std::sqrt(p * (1.0 - p) / static_cast<double>(experiments));
}

// Unlike sigma(), this does not shrink to zero when every experiment is covered; 10000 experiments
// give sqrt(0.09 / 10000) = 0.003 whatever the outcome.
double CoverageResult::sigma_nominal() const {
  if (experiments == 0) return 0.0;
  return std::sqrt(0.9 * 0.1 / static_cast<double>(experiments));
}

namespace {

// The events of experiment e: fc[0] = 0, the N fractions, fc[N + 1] = 1.
void draw_events(const CoverageCase& c, std::uint64_t seed, std::uint32_t case_id, std::uint64_t e,
                 std::vector<double>& fc) {
  using ul::tablegen::RandomStream;
  using ul::tablegen::StageId;
  // Signal: the events below mu of a unit-rate process, at fractions t/mu.
  RandomStream signal(seed, StageId::validation, e, detail::kCoverageSubstream + 2 * case_id);
  fc.assign(1, 0.0);
  // Summing exponential gaps until they pass mu gives a Poisson number of events, already in
  // ascending order.
  for (double t = signal.exponential(); t < c.mu; t += signal.exponential()) fc.push_back(t / c.mu);
  // Background: Poisson(background) events uniform in [bg_from, bg_to).
  if (c.background > 0.0) {
    // A stream of its own leaves the signal events of an experiment unchanged when the background
    // is varied.
    RandomStream bg(seed, StageId::validation, e, detail::kCoverageSubstream + 2 * case_id + 1);
    for (double t = bg.exponential(); t < c.background; t += bg.exponential()) {
      fc.push_back(c.bg_from + (c.bg_to - c.bg_from) * (t / c.background));
    }
    // The background was appended behind the signal, so the two must be merged into ascending
    // order. The sort runs before the closing 1 is added and skips the leading 0.
    std::sort(fc.begin() + 1, fc.end());
  }
  fc.push_back(1.0);
}

}  // namespace

Result coverage_limit(const CoverageCase& c, std::uint64_t seed, std::uint32_t case_id, std::uint64_t e,
                      std::vector<double>& fc, Workspace& workspace, const Tables& tables) {
  draw_events(c, seed, case_id, e, fc);
  Options options;  // CL 0.9, Ifmin 1
  // The workspace takes the events without the two ends; with no events fc holds just 0 and 1 and
  // the span is empty.
  return workspace.upper_limit(std::span<const double>(fc.data() + 1, fc.size() - 2), options, tables);
}

CoverageResult run_coverage(const Tables& tables, const CoverageCase& c, std::uint64_t experiments, std::uint64_t seed,
                            std::uint32_t case_id, int workers) {
  return run_coverage_range(tables, c, {0, experiments}, seed, case_id, workers);
}

CoverageResult run_coverage_range(const Tables& tables, const CoverageCase& c, ul::jobs::IndexRange range,
                                  std::uint64_t seed, std::uint32_t case_id, int workers) {
  const std::uint64_t experiments = range.size();
  workers = std::max(1, ul::thread_count(workers));
  workers = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), std::max<std::uint64_t>(experiments, 1)));
  const auto offset = [&](ul::jobs::IndexRange part) {
    return ul::jobs::IndexRange{range.begin + part.begin, range.begin + part.end};
  };
  std::vector<detail::Counts> counts(static_cast<std::size_t>(workers));
  ul::parallel_for(static_cast<std::size_t>(workers), workers, [&](std::size_t w, std::size_t) {
    counts[w] = detail::worker(c, seed, case_id,
                               offset(ul::jobs::shard_range(experiments, static_cast<int>(w), workers)), tables);
  });
  CoverageResult result;
  result.c = c;
  result.experiments = experiments;
  for (const detail::Counts& k : counts) {
    result.covered += k.covered;
    result.search_failed += k.failed;
    result.messages += k.messages;
  }
  return result;
}

}  // namespace ul::validate
