// A ul::Result as Python sees it: the dict of its fields (ul::kResultFields,
// by name and in that order), from which the package builds its Result.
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

/// Every field of `r` by name, in the order of ul::kResultFields.
pybind11::dict result_dict(const Result& r);

/// Adds RESULT_FIELDS (the names, in order) and RESULT_FIELD_DOCS (name ->
/// form and meaning) to the module.
void register_result_fields(pybind11::module_& m);

}  // namespace ul::python
