// The limit search of one computation: what UpperLim computes, on the
// context it is given (the default instance's, or a Workspace's own).
#pragma once

#include <cstdint>
#include <string_view>

#include "statistic/context.hpp"
#include "upperlim/status.hpp"

namespace ul {

/// The confidence levels a limit is computed at: the one range that UpperLim,
/// the public API and the front ends check.
inline constexpr double kMinCL = 0.8;
inline constexpr double kMaxCL = 0.995;
inline constexpr std::string_view kCLRange = "0.8 to 0.995";
/// Whether CL lies in the range (a NaN does not).
[[nodiscard]] constexpr bool cl_accepted(double CL) noexcept { return CL >= kMinCL && CL <= kMaxCL; }

/// The minimum-fraction columns Ifmin selects (statistic/fmin.hpp).
inline constexpr std::int64_t kMinIfmin = 1;
inline constexpr std::int64_t kMaxIfmin = 7;
inline constexpr std::string_view kIfminRange = "1 to 7";
[[nodiscard]] constexpr bool ifmin_accepted(std::int64_t Ifmin) noexcept {
  return Ifmin >= kMinIfmin && Ifmin <= kMaxIfmin;
}

}  // namespace ul

namespace ul::detail {

// The flags of the status word are named once, in upperlim/status.hpp
// (ul::status::kFlags).

/// UpperLim on a context (see UpperLim, api/default_instance.hpp).
double upper_lim(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB,
                 double* FB, std::int64_t& status);

}  // namespace ul::detail
