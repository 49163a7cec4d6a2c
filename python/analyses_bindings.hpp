// The analyses' part of the Python module (exclusion curves, expected limits).
#pragma once

#include <pybind11/pybind11.h>

namespace ul::python {

/// Adds BackgroundModel, ExpectedLimits, ExclusionCurve, exclusion_curve()
/// and expected_limits() to the module.
void register_analyses(pybind11::module_& m);

}  // namespace ul::python
