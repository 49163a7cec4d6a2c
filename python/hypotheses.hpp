// Signal hypotheses from Python and the signal fractions of values under them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/spectrum.hpp"

namespace ul::python {

/// One signal hypothesis: a callable CDF or a tabulated shape over the
/// observed variable, where it goes from 0 to 1, and what it is called.
struct Hypothesis {
  std::string name;
  pybind11::object cdf;                        // a callable, or None
  std::optional<analysis::SignalShape> shape;  // a tabulated spectrum or CDF
  std::optional<std::pair<double, double>> range;
  double events_per_unit = 1.0;  // expected signal events per unit of the quantity limited
  double parameter = std::numeric_limits<double>::quiet_NaN();
};

/// A hypothesis from a dict (keys name, cdf, spectrum, range,
/// events_per_unit, parameter), an object with those attributes, or a bare
/// callable (its CDF); `index` names it when it has no name.
Hypothesis hypothesis_of(const pybind11::handle& obj, std::size_t index);

/// The range over which a hypothesis's CDF goes from 0 to 1: its own, the
/// call's, or its tabulation's.
std::pair<double, double> range_of(const Hypothesis& h, const std::optional<std::pair<double, double>>& common);

/// A callable's values at x, called once on the whole array when it accepts
/// one, else value by value. An exception of the callable that is not an
/// Exception (KeyboardInterrupt, SystemExit) propagates as it is.
std::vector<double> call_cdf(const pybind11::object& cdf, const std::vector<double>& x, const std::string& who);

/// Values in groups: group g is values[offsets[g] .. offsets[g+1]).
struct ValueGroups {
  const std::vector<double>& values;
  const std::vector<std::size_t>& offsets;
};

/// The signal fractions of each group of values (each sorted) under a
/// hypothesis, checked: values inside the range, CDF 0 and 1 at the range's
/// ends, fractions within 0..1 and non-decreasing within each group.
/// `describe(i)` names value i in messages ("events[3]", "background value 2
/// of toy 7").
std::vector<double> fractions_of(const Hypothesis& h, std::pair<double, double> range, const ValueGroups& g,
                                 const std::function<std::string(std::size_t)>& describe);

}  // namespace ul::python
