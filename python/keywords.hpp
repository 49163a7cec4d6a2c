// Keyword arguments shared by the routines of the Python module, converted
// and checked in one place so that every routine accepts the same values and
// rejects the others with the same message.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

namespace ul::python {

/// Ifmin from a call's `ifmin=` and `fmin=` (None when not given; at most one
/// of them; neither: 1, no minimum fraction). `ifmin` is an integer (a
/// Python int or anything with __index__, not a bool) from 1 to 7; `fmin` a
/// number (not a bool) equal to one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5.
/// Both are range-checked here, before anything else of the call is looked
/// at. Raises TypeError for a value of the wrong type and ValueError for one
/// out of range, each naming the keyword.
std::int64_t ifmin_keyword(const pybind11::object& ifmin, const pybind11::object& fmin);

}  // namespace ul::python
