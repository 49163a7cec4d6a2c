#include "keywords.hpp"

#include <string>

#include "analysis/request.hpp"

namespace py = pybind11;
namespace an = ul::analysis;

namespace ul::python {

std::int64_t ifmin_keyword(const py::object& ifmin, const py::object& fmin) {
  if (!ifmin.is_none() && !fmin.is_none()) throw py::value_error("give either ifmin or fmin, not both");
  if (!fmin.is_none()) {
    double v = 0.0;
    try {
      if (py::isinstance<py::bool_>(fmin)) throw py::cast_error();
      v = fmin.cast<double>();
    } catch (const py::cast_error&) {
      throw py::type_error("fmin: a number is expected (one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5)");
    }
    try {
      return an::ifmin_for_fmin(v);
    } catch (const ul::ArgumentError& e) {
      throw py::value_error(std::string("fmin: ") + e.what());
    }
  }
  if (ifmin.is_none()) return ul::kMinIfmin;
  if (py::isinstance<py::bool_>(ifmin) || PyIndex_Check(ifmin.ptr()) == 0) {
    throw py::type_error("ifmin: an integer from 1 to 7 is expected");
  }
  // Compared as Python integers, so that no value is cut to 64 bits first.
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(ifmin.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(ul::kMinIfmin) || value > py::int_(ul::kMaxIfmin)) {
    throw py::value_error("ifmin: Ifmin " + py::repr(static_cast<const py::handle&>(value)).cast<std::string>() + " lies outside the accepted range " +
                          std::to_string(ul::kMinIfmin) + " to " + std::to_string(ul::kMaxIfmin));
  }
  return value.cast<std::int64_t>();
}

}  // namespace ul::python
