// The extension upperlim._core behind the Python package upperlim
// (python/upperlim/__init__.py gives its routines their signatures and
// documentation): the upper limit from an analysis's own code.
//
//   import upperlim
//   r = upperlim.upper_limit([0.1, 0.4, 0.5], cl=0.9)
//   print(r.limit, r.valid, r.endpoints)
//
// Every argument is checked before a library routine sees it, so a library
// stop never ends the Python process: a bad value raises ValueError or
// TypeError naming the keyword, a missing or malformed table file raises
// upperlim.TableError. The tables are loaded once per directory and shared;
// each limit is computed on a state of its own with the GIL released, so
// calls from several Python threads run at the same time, and
// upper_limits() spreads a list of event lists over threads itself.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "analyses_bindings.hpp"
#include "picture_binding.hpp"
#include "result_binding.hpp"
#include "analysis/cmax_curve.hpp"
#include "base/parallel.hpp"
#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "analysis/svg_picture.hpp"
#include "io/errors.hpp"
#include "keywords.hpp"
#include "tables/table_files.hpp"
#include "upperlim/version.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

namespace {

const char* keyword_of(an::Param p) {
  switch (p) {
    case an::Param::CL: return "cl";
    case an::Param::Ifmin: return "ifmin";
    case an::Param::Fmin: return "fmin";
    case an::Param::MuB: return "mub";
    case an::Param::Events: return "fractions";
    case an::Param::Background: return "background";
    case an::Param::Tables: return "tables";
  }
  return "";
}

// A sequence of numbers or a one-dimensional array (numpy or anything with
// the buffer interface), as doubles.
std::vector<double> to_fractions(const py::handle& obj, const char* keyword) {
  // Both types can be iterated, so without this test b"12" would be read as the numbers 49 and 50,
  // and a string would fail only at its first character.
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
    throw py::type_error(std::string(keyword) + ": a sequence or a one-dimensional array of numbers is expected, "
                         "not a string");
  }
  // Arrays: numpy converts any numeric dtype to float64 here.
  if (py::hasattr(obj, "__array_interface__") || py::hasattr(obj, "__array_struct__")) {
    // Imported only on this path, so lists and tuples are converted without numpy.
    py::object np = py::module_::import("numpy");
    // The pointer walk below steps over adjacent doubles, so a strided array such as x[::2] or one
    // of integers has to be made contiguous float64 first. The call also gives a zero-dimensional
    // array one dimension, which then passes as a list of one.
    py::object arr = np.attr("ascontiguousarray")(obj, "dtype"_a = np.attr("float64"));
    const auto ndim = arr.attr("ndim").cast<std::int64_t>();
    if (ndim != 1) {
      throw py::value_error(std::string(keyword) + ": a one-dimensional array is expected; this one has " +
                            std::to_string(ndim) + " dimensions");
    }
    // The values are copied into the vector, so nothing points into the array when the GIL is
    // released later.
    const py::buffer_info info = py::buffer(arr).request();
    const auto* data = static_cast<const double*>(info.ptr);
    return std::vector<double>(data, data + info.size);
  }
  // The general path takes any iterable, a generator included, and reads it once. An object that
  // cannot be iterated ends with Python's own TypeError from py::iter.
  std::vector<double> v;
  std::size_t i = 0;
  for (const py::handle item : py::iter(obj)) {
    try {
      // An integer 1 becomes 1.0, while a text item such as "0.5" has no conversion and is
      // reported with its position, counted from 0.
      v.push_back(item.cast<double>());
    } catch (const py::cast_error&) {
      throw py::type_error(std::string(keyword) + "[" + std::to_string(i) + "] is not a number: " +
                           py::repr(item).cast<std::string>());
    }
    ++i;
  }
  return v;
}

void check_list(const std::vector<double>& v, const char* keyword) {
  if (auto p = an::check_fractions(v)) {
    throw py::value_error(std::string(keyword) + "[" + std::to_string(p->index) + "] = " + an::number_text(p->value) +
                          " " + p->reason);
  }
}

// The request of one limit from the keyword arguments (GIL held).
an::Request make_request(const py::object& fractions, double cl, const py::object& ifmin, const py::object& fmin,
                         double mub, const py::object& background, const py::object& tables) {
  an::Request r;
  r.cl = cl;
  r.ifmin = ul::python::ifmin_keyword(ifmin, fmin);
  r.mub = mub;
  r.events = to_fractions(fractions, "fractions");
  check_list(r.events, "fractions");
  if (!background.is_none()) {
    r.background = to_fractions(background, "background");
    check_list(r.background, "background");
  }
  if (!tables.is_none()) r.tables = py::module_::import("os").attr("fspath")(tables).cast<std::string>();
  return r;
}

// Runs `body`, turning the library's argument errors into Python's.
template <class Body>
auto with_python_errors(Body&& body) {
  try {
    return body();
  } catch (const ul::ProgramStop& stop) {
    // Never reached through compute_limit, which checks first; kept so that
    // no stop can end the interpreter.
    throw an::LibraryStop(stop);
  } catch (const ul::ArgumentError& e) {
    throw py::value_error(std::string(keyword_of(an::param_of(e))) + ": " + e.what());
  }
}

ul::Result upper_limit(const py::object& fractions, double cl, const py::object& ifmin, const py::object& fmin,
                       double mub, const py::object& background, const py::object& tables, const py::object& svg) {
  return with_python_errors([&] {
    const an::Request r = make_request(fractions, cl, ifmin, fmin, mub, background, tables);
    ul::Result x;
    std::string picture;
    {
      const py::gil_scoped_release no_gil;
      x = an::compute_limit(r);
      if (!svg.is_none()) {
        double lo = 0.0;
        double hi = 0.0;
        an::curve_range(r, x, lo, hi);
        picture = an::svg_picture(r, x, an::cmax_curve(r, lo, hi, 241), an::table_levels(r));
      }
    }
    if (!svg.is_none()) {
      py::object file = py::module_::import("builtins").attr("open")(svg, "w", "encoding"_a = "utf-8");
      file.attr("write")(picture);
      file.attr("close")();
    }
    return x;
  });
}

// The limits of a list of event lists, computed on threads with the GIL
// released; the results in the order given, the same as one call each.
std::vector<ul::Result> upper_limits(const py::object& fraction_lists, double cl, const py::object& ifmin,
                                 const py::object& fmin, double mub, const py::object& backgrounds,
                                 const py::object& tables, const py::object& threads) {
  return with_python_errors([&] {
    if (py::isinstance<py::str>(fraction_lists) || py::isinstance<py::bytes>(fraction_lists)) {
      throw py::type_error("fraction_lists: a sequence of event lists is expected, not a string");
    }
    const std::vector<py::object> lists = [&] {
      std::vector<py::object> v;
      for (const py::handle item : py::iter(fraction_lists)) v.push_back(py::reinterpret_borrow<py::object>(item));
      return v;
    }();
    std::vector<py::object> bgs(lists.size(), py::none());
    if (!backgrounds.is_none()) {
      std::size_t i = 0;
      for (const py::handle item : py::iter(backgrounds)) {
        if (i < bgs.size()) bgs[i] = py::reinterpret_borrow<py::object>(item);
        ++i;
      }
      if (i != lists.size()) {
        throw py::value_error("backgrounds: one background list per event list is needed (" + std::to_string(i) +
                              " for " + std::to_string(lists.size()) + ")");
      }
    }
    int team = 0;
    if (!threads.is_none()) {
      if (py::isinstance<py::bool_>(threads) || !py::isinstance<py::int_>(threads)) {
        throw py::type_error("threads: an integer of at least 1, or None for one per core, is expected");
      }
      const auto t = threads.cast<long long>();
      if (t < 1) throw py::value_error("threads: " + std::to_string(t) + " lies outside the accepted range 1 and above");
      team = static_cast<int>(std::min<long long>(t, 4096));
    }
    std::vector<an::Request> requests;
    requests.reserve(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
      requests.push_back(make_request(lists[i], cl, ifmin, fmin, mub, bgs[i], tables));
    }

    std::vector<ul::Result> results(requests.size());
    std::exception_ptr error;
    {
      const py::gil_scoped_release no_gil;
      // The project's pool and thread rule (team 0); the error of the first
      // failing list is rethrown once every thread has stopped.
      try {
        ul::parallel_for(requests.size(), team,
                         [&](std::size_t i, std::size_t) { results[i] = an::compute_limit(requests[i]); });
      } catch (...) {
        error = std::current_exception();
      }
    }
    if (error) std::rethrow_exception(error);
    return results;
  });
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Upper limits on the expected number of signal events from the gaps between events (the extension "
            "behind the package upperlim).";
  m.attr("__version__") = UPPERLIM_VERSION_STRING;

  // An argument the library refuses (ul::ArgumentError and its kinds) is a
  // ValueError wherever the bindings do not name the keyword themselves.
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

  ul::python::register_result(m);

  m.def(
      "_set_installed_tables", [](const std::string& dir) { ul::tables::set_installed_table_directory(dir); },
      "dir"_a, "The directory of the tables installed with the package (looked in after the working directory "
               "and $UPPERLIM_TABLES).");

  m.def("upper_limit", &upper_limit, "fractions"_a, py::kw_only(), "cl"_a = 0.9, "ifmin"_a = py::none(),
        "fmin"_a = py::none(), "mub"_a = 0.0, "background"_a = py::none(), "tables"_a = py::none(),
        "svg"_a = py::none(),
        R"(Upper limit on the expected number of signal events.

fractions   the cumulative fraction of the expected signal below each event: a
            sequence or 1-D array of numbers from 0 to 1 in increasing order
            (at most 599999 of them)
cl          confidence level, 0.8 to 0.995
ifmin       1 to 7, selecting the minimum interval fraction 0, 0.01, 0.02,
            0.05, 0.1, 0.2, 0.5 (default 1)
fmin        that fraction itself, instead of ifmin
mub         expected number of known background events, finite and >= 0
background  with mub > 0: the known background's cumulative fraction at each
            event (one per event, 0 to 1, not decreasing)
tables      directory holding the seven table files (default: the working
            directory, $UPPERLIM_TABLES, the installed tables)
svg         a file name: also write the picture of the result there

Raises ValueError or TypeError for a bad argument (naming it), TableError
for a missing or malformed table file.)");

  // The shared defaults are written out a second time here, so a change has to be made in both
  // places for the two routines to agree.
  m.def("upper_limits", &upper_limits, "fraction_lists"_a, py::kw_only(), "cl"_a = 0.9, "ifmin"_a = py::none(),
        "fmin"_a = py::none(), "mub"_a = 0.0, "backgrounds"_a = py::none(), "tables"_a = py::none(),
        "threads"_a = py::none(),
        R"(Upper limits of many event lists at once, on several threads.

fraction_lists  a sequence of event lists, each as the fractions argument of
                upper_limit()
backgrounds     with mub > 0: one background list per event list
threads         number of threads (default None: one per core)
cl, ifmin, fmin, mub, tables   as for upper_limit(), the same for every list

Returns the list of Result objects in the order given; each is the same as
upper_limit() gives for its list. The interpreter's lock is released while
the limits are computed. Raises as upper_limit() does, for the first list in
the order given that fails.)");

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
