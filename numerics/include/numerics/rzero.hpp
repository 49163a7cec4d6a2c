// RZERO: a zero of a function of one variable inside a bracket, by parabolic
// interpolation through the three latest points with bisection as fallback,
// a side-step test before accepting a point, and a limit on counted calls.
// On the tests' worked cases the zero found lies within 0.56 R of the true
// one (detail/rzero_impl.hpp gives the figures).
#pragma once

#include <concepts>
#include <cstdint>

namespace ul {

/// F is called as F(x, flag) with x a const double& and flag a const
/// std::int32_t& (1 on the first call, 2 during the search, 3 at the root).
/// On success X0 is the zero and R > 0 the tolerance reached; on failure
/// X0 = 0 and R < 0 (or R = 0 for A = B with F(A) != 0).
template <class Fn>
requires std::invocable<Fn&, const double&, const std::int32_t&>
void RZERO(double A, double B, double& X0, double& R, double EPS, std::int32_t MXF, Fn&& F);

}  // namespace ul

#include "numerics/detail/rzero_impl.hpp"
