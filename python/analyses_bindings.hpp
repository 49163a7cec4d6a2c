// Exclusion curves and expected limits of the extension.
#pragma once

#include <pybind11/pybind11.h>

namespace ul::python {

/// Adds exclusion_curve, expected_limits and the check of a toy background's
/// count to the module.
void register_analyses(pybind11::module_& m);

}  // namespace ul::python
