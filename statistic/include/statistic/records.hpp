// The layouts of the shared records of the limit search (the records
// themselves, fupcom and upperlimcom, are the default instance's:
// api/default_instance.hpp).
//
// fupcom holds the state that UpperLim and fup share; upperlimcom holds the
// outputs that a caller reads after UpperLim. Both live for the whole run,
// are zero at start and keep their contents between calls. Arrays are
// indexed as the quantities they hold: f[m] for m = 0..N, FCcopy[i] for
// i = 0..N+1, fmin[1..7], prob[0..9], Endpoints[1..2], ExtraRoots[1..2].
#pragma once

#include <array>
#include <cstdint>

namespace ul {

/// Largest number of events UpperLim accepts.
inline constexpr std::int64_t kMaxEvents = 599999;
/// Size of the per-event arrays of fupcom (indices 0 to 600,000).
inline constexpr std::int64_t kFupArraySize = 600001;

struct FupCommon {
  std::array<double, kFupArraySize> f;  // f(m): largest expected fraction of an interval with m events
  std::int64_t N;
  double CL;
  std::int64_t Ifmin;
  double mucut;          // 54.5: fup uses ConfLevNew up to here, Cinf above
  std::int64_t ncalls;   // fup evaluations since the last call with flag 1
  std::int64_t istat;    // status of the last table call; 5 after a ConfLevNew status of 2
  std::array<double, kFupArraySize> FCcopy;  // copies of FC and FB, only with a known background
  std::array<double, kFupArraySize> FBcopy;
  double muB;
  std::array<double, 8> fmin;  // fmin[1..7]
  std::array<double, 10> prob; // prob[0..9] of the last evaluation
  std::int64_t mmax;
};

struct UpperLimCommon {
  std::array<std::int64_t, 3> Endpoints;  // Endpoints[1..2]
  std::array<double, 3> ExtraRoots;       // ExtraRoots[1..2]
};

}  // namespace ul
