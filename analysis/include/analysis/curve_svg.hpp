// The picture of an exclusion curve: the observed limit against the
// hypotheses' parameter, with the expected median and its 68 % and 95 %
// bands, as SVG (render it to PNG with any SVG renderer, e.g. rsvg-convert).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "upperlim/errors.hpp"

namespace ul::analysis {

struct LimitCurvePlot {
  std::vector<double> parameter;  // x of each hypothesis (any order; drawn sorted)
  std::vector<double> observed;   // observed limit (empty: none); NaN points are left out
  // Expected limit (all empty, or one value per hypothesis): median and the
  // quantiles at 2.5, 16, 84 and 97.5 %.
  std::vector<double> median, q025, q16, q84, q975;
  std::string x_label = "parameter";
  std::string x_unit;
  std::string y_label = "upper limit";
  std::string y_unit;
  std::string title;
  std::string cl_text = "90 %";  // confidence level as shown in the legend
  std::optional<bool> log_x;     // unset: logarithmic when every x > 0 and they span a factor 20 or more
  std::optional<bool> log_y;     // likewise for every limit and band value shown
};

/// The SVG document (800 x 560 pixels). The legend is placed in the corner
/// of the plot where it covers no curve, band or point, or above the plot
/// when every corner is taken. Throws ul::ArgumentError when the arrays
/// differ in length, nothing is finite, or a log axis is asked for with a
/// value that is not positive.
std::string limit_curve_svg(const LimitCurvePlot& plot);

}  // namespace ul::analysis
