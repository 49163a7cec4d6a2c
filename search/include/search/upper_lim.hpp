// The limit search of one computation: what UpperLim computes, on the
// context it is given (a program's, a Workspace's, the default instance's).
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

/// The limit on a context: CL in [0.8, 0.995], Ifmin in 1..7, N in
/// 0..599,999 events with FC[1..N] their increasing signal fractions (FC with
/// room for N + 2 values; FC[0] and FC[N+1] are set here). muB is the known
/// background (0: none), FB[1..N] its fractions at each event (room for
/// N + 2 when muB != 0; may be null when muB == 0). Returns the limit with
/// the known background taken off; the status word gets the flags of
/// ul::status; the reported interval and the extra roots are left in
/// ctx.u, the search's state in ctx.c. An argument out of range writes its
/// console line and throws ul::ProgramStop naming the parameter; the
/// lookups may stop so too (tables that serve a narrower range).
double upper_lim(SearchContext& ctx, double CL, std::int64_t Ifmin, std::int64_t N, double* FC, double muB, double* FB,
                 std::int64_t& status);

}  // namespace ul::detail
