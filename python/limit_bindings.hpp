// upper_limit and upper_limits of the extension.
#pragma once

#include <pybind11/pybind11.h>

namespace ul::python {

/// Adds upper_limit, upper_limits and the batch result (Batch) to the module.
void register_limits(pybind11::module_& m);

}  // namespace ul::python
