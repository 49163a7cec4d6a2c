// Text files of the option program's analyses: a file of hypotheses (one
// line each: a name, a scale factor and the signal fraction of every event
// under that hypothesis) and the shape of the background of toy experiments
// (a sample, a histogram or a tabulated CDF on the signal's fraction axis).
//
// Fields are separated by blanks; blank lines and lines starting with '#'
// are skipped. Every problem is a ul::FatalError naming the file, the line
// and the field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/toys.hpp"

namespace ul::analysis {

struct HypothesisLine {
  std::string name;
  double scale = 1.0;              // the limit is multiplied by it in the result
  std::vector<double> fractions;   // increasing, within 0..1
  std::int64_t line = 0;
};

/// "NAME SCALE F1 F2 ... FN" on each line; N may be 0. The fractions are
/// checked (finite, within 0..1, increasing) and the scale (finite).
std::vector<HypothesisLine> read_hypotheses(const std::string& path);

enum class ShapeFormat { Sample, Histogram, Cdf };

/// Sample: one value a line. Histogram: "LOW HIGH CONTENT" a line, each bin
/// starting where the one before ended. Cdf: "X F" a line, F from 0 at the
/// first line to 1 at the last. Every value must lie within 0..1 (the
/// signal's fraction axis).
BackgroundShape read_shape(const std::string& path, ShapeFormat format);

}  // namespace ul::analysis
