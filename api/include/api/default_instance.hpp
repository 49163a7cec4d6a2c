// The default instance of the search: the process-wide records fupcom and
// upperlimcom, the context that runs on them with the default tables, and
// the plain entry points UpperLim and fup that compute on it.
//
// One computation at a time: the plain entry points share these records.
// ul::Workspace (upperlim/upperlim.hpp) computes limits on a state of its own.
#pragma once

#include <cstdint>

#include "search/limit_search.hpp"
#include "statistic/context.hpp"
#include "statistic/records.hpp"
#include "upperlim/status.hpp"

namespace ul {

extern FupCommon fupcom;
extern UpperLimCommon upperlimcom;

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

/// fup: CMax(mu) minus its critical value; the limit is where it crosses
/// zero. mu is the trial expected number of all events (known background
/// included); flag is RZERO's call flag (1 starts a new search).
double fup(const double& mu, const std::int32_t& flag);

namespace detail {

/// The default context of the plain entry points, its lookups refreshed from
/// the default instance's switches.
SearchContext& default_context();

/// Installs an observer of fup on the default context and returns the
/// previous one.
FupObserver set_fup_observer(FupObserver observer);

/// The multiple-root scan on the default context (the records fupcom and
/// upperlimcom).
ScanResult multiple_root_scan(double CL, double main_root);

}  // namespace detail

}  // namespace ul
