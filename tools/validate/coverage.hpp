// Coverage of the 90 % upper limit: the fraction of simulated experiments
// whose limit (CL 0.9, Ifmin 1, no known background: the batch program's) is
// at least the true expected signal.
//
// The experiments run on threads of one process, sharing one set of loaded
// tables, each thread with a workspace of its own. Experiment e draws from
// its own stream, so the counts do not depend on the number of threads.
#pragma once

#include <cstdint>
#include <vector>

#include "tablegen/parallel.hpp"
#include "upperlim/upperlim.hpp"

namespace ul::validate {

struct CoverageCase {
  double mu = 0.0;          // true expected signal
  double background = 0.0;  // expected number of unknown background events (0: pure signal)
  double bg_from = 0.4;     // the background lies uniformly in this range of the fraction axis
  double bg_to = 0.45;
};

struct CoverageResult {
  CoverageCase c;
  std::uint64_t experiments = 0;
  std::uint64_t covered = 0;        // limit >= mu
  std::uint64_t search_failed = 0;  // status word with the failed-search flag
  std::uint64_t messages = 0;       // console lines the library wrote
  [[nodiscard]] double coverage() const {
    return experiments ? static_cast<double>(covered) / static_cast<double>(experiments) : 0.0;
  }
  /// Binomial standard error of the estimated coverage, sqrt(p(1 - p)/n).
  [[nodiscard]] double sigma() const;
  /// The standard error that a coverage of exactly 0.9 would have,
  /// sqrt(0.09/n): the scale of a test of the nominal level.
  [[nodiscard]] double sigma_nominal() const;
};

/// Runs `experiments` experiments of the case on `workers` threads (0: one
/// per core), with `tables` (shared by the threads, each with a workspace of
/// its own). `case_id` keys the random streams (distinct cases must use
/// distinct ids). Rethrows the error of a thread that failed.
CoverageResult run_coverage(const Tables& tables, const CoverageCase& c, std::uint64_t experiments, std::uint64_t seed,
                            std::uint32_t case_id, int workers);

/// The same for the experiments [range.begin, range.end) only (one shard of
/// a case); the counts of the shards of a case add up to those of the whole.
CoverageResult run_coverage_range(const Tables& tables, const CoverageCase& c, ul::jobs::IndexRange range,
                                  std::uint64_t seed, std::uint32_t case_id, int workers);

/// The limit for one experiment (used by the threads), on `workspace`.
Result coverage_limit(const CoverageCase& c, std::uint64_t seed, std::uint32_t case_id, std::uint64_t e,
                      std::vector<double>& fc, Workspace& workspace, const Tables& tables);

}  // namespace ul::validate
