// The limit search of one computation: what UpperLim computes, on the
// context it is given (the default instance's, or a Workspace's own).
#pragma once

#include <cstdint>

#include "statistic/context.hpp"
#include "upperlim/status.hpp"

namespace ul::detail {

// The flags of the status word are named once, in upperlim/status.hpp
// (ul::status::kFlags).

/// UpperLim on a context (see UpperLim, api/default_instance.hpp).
double upper_lim(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB,
                 double* FB, std::int64_t& status);

}  // namespace ul::detail
