// The state of one limit computation.
//
// The search works on a SearchContext: its records (what the search and fup
// share, and what the search leaves for its caller), the table lookups with
// their switches, the diagnostics' saved value and an observer. Every
// program, tool and the public API compute on contexts of their own; two
// contexts never share anything but the loaded tables, which are only read,
// so limits may be computed on as many threads at once as there are
// contexts. (The plain entry points of the api layer run on a context of
// their default instance and copy its records out after each call.)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "statistic/records.hpp"
#include "tables/lookups.hpp"

namespace ul::detail {

/// Called after every completed evaluation of fup with its argument, its
/// call flag and its result; empty by default (diagnostics and tests).
using FupObserver = std::function<void(double mu, std::int32_t flag, double result)>;

struct SearchContext {
  explicit SearchContext(Lookups l) noexcept : lookups(l) {}

  SearchRecords c;           // the state the search and fup share
  LimitOutputs u;            // the reported interval and the extra roots
  Lookups lookups;           // the tables and the switches of this computation
  int fraction_threads = 0;  // threads of the interval fractions (0: the project's rule)
  double fupsave = 0.0;      // first value of a search, for the "RZERO will fail" diagnostic
  FupObserver observer;      // called after every completed evaluation of fup; empty by default
  /// Whether the sound-limit checks may take the lower bounds of fup (the
  /// one-interval bound fup_interval_bound, and that of the interval holding
  /// the whole expectation, point by point and stretch by stretch) for fup
  /// where they settle a check; off only to compare against the full
  /// evaluations.
  bool interval_bound = true;
  /// Whether a root (or the large-N estimate) is checked to be the limit
  /// (sound_limit); off only to measure the root search alone (bench/search).
  bool sound_checks = true;
};

/// The first steps of a limit for N events (0 <= N <= kMaxEvents; FC and, with
/// a known background muB != 0, FB with room for N + 2 values): the switch
/// mucut, muB and the fmin values; FC[0] = 0 and FC[N+1] = 1 in the caller's
/// array; with a background FB[0] = 0, FB[N+1] = 1 and the copies FCcopy,
/// FBcopy of both (room for them made here; room for f is the caller's).
void set_up_events(SearchContext& ctx, std::int64_t N, double* FC, double muB, double* FB);

/// The records as the search hands them to fup: set_up_events, then N, CL
/// and Ifmin and, without a known background, the fractions f(0..N). fup may
/// then be evaluated at any mu (the statistic of these events). CL and
/// Ifmin are not checked here.
void set_up_statistic(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB,
                      double* FB);

/// fup on a context.
double fup(SearchContext& ctx, const double& mu, const std::int32_t& flag);

/// The first m whose interval fup's loop over m never passes (its f(m) is
/// above fmin and at least 1, so the loop stops there), N + 1 when there is
/// none: fup looks at every m below it and at it. Without a known background,
/// where f is fixed for the whole search (with one, f depends on mu).
std::int64_t fup_last_interval(const SearchContext& ctx);

/// A lower bound of fup(ctx, mu) from the interval of m events alone, its
/// probability minus the critical value at mu: CMax is the largest
/// probability of the intervals fup looks at, so as long as fup looks at m
/// (f(m) above fmin, and no smaller m at which its loop stops: m <= last,
/// from fup_last_interval, without a background; with one, f(0..m) at mu
/// are computed here as fup computes them and looked through) and cannot
/// abandon its evaluation at mu (a ConfLevNew status of 2 wherever the
/// finite-mu form enters, which the tables give only for a negative mu), the
/// bound is at most fup, both being rounded alike from the same probability
/// and critical value. -infinity where these conditions do not hold (no
/// bound). Writes nothing in the record; with a background it uses the
/// context's scratch row, which fup rewrites before it reads it.
double fup_interval_bound(const SearchContext& ctx, double mu, std::int64_t m, std::int64_t last);

/// The points just above the abrupt falls of an interval's probability in
/// (a, b) that take it from above the critical value to below it, for the
/// intervals fup(ctx, .) reads without a background (f(m) fixed, m up to the
/// first f(m) >= 1, f(m) above fmin), below the switch (from there on the
/// large-mu form has no falls); the smallest out.size() of them, increasing.
/// The interval probabilities at one mu, kept by fup_fall_points for its
/// next call (the walk asks for consecutive stretches, each beginning where
/// the last one ended): values at mu for every m it looked at.
struct FallCache {
  double mu = -1.0;
  double critical = 0.0;
  std::vector<double> p;
  std::vector<double> next;  // scratch for the values at the far end
};
std::size_t fup_fall_points(const SearchContext& ctx, double a, double b, std::span<double> out,
                            FallCache* cache = nullptr);

/// Between two points looked at, the falls are looked for only where F at
/// one of them lies below this: the largest fall of an interval's
/// probability from a value above 0.75 in the shipped probability tables is
/// 1.9e-4 (2000 fractions, every m, mu from 1 to 54.5).
inline constexpr double kFallWindow = 1e-3;

}  // namespace ul::detail
