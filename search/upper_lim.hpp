// UpperLim: the upper limit on the expected number of signal events.
#pragma once

#include <cstdint>

#include "search/records.hpp"
#include "upperlim/status.hpp"

namespace ul {

// The flags of the status word are named once, in upperlim/status.hpp
// (ul::status::kFlags).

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
/// off; the status word gets the flags of ul::status. Endpoints and
/// ExtraRoots are left in upperlimcom. Argument errors write a console line
/// and stop the program (ul::ProgramStop, naming the parameter). Runs on the
/// default instance (the records fupcom and upperlimcom, the default tables);
/// ul::Workspace computes limits on a state of its own.
double UpperLim(double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB, double* FB,
                std::int64_t& status);

}  // namespace ul
