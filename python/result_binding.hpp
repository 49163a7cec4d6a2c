// The Python module's Result (ul::Result, bound once).
#pragma once

#include <pybind11/pybind11.h>

#include <string_view>

#include "upperlim/result.hpp"

namespace ul::python {

/// The field `name` of ul::kResultFields of `r` as Python shows it: numbers
/// as float and int, the flags as a dict, a pair as a tuple (None where the
/// result has none), the extra roots as a tuple, the warnings as a list of
/// dicts {kind, file, message}, the messages as a list of str.
pybind11::object result_field(const Result& r, std::string_view name);

/// Adds Result, RESULT_FIELDS and _result_from_state (unpickling) to the module.
void register_result(pybind11::module_& m);

}  // namespace ul::python
