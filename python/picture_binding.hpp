// What the single-limit picture of the Python module draws: CMax(mu) against
// its critical value on a grid of mu, for events already checked.
#pragma once

#include <pybind11/pybind11.h>

namespace ul::python {

/// Adds the private routine _limit_picture_data() to the module.
void register_picture(pybind11::module_& m);

}  // namespace ul::python
