#include "convert.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <system_error>

#include "analysis/request.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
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
  if (ifmin.is_none()) return 1;
  if (py::isinstance<py::bool_>(ifmin) || PyIndex_Check(ifmin.ptr()) == 0) {
    throw py::type_error("ifmin: an integer from 1 to 7 is expected");
  }
  // Compared as Python integers, so that no value is cut to 64 bits first.
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(ifmin.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(1) || value > py::int_(7)) {
    throw py::value_error("ifmin: Ifmin " + py::repr(static_cast<const py::handle&>(value)).cast<std::string>() +
                          " lies outside the accepted range 1 to 7");
  }
  return value.cast<std::int64_t>();
}

Doubles doubles_of(const py::handle& obj, const std::string& what, bool scalar_ok) {
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
    throw py::type_error(what + ": a sequence or a one-dimensional array of numbers is expected, not a string");
  }
  Doubles d;
  // A float64 C-contiguous one-dimensional buffer: its own memory.
  if (PyObject_CheckBuffer(obj.ptr()) != 0) {
    const auto buffer = py::reinterpret_borrow<py::buffer>(obj);
    py::buffer_info info;
    try {
      info = buffer.request();
    } catch (const py::error_already_set&) {
      PyErr_Clear();
      info = py::buffer_info();
    }
    if (info.ptr != nullptr && info.format == py::format_descriptor<double>::format() && info.ndim == 1 &&
        (info.shape[0] <= 1 || info.strides[0] == static_cast<py::ssize_t>(sizeof(double)))) {
      d.owner = py::reinterpret_borrow<py::object>(obj);
      d.values = {static_cast<const double*>(info.ptr), static_cast<std::size_t>(info.shape[0])};
      return d;
    }
  }
  // Arrays of another type or layout: numpy converts them.
  if (py::hasattr(obj, "__array_interface__") || py::hasattr(obj, "__array_struct__")) {
    py::object np = py::module_::import("numpy");
    py::object arr;
    try {
      arr = np.attr("ascontiguousarray")(obj, "dtype"_a = np.attr("float64"));
    } catch (const py::error_already_set& e) {
      if (!e.matches(PyExc_ValueError) && !e.matches(PyExc_TypeError)) throw;
      throw py::type_error(what + ": an array of numbers is expected (" + std::string(e.what()) + ")");
    }
    const auto ndim = arr.attr("ndim").cast<int>();
    if (ndim == 0 && scalar_ok) arr = arr.attr("reshape")(1);
    if (arr.attr("ndim").cast<int>() != 1) {
      throw py::value_error(what + ": a one-dimensional array is expected; this one has " + std::to_string(ndim) +
                            " dimensions");
    }
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(arr).request();
    d.owner = arr;
    d.values = {static_cast<const double*>(info.ptr), static_cast<std::size_t>(info.shape[0])};
    return d;
  }
  if (scalar_ok && PyNumber_Check(obj.ptr()) != 0 && PySequence_Check(obj.ptr()) == 0) {
    d.copy.push_back(obj.cast<double>());
  } else {
    if (PySequence_Check(obj.ptr()) != 0)
      d.copy.reserve(static_cast<std::size_t>(std::max<py::ssize_t>(0, py::len(obj))));
    std::size_t i = 0;
    py::iterator it;
    try {
      it = py::iter(obj);
    } catch (const py::error_already_set& e) {
      if (!e.matches(PyExc_TypeError)) throw;
      throw py::type_error(what + ": a sequence or a one-dimensional array of numbers is expected, not " +
                           py::repr(py::type::handle_of(obj)).cast<std::string>());
    }
    for (const py::handle item : it) {
      // A float (the common case) is read without a conversion call.
      if (PyFloat_CheckExact(item.ptr())) {
        d.copy.push_back(PyFloat_AS_DOUBLE(item.ptr()));
      } else if (py::isinstance<py::bool_>(item) || PyNumber_Check(item.ptr()) == 0 ||
                 PySequence_Check(item.ptr()) != 0) {
        throw py::type_error(what + "[" + std::to_string(i) +
                             "] is not a number: " + py::repr(item).cast<std::string>());
      } else {
        const double v = PyFloat_AsDouble(item.ptr());
        if (v == -1.0 && PyErr_Occurred() != nullptr) {
          PyErr_Clear();
          throw py::type_error(what + "[" + std::to_string(i) +
                               "] is not a number: " + py::repr(item).cast<std::string>());
        }
        d.copy.push_back(v);
      }
      ++i;
    }
  }
  d.values = d.copy;
  return d;
}

std::vector<double> to_doubles(const py::handle& obj, const std::string& what) {
  Doubles d = doubles_of(obj, what, true);
  if (!d.copy.empty() || d.values.empty()) return std::move(d.copy);
  return {d.values.begin(), d.values.end()};
}

std::optional<std::pair<double, double>> to_range(const py::handle& obj, const std::string& what) {
  if (obj.is_none()) return std::nullopt;
  const auto v = to_doubles(obj, what);
  if (v.size() != 2 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[0] < v[1])) {
    throw py::value_error(what + ": a pair (lower, upper) of finite numbers with lower < upper is expected");
  }
  return std::make_pair(v[0], v[1]);
}

int threads_keyword(const py::object& threads) {
  if (threads.is_none()) return 0;
  if (py::isinstance<py::bool_>(threads) || PyIndex_Check(threads.ptr()) == 0) {
    throw py::type_error("threads: a positive integer or None (the CPUs this process may run on) is expected");
  }
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(threads.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(1) || value > py::int_(4096)) {
    throw py::value_error("threads: " + py::repr(static_cast<const py::handle&>(value)).cast<std::string>() +
                          " is not a positive number of threads up to 4096");
  }
  return value.cast<int>();
}

std::size_t toys_keyword(const py::object& toys) {
  if (py::isinstance<py::bool_>(toys) || PyIndex_Check(toys.ptr()) == 0) {
    throw py::type_error("toys: a number of toy experiments (an integer) is expected");
  }
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(toys.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(0) || value > py::int_(100'000'000)) {
    throw py::value_error("toys: " + py::repr(static_cast<const py::handle&>(value)).cast<std::string>() +
                          " is not from 0 to 100000000");
  }
  return value.cast<std::size_t>();
}

std::uint64_t seed_keyword(const py::object& seed) {
  if (py::isinstance<py::bool_>(seed) || PyIndex_Check(seed.ptr()) == 0) {
    throw py::type_error("seed: an integer from 0 to 2**64 - 1 is expected");
  }
  const auto value = py::reinterpret_steal<py::int_>(PyNumber_Index(seed.ptr()));
  if (!value) throw py::error_already_set();
  if (value < py::int_(0) || value > py::int_(std::uint64_t{0xffffffffffffffffULL})) {
    throw py::value_error("seed: an integer from 0 to 2**64 - 1 is expected");
  }
  return value.cast<std::uint64_t>();
}

std::string tables_keyword(const py::object& tables) {
  if (tables.is_none()) return {};
  return py::module_::import("os").attr("fspath")(tables).cast<std::string>();
}

void raise_argument_error(const ArgumentError& e, const std::string& tables) {
  const an::Param p = an::param_of(e);
  const char* keyword = "";
  switch (p) {
    case an::Param::CL: keyword = "cl"; break;
    case an::Param::Ifmin: keyword = "ifmin"; break;
    case an::Param::Fmin: keyword = "fmin"; break;
    case an::Param::MuB: keyword = "known_background"; break;
    case an::Param::Events: keyword = "fractions"; break;
    case an::Param::Background: keyword = "known_background_fractions"; break;
    case an::Param::Tables: keyword = "tables"; break;
  }
  const std::string message = std::string(keyword) + ": " + e.what();
  // A directory of tables that is there but refused lacks a table file: a
  // table error (a path that is no directory stays an argument error).
  std::error_code ec;
  if (p == an::Param::Tables && !tables.empty() && std::filesystem::is_directory(tables, ec)) {
    throw ul::FatalError(message);
  }
  throw py::value_error(message);
}

py::object to_array(std::span<const double> v) {
  py::array_t<double> a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

}  // namespace ul::python
