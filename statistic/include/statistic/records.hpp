// The records of one limit computation: the state that the search and fup
// share (SearchRecords) and what the search leaves for its caller
// (LimitOutputs). Each computation has its own; nothing here is shared
// between computations.
//
// Arrays are indexed as the quantities they hold: f[m] for m = 0..N,
// FCcopy[i] and FBcopy[i] for i = 0..N+1, fmin[1..7], prob[0..9],
// Endpoints[1..2], ExtraRoots[1..2]. The records keep their contents from
// one computation to the next unless they are cleared: a computation
// overwrites what it computes and leaves the rest (prob of an m it did not
// evaluate, ExtraRoots when its scan found no roots).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace ul {

/// Largest number of events a limit is computed for.
inline constexpr std::int64_t kMaxEvents = 599999;

}  // namespace ul

namespace ul::detail {

struct SearchRecords {
  std::vector<double> f;  // f(m): largest expected fraction of an interval with m events
  std::int64_t N = 0;
  double CL = 0.0;
  std::int64_t Ifmin = 0;
  double mucut = 0.0;          // the switch to the large-mu form (the end of the low table)
  std::int64_t ncalls = 0;     // fup evaluations since the last call with flag 1
  std::int64_t istat = 0;      // status of the last table call; 5 after a ConfLevNew status of 2
  std::vector<double> FCcopy;  // copies of FC and FB, only with a known background
  std::vector<double> FBcopy;
  double muB = 0.0;
  std::array<double, 8> fmin{};   // fmin[1..7]
  std::array<double, 10> prob{};  // prob[0..9] of the last evaluation
  std::int64_t mmax = 0;
  // Scratch of the background form (N + 1 values), written before it is read
  // (also by the const lower bounds of fup).
  mutable std::vector<double> background_rows;

  /// Room for N events: f for N + 2 values and, with a known background, the
  /// copies and the scratch row too. Arrays only grow; values already held
  /// stay, new ones are 0.
  void reserve(std::int64_t events, bool background);
  /// The same for the copies and the scratch row alone (the set-up of a
  /// limit, which needs f only for N > 0).
  void reserve_copies(std::int64_t events);
  /// The scalars back to their state before a first computation (0). The
  /// arrays keep their room and values: a computation writes every element
  /// it reads first.
  void clear_scalars() noexcept;
};

struct LimitOutputs {
  std::array<std::int64_t, 3> Endpoints{};  // Endpoints[1..2]
  std::array<double, 3> ExtraRoots{};       // ExtraRoots[1..2]
};

}  // namespace ul::detail
