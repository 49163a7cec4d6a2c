// Text files of the option program's analyses:
// - a fractions file of hypotheses: one line each, a name, a factor the limit
//   is multiplied by, and the signal fraction of every event under that
//   hypothesis;
// - a spectra file of hypotheses: for each, its name, its parameter, its
//   scale (expected signal events per unit of the quantity limited) and its
//   signal distribution over the observed variable, tabulated as a spectrum
//   dN/dx or a CDF;
// - the observed values of the events (e.g. energies), one a line;
// - the shape of the background of toy experiments (a sample, a histogram, a
//   tabulated CDF or a spectrum), on the signal's fraction axis or on the
//   observed variable.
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
  double scale = 1.0;             // a factor: the limit times it is the scaled limit (as ScaleNum/ScaleDen)
  std::vector<double> fractions;  // increasing, within 0..1
  std::int64_t line = 0;
};

/// "NAME SCALE F1 F2 ... FN" on each line; N may be 0. The fractions are
/// checked (finite, within 0..1, increasing) and the scale (finite).
std::vector<HypothesisLine> read_hypotheses(const std::string& path);

/// A hypothesis of a spectra file.
struct SpectrumHypothesis {
  std::string name;
  double parameter = 0.0;  // e.g. a mass, in the caller's unit
  double scale = 1.0;      // expected signal events per unit of the quantity limited: scaled limit = limit / scale
  SignalShape shape;
  std::int64_t line = 0;  // its "hypothesis" line
};

/// The spectra file: for each hypothesis a line
///     hypothesis NAME PARAMETER EVENTS_PER_UNIT spectrum|cdf
/// followed by its points, one "X VALUE" a line with X strictly increasing:
/// VALUE is dN/dx (finite, at least 0; linear between the points and
/// integrated exactly) for `spectrum`, the CDF (non-decreasing, 0 at the
/// first point and 1 at the last, within 1e-9; linear between) for `cdf`.
/// The range of the hypothesis is its first to its last point. Names are
/// unique; PARAMETER is finite; SCALE is finite and above 0.
std::vector<SpectrumHypothesis> read_spectrum_hypotheses(const std::string& path);

/// Observed values of the events: one finite number a line, any order.
struct ObservedValues {
  std::vector<double> values;       // in file order
  std::vector<std::int64_t> lines;  // the line of each
};
ObservedValues read_observed_values(const std::string& path);

enum class ShapeFormat { Sample, Histogram, Cdf, Spectrum };

/// The axis a background shape is given on: the signal's fraction axis (0 to
/// 1) or the observed variable of a spectra file (any finite value).
enum class ShapeAxis { SignalFraction, Observed };

/// Sample: one value a line. Histogram: "LOW HIGH CONTENT" a line, each bin
/// starting where the one before ended. Cdf: "X F" a line, F from 0 at the
/// first line to 1 at the last. Spectrum: "X DNDX" a line, linear between.
/// On the signal's fraction axis every position must lie within 0..1.
BackgroundShape read_shape(const std::string& path, ShapeFormat format, ShapeAxis axis = ShapeAxis::SignalFraction);

}  // namespace ul::analysis
