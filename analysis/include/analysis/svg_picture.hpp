// The picture of a result, as SVG: the events on the signal's cumulative
// fraction axis with the interval that set the limit highlighted, and CMax(mu)
// against its critical value over mu with the limit marked.
#pragma once

#include <string>
#include <vector>

#include "analysis/cmax_curve.hpp"
#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"

namespace ul::analysis {

inline constexpr int kSvgWidth = 800;
inline constexpr int kSvgHeight = 600;

/// The whole SVG document (kSvgWidth x kSvgHeight pixels), with a caption
/// under the plot explaining what is marked: the region where CMax is below
/// the tables' lowest probability, the switch of statistic at mu = 54.5, a
/// background-only exclusion, a failed search, other crossings.
std::string svg_picture(const Request& request, const Result& result, const std::vector<CurvePoint>& curve,
                        const TableLevels& levels = {});

}  // namespace ul::analysis
