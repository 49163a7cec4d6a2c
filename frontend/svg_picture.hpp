// The picture of a result, as SVG: the events on the signal's cumulative
// fraction axis with the interval that set the limit highlighted, and CMax(mu)
// against its critical value over mu with the limit marked.
#pragma once

#include <string>
#include <vector>

#include "frontend/cmax_curve.hpp"
#include "frontend/request.hpp"
#include "frontend/run_limit.hpp"

namespace ul::frontend {

inline constexpr int kSvgWidth = 800;
inline constexpr int kSvgHeight = 600;

/// The whole SVG document (kSvgWidth x kSvgHeight pixels).
std::string svg_picture(const Request& request, const LimitResult& result, const std::vector<CurvePoint>& curve);

}  // namespace ul::frontend
