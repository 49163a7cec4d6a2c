// Dense coverage: for a true mu, pure-signal experiments through the limit
// search at several confidence levels and minimum fractions, counting the
// covered experiments, the statistic's own coverage at the true mu
// (fup(mu) <= 0) and the "losses": experiments that the statistic does not
// exclude at the true mu but whose limit lies below it.
//
// The experiments run on threads of one process (base/parallel.hpp), which
// share the loaded tables and each compute on a search context of their own;
// experiment e of a point draws from its own stream (keyed by the seed and by
// mu), so the counts do not depend on the number of threads. One experiment
// serves every (CL, fmin) of the point that asks for at least e + 1
// experiments.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "upperlim/upperlim.hpp"

namespace ul::validate {

struct DenseCombo {
  double cl = 0.9;
  std::int64_t ifmin = 1;  // 1: fmin = 0; 5: fmin = 0.1
  std::uint64_t experiments = 0;
};

struct DenseCounts {
  std::uint64_t experiments = 0;
  std::uint64_t covered = 0;              // limit >= mu
  std::uint64_t not_excluded = 0;         // fup(mu) <= 0: the statistic itself covers
  std::uint64_t losses = 0;               // fup(mu) <= 0 and limit below mu by more than the search tolerance
  std::uint64_t losses_in_tolerance = 0;  // fup(mu) <= 0 and limit below mu by at most (|limit| + 1) 2e-4
  std::uint64_t moved = 0;                // status 512: the limit moved above a later crossing
  std::uint64_t failed = 0;               // status 64
  std::uint64_t messages = 0;             // console lines of the library
};

/// The experiments of one true mu for every combo, with `tables`, on
/// `workers` threads (0: the project's rule). Rethrows the error of the
/// first thread that failed. With `loss_file` not empty, every loss is
/// appended to it as one line (mu, CL, Ifmin, experiment, N, limit, status,
/// the event fractions).
std::vector<DenseCounts> run_dense_point(const Tables& tables, double mu, std::span<const DenseCombo> combos,
                                         std::uint64_t seed, int workers, const std::string& loss_file = {});

/// The binomial error of a critical value of the table that serves mu,
/// expressed in coverage: sqrt(CL (1 - CL) / n_table).
double table_error(double mu, double cl, std::uint64_t n_third, std::uint64_t n_low, std::uint64_t n_main);

/// The grids of true mu: "log" (40 values log-spaced from 2 to 1000),
/// "switch" (50 to 62 in steps of 0.5, across mu = 54.5), "twelve" (11 to 13
/// in steps of 0.25, across the table hand-over at 12), "rows" (2 to 50 in
/// steps of 0.5: every row boundary of the probability tables lies within
/// 0.25 of a point) and "all" (their union). Sorted, without repeats.
std::vector<double> dense_grid(const std::string& part);

}  // namespace ul::validate
