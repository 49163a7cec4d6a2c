// UpperLim: the upper limit on the expected number of signal events.
#pragma once

#include <cstdint>

#include "search/records.hpp"

namespace ul {

/// Status-word flags of UpperLim.
namespace status_bits {
inline constexpr std::int64_t kEstimateNotConverged = 1;
inline constexpr std::int64_t kEstimateYStatus1 = 4;
inline constexpr std::int64_t kEstimateYStatus2 = 8;
inline constexpr std::int64_t kFinalYStatus1 = 16;
inline constexpr std::int64_t kFinalYStatus2 = 32;
inline constexpr std::int64_t kSearchFailed = 64;
inline constexpr std::int64_t kBackgroundOnly = 192;
inline constexpr std::int64_t kThreeRoots = 256;
/// The root found was not the limit: fup was not positive somewhere above it
/// (just above a point where the statistic or its critical value jumps, just
/// above the root itself, or on a stretch where fup is exactly zero), and the
/// limit is the next crossing above that point. ExtraRoots(1) holds the root,
/// ExtraRoots(2) the point where fup was found not positive.
inline constexpr std::int64_t kRaisedAboveLaterCrossing = 512;
}  // namespace status_bits

/// The minimum interval fractions selected by Ifmin 1..7 (single-precision
/// values of 0, 0.01, 0.02, 0.05, 0.1, 0.2 and 0.5, held in double).
inline constexpr std::array<double, 8> kFmin = {0.0, 0.0, 0.009999999776482582, 0.019999999552965164,
                                                0.05000000074505806, 0.10000000149011612,
                                                0.20000000298023224, 0.5};

/// CL in [0.8, 0.995], Ifmin in 1..7, N in 0..599,999 events with FC[1..N]
/// their increasing signal fractions (FC must have room for N + 2 elements;
/// FC[0] and FC[N+1] are set here). muB is the known background (0: none),
/// FB[1..N] its fractions at each event (room for N + 2 when muB != 0; may
/// be null when muB == 0). Returns the limit with the known background taken
/// off; the status word gets the flags above. Endpoints and ExtraRoots are
/// left in upperlimcom. Argument errors write a console line and stop the
/// program (ul::ProgramStop).
double UpperLim(double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB, double* FB,
                std::int64_t& status);

}  // namespace ul
