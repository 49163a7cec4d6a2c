#include "result_binding.hpp"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace py = pybind11;
using namespace pybind11::literals;

namespace ul::python {

py::object result_field(const Result& r, std::string_view name) {
  if (name == "limit") return py::float_(r.limit);
  if (name == "cl") return py::float_(r.cl);
  if (name == "ifmin") return py::int_(r.ifmin);
  if (name == "fmin") return py::float_(r.fmin());
  if (name == "known_background") return py::float_(r.mub);
  if (name == "n_events") return py::int_(r.n_events);
  if (name == "status") return py::int_(r.status);
  if (name == "valid") return py::bool_(r.valid());
  if (name == "flags") {
    py::dict d;
    for (const auto& f : status::kFlags) d[py::str(std::string(f.name))] = py::bool_(r.has(f));
    return d;
  }
  if (name == "endpoints") {
    if (!r.has_interval()) return py::none();
    return py::make_tuple(r.endpoints[0], r.endpoints[1]);
  }
  if (name == "interval") {
    if (!r.has_interval()) return py::none();
    return py::make_tuple(r.interval[0], r.interval[1]);
  }
  if (name == "extra_roots") return py::tuple(py::cast(r.extra_roots));
  if (name == "warnings") {
    py::list l;
    for (const auto& w : r.warnings) {
      l.append(py::dict("kind"_a = std::string(kind_name(w.kind)), "file"_a = w.file, "message"_a = w.message));
    }
    return l;
  }
  if (name == "messages") return py::cast(r.messages());
  throw std::logic_error("no Result field " + std::string(name));
}

py::dict result_dict(const Result& r) {
  py::dict d;
  for (const auto& f : kResultFields) d[py::str(std::string(f.name))] = result_field(r, f.name);
  return d;
}

void register_result_fields(py::module_& m) {
  py::tuple names(kResultFields.size());
  py::dict docs;
  for (std::size_t i = 0; i < kResultFields.size(); ++i) {
    const auto& f = kResultFields[i];
    names[i] = py::str(std::string(f.name));
    docs[py::str(std::string(f.name))] = py::str(std::string(f.form) + ": " + std::string(f.meaning));
  }
  m.attr("RESULT_FIELDS") = names;
  m.attr("RESULT_FIELD_DOCS") = docs;
}

}  // namespace ul::python
