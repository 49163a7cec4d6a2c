// The compiled part of the Python package upperlim: upperlim._core, a thin
// layer over the public C++ API and the analyses' API. Its routines take
// their arguments positionally, check and convert them, compute with the
// interpreter's lock released and give plain data (dicts, numpy arrays);
// the package's Python modules (python/upperlim) give them their
// signatures, documentation and result types.
//
// A bad argument raises ValueError or TypeError naming the keyword, a
// missing or malformed table file upperlim.TableError; no library check
// ends the Python process. The tables are loaded once per directory and
// shared by every thread.
#include <pybind11/pybind11.h>

#include <string>

#include "analyses_bindings.hpp"
#include "analysis/run_limit.hpp"
#include "limit_bindings.hpp"
#include "picture_binding.hpp"
#include "result_binding.hpp"
#include "upperlim/errors.hpp"
#include "upperlim/status.hpp"
#include "upperlim/version.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled part of upperlim (use the package upperlim).";
  m.attr("__version__") = UPPERLIM_VERSION_STRING;

  // An argument the library refuses where the bindings do not name the
  // keyword themselves is a ValueError.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ul::ArgumentError& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    }
  });
  auto table_error = py::register_exception<ul::FatalError>(m, "TableError", PyExc_RuntimeError);
  table_error.attr("__doc__") =
      "A table file is missing or malformed; the message names the file, the line and what is wrong.";
  table_error.attr("__module__") = "upperlim";
  auto library_stop = py::register_exception<an::LibraryStop>(m, "LibraryStop", PyExc_RuntimeError);
  library_stop.attr("__doc__") =
      "A library check stopped the computation although every argument passed the checks (table files "
      "narrower than the shipped ones).";
  library_stop.attr("__module__") = "upperlim";

  m.def(
      "set_installed_tables", [](const std::string& dir) { an::set_installed_tables(dir); }, "dir"_a,
      "The directory of the tables installed with the package (looked in after the working directory and "
      "$UPPERLIM_TABLES).");
  ul::python::register_result_fields(m);
  ul::python::register_limits(m);
  ul::python::register_analyses(m);
  ul::python::register_picture(m);

  m.attr("STATUS_FLAGS") = [] {
    py::dict d;
    for (const auto& f : ul::status::kFlags) {
      d[py::str(std::string(f.name))] = py::make_tuple(f.value, std::string(f.meaning));
    }
    return d;
  }();
}
