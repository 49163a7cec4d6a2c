// The Python module's Result: ul::Result itself, its fields (those of
// ul::kResultFields, by name) as properties, to_dict(), repr, equality and
// pickling. The option program's JSON has the same names and values.
#include "result_binding.hpp"

#include <pybind11/stl.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace py = pybind11;
using namespace pybind11::literals;

namespace ul::python {

// A field of a Result as Python shows it, by its name in kResultFields
// (the one list behind the properties, to_dict, repr, equality and
// pickling; the option program's JSON has the same names and values).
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
  if (name == "messages") return py::cast(r.console);
  throw std::logic_error("no Result field " + std::string(name));
}

namespace {

py::dict to_dict(const Result& r) {
  py::dict d;
  for (const auto& f : kResultFields) d[py::str(std::string(f.name))] = result_field(r, f.name);
  return d;
}

std::string repr(const Result& r) {
  std::string s = "upperlim.Result(";
  bool first = true;
  for (const auto& f : kResultFields) {
    if (!first) s += ", ";
    s += f.name;
    s += '=';
    s += py::repr(result_field(r, f.name)).cast<std::string>();
    first = false;
  }
  return s + ")";
}

Warning::Kind warning_kind(const std::string& name) {
  for (const auto k : {Warning::Kind::QuickTables, Warning::Kind::UnrecordedTable, Warning::Kind::UncheckedTable,
                       Warning::Kind::HalfSwitchedTables}) {
    if (kind_name(k) == name) return k;
  }
  throw py::value_error("warnings: \"" + name + "\" is not a kind of warning");
}

// Pickling: the fields as a dict, read back by name (flags and valid follow
// from the status word).
Result from_state(const py::dict& d) {
  Result r;
  r.limit = d["limit"].cast<double>();
  r.cl = d["cl"].cast<double>();
  r.ifmin = d["ifmin"].cast<std::int64_t>();
  r.mub = d["known_background"].cast<double>();
  r.n_events = d["n_events"].cast<std::int64_t>();
  r.status = d["status"].cast<std::int64_t>();
  if (!d["endpoints"].is_none()) {
    const auto e = d["endpoints"].cast<std::pair<std::int64_t, std::int64_t>>();
    r.endpoints = {e.first, e.second};
  }
  if (!d["interval"].is_none()) {
    const auto i = d["interval"].cast<std::pair<double, double>>();
    r.interval = {i.first, i.second};
  }
  r.extra_roots = d["extra_roots"].cast<std::vector<double>>();
  for (const py::handle w : d["warnings"]) {
    r.warnings.push_back(Warning{warning_kind(w["kind"].cast<std::string>()), w["file"].cast<std::string>(),
                                 w["message"].cast<std::string>()});
  }
  r.console = d["messages"].cast<std::vector<std::string>>();
  return r;
}

}  // namespace

void register_result(py::module_& m) {
  py::class_<Result> result(m, "Result",
                            "The result of upper_limit(): the limit, whether it is valid, the status word and "
                            "its flags, the interval that set the limit, the other crossings, the settings as "
                            "given and the warnings and messages of the computation (the fields of RESULT_FIELDS, "
                            "the same names and values as the option program's JSON). Read-only; to_dict() "
                            "gives every field by name, and a Result pickles and compares equal field by field.");
  result.attr("__module__") = "upperlim";
  // Each field's documentation is its form and meaning (kept for the life of the module).
  static std::vector<std::string> docs;
  docs.reserve(kResultFields.size());
  for (const auto& f : kResultFields) {
    const std::string_view name = f.name;  // a literal: terminated
    docs.push_back(std::string(f.form) + ": " + std::string(f.meaning));
    result.def_property_readonly(
        name.data(), [name](const Result& r) { return result_field(r, name); }, docs.back().c_str());
  }
  result.def("to_dict", &to_dict, "to_dict() -> dict: every field by name, in the order of RESULT_FIELDS")
      .def("__repr__", &repr)
      .def(
          "__eq__",
          [](const Result& a, const py::object& b) -> py::object {
            if (!py::isinstance<Result>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(to_dict(a).equal(to_dict(b.cast<const Result&>())));
          },
          py::is_operator());
  result.attr("__hash__") = py::none();
  // Pickling (every protocol): the fields by name, read back by the package's
  // upperlim._result_from_state (a Python function, which pickle can name).
  m.def("_result_from_state", &from_state, "state"_a, "A Result from the dict of its fields (unpickling).");
  result.def(
      "__reduce__",
      [](const Result& self) {
        py::object factory = py::module_::import("upperlim").attr("_result_from_state");
        return py::make_tuple(factory, py::make_tuple(to_dict(self)));
      },
      "The Result as its fields by name (pickling)");
  m.attr("RESULT_FIELDS") = [] {
    py::tuple t(kResultFields.size());
    for (std::size_t i = 0; i < kResultFields.size(); ++i) t[i] = py::str(std::string(kResultFields[i].name));
    return t;
  }();
}

}  // namespace ul::python
