// upper_limit: one limit through the front ends' checked request; and
// upper_limits: the limits of many lists at once through the analyses'
// engine, on threads, with the lists taken as they lie in memory (numpy
// float64 arrays without a copy, or one flat array with offsets), checked and
// computed with the interpreter's lock released, and the results kept in C++
// until Python asks for them (arrays of limits and status at once, or one
// result's fields by index).
#include "limit_bindings.hpp"

#include <pybind11/numpy.h>
#include <cmath>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "analysis/cmax_curve.hpp"
#include "analysis/exclusion.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "analysis/svg_picture.hpp"
#include "convert.hpp"
#include "interrupt.hpp"
#include "result_binding.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

namespace ul::python {

namespace {

// Runs `body`, turning the library's argument errors into Python's naming the keyword.
template <class Body>
auto with_keywords(const py::object& tables, Body&& body) {
  try {
    return body();
  } catch (const ul::ArgumentError& e) {
    raise_argument_error(e, tables_keyword(tables));
  }
}

void check_list(std::span<const double> v, const std::string& what) {
  if (auto p = an::check_fractions(v)) {
    throw py::value_error(what + "[" + std::to_string(p->index) + "] = " + an::number_text(p->value) + " " + p->reason);
  }
}

py::dict upper_limit(const py::object& fractions, double cl, const py::object& ifmin, const py::object& fmin,
                     double known_background, const py::object& known_fractions, const py::object& tables,
                     const py::object& svg) {
  return with_keywords(tables, [&] {
    an::Request r;
    r.cl = cl;
    r.ifmin = ifmin_keyword(ifmin, fmin);
    r.mub = known_background;
    r.events = to_doubles(fractions, "fractions");
    check_list(r.events, "fractions");
    if (!known_fractions.is_none()) {
      r.background = to_doubles(known_fractions, "known_background_fractions");
      check_list(r.background, "known_background_fractions");
    }
    r.tables = tables_keyword(tables);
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
    return result_dict(x);
  });
}

// The results of a batch, kept as computed.
struct Batch {
  std::vector<ul::Result> results;
  double cl = 0.0;
  std::int64_t ifmin = 1;
  double known_background = 0.0;
};

// Lists of numbers as spans: each a view of its own array, or of a copy.
struct Lists {
  std::vector<Doubles> held;
  std::vector<std::span<const double>> spans;
};

Lists lists_of(const py::object& lists, const char* what) {
  if (py::isinstance<py::str>(lists) || py::isinstance<py::bytes>(lists)) {
    throw py::type_error(std::string(what) + ": a sequence of lists is expected, not a string");
  }
  Lists out;
  if (PySequence_Check(lists.ptr()) != 0) out.held.reserve(static_cast<std::size_t>(py::len(lists)));
  std::size_t i = 0;
  for (const py::handle item : py::iter(lists)) {
    out.held.push_back(doubles_of(item, std::string(what) + "[" + std::to_string(i) + "]"));
    ++i;
  }
  out.spans.reserve(out.held.size());
  for (const auto& d : out.held) out.spans.push_back(d.values);
  return out;
}

// The lists of one flat array cut at `offsets` (n + 1 non-decreasing indices
// from 0 to the array's size).
Lists flat_lists(const py::object& values, const py::object& offsets, const char* what) {
  Lists out;
  out.held.push_back(doubles_of(values, what));
  const std::span<const double> all = out.held.back().values;
  py::object np = py::module_::import("numpy");
  const auto off =
      np.attr("ascontiguousarray")(offsets, "dtype"_a = np.attr("int64")).cast<py::array_t<std::int64_t>>();
  if (off.ndim() != 1 || off.size() < 1) {
    throw py::value_error("offsets: a one-dimensional array of n + 1 indices is expected");
  }
  const std::int64_t* o = off.data();
  if (o[0] != 0 || o[off.size() - 1] != static_cast<std::int64_t>(all.size())) {
    throw py::value_error("offsets: the first offset must be 0 and the last " + std::to_string(all.size()) +
                          " (the number of values); they are " + std::to_string(o[0]) + " and " +
                          std::to_string(o[off.size() - 1]));
  }
  for (py::ssize_t i = 0; i + 1 < off.size(); ++i) {
    if (o[i + 1] < o[i]) {
      throw py::value_error("offsets[" + std::to_string(i + 1) + "] = " + std::to_string(o[i + 1]) +
                            " is below the one before it");
    }
    out.spans.push_back(all.subspan(static_cast<std::size_t>(o[i]), static_cast<std::size_t>(o[i + 1] - o[i])));
  }
  return out;
}

Batch upper_limits(const py::object& fraction_lists, const py::object& offsets, double cl, const py::object& ifmin,
                   const py::object& fmin, double known_background, const py::object& known_fractions,
                   const py::object& tables, const py::object& threads_obj, const py::object& report) {
  return with_keywords(tables, [&] {
    an::LimitSettings settings;
    settings.cl = cl;
    settings.ifmin = ifmin_keyword(ifmin, fmin);
    settings.known_background = known_background;
    settings.tables = tables_keyword(tables);
    const int threads = threads_keyword(threads_obj);
    const Lists lists = offsets.is_none() ? lists_of(fraction_lists, "fraction_lists")
                                          : flat_lists(fraction_lists, offsets, "fraction_lists");
    Lists known;
    if (!known_fractions.is_none()) {
      known = offsets.is_none() ? lists_of(known_fractions, "known_background_fractions")
                                : flat_lists(known_fractions, offsets, "known_background_fractions");
      if (known.spans.size() != lists.spans.size()) {
        throw py::value_error("known_background_fractions: one list per event list is needed (" +
                              std::to_string(known.spans.size()) + " for " + std::to_string(lists.spans.size()) + ")");
      }
    }
    if (known_background > 0.0 && known_fractions.is_none()) {
      throw py::value_error("known_background: a known background of " + an::number_text(known_background) +
                            " expected events needs known_background_fractions, its fractions at the events");
    }
    if (known_background == 0.0) known.spans.clear();
    const an::LimitEngine engine(settings);
    Batch batch;
    batch.cl = settings.cl;
    batch.ifmin = settings.ifmin;
    batch.known_background = settings.known_background;
    run_interruptible(report, [&](const Progress& progress) {
      // Checked here, off the interpreter's lock: the first bad list by its index.
      for (std::size_t i = 0; i < lists.spans.size(); ++i) {
        if (lists.spans[i].size() > an::max_events()) {
          throw py::value_error("fraction_lists[" + std::to_string(i) + "]: " + std::to_string(lists.spans[i].size()) +
                                " events; at most " + std::to_string(an::max_events()) + " are accepted");
        }
        check_list(lists.spans[i], "fraction_lists[" + std::to_string(i) + "]");
        if (!known.spans.empty()) {
          if (known.spans[i].size() != lists.spans[i].size()) {
            throw py::value_error("known_background_fractions[" + std::to_string(i) +
                                  "]: " + std::to_string(known.spans[i].size()) + " fractions for " +
                                  std::to_string(lists.spans[i].size()) + " events");
          }
          check_list(known.spans[i], "known_background_fractions[" + std::to_string(i) + "]");
        }
      }
      progress.expect(lists.spans.size());
      batch.results = an::compute_limits(engine, lists.spans, threads, progress, known.spans);
    });
    return batch;
  });
}

template <class T, class Field>
py::array_t<T> column(const Batch& b, Field&& field) {
  py::array_t<T> a(static_cast<py::ssize_t>(b.results.size()));
  T* out = a.mutable_data();
  for (const auto& r : b.results) *out++ = static_cast<T>(field(r));
  return a;
}

// CMax(mu) and its critical value at `points` values of mu evenly spaced from
// mu_lo to mu_hi, for one event list without a known background: the numbers
// behind the picture of a result (fup = CMax - critical value; a mu at which
// fup abandons its evaluation is left out). The documentation draws its
// figure of fup around a limit from them.
py::dict cmax_curve(const py::object& fractions, double mu_lo, double mu_hi, int points, double cl,
                    const py::object& ifmin, const py::object& fmin, const py::object& tables) {
  return with_keywords(tables, [&] {
    if (!(std::isfinite(mu_lo) && std::isfinite(mu_hi) && mu_lo > 0.0 && mu_hi > mu_lo)) {
      throw py::value_error("mu_lo, mu_hi: finite values with 0 < mu_lo < mu_hi are expected, not " +
                            an::number_text(mu_lo) + " and " + an::number_text(mu_hi));
    }
    if (points < 2 || points > 100000) {
      throw py::value_error("points: 2 to 100000 are expected, not " + std::to_string(points));
    }
    an::Request r;
    r.cl = cl;
    r.ifmin = ifmin_keyword(ifmin, fmin);
    r.events = to_doubles(fractions, "fractions");
    check_list(r.events, "fractions");
    r.tables = tables_keyword(tables);
    std::vector<an::CurvePoint> curve;
    {
      const py::gil_scoped_release no_gil;
      an::validate(r);
      curve = an::cmax_curve(r, mu_lo, mu_hi, points);
    }
    py::list mu, cmax, critical;
    for (const an::CurvePoint& p : curve) {
      mu.append(p.mu);
      cmax.append(p.cmax);
      critical.append(p.critical);
    }
    py::dict d;
    d["mu"] = mu;
    d["cmax"] = cmax;
    d["critical"] = critical;
    return d;
  });
}

}  // namespace

void register_limits(py::module_& m) {
  m.def("_cmax_curve", &cmax_curve, "fractions"_a, "mu_lo"_a, "mu_hi"_a, "points"_a, py::kw_only(), "cl"_a = 0.9,
        "ifmin"_a = py::none(), "fmin"_a = py::none(), "tables"_a = py::none(),
        "CMax(mu) and its critical value on an even grid of mu, for one event list: a dict of the lists "
        "'mu', 'cmax' and 'critical' (fup is cmax - critical).");
  m.def("upper_limit", &upper_limit, "fractions"_a, "cl"_a, "ifmin"_a, "fmin"_a, "known_background"_a,
        "known_background_fractions"_a, "tables"_a, "svg"_a,
        "One limit: the fields of its result as a dict (the package's upper_limit).");
  py::class_<Batch>(m, "Batch", "The results of upper_limits, kept as computed.")
      .def("__len__", [](const Batch& b) { return b.results.size(); })
      .def("settings",
           [](const Batch& b) {
             return py::dict("cl"_a = b.cl, "ifmin"_a = b.ifmin,
                             "fmin"_a = ul::kFminValues[static_cast<std::size_t>(b.ifmin)],
                             "known_background"_a = b.known_background);
           })
      .def("limits", [](const Batch& b) { return column<double>(b, [](const ul::Result& r) { return r.limit; }); })
      .def("status",
           [](const Batch& b) { return column<std::int64_t>(b, [](const ul::Result& r) { return r.status; }); })
      .def("valid", [](const Batch& b) { return column<bool>(b, [](const ul::Result& r) { return r.valid(); }); })
      .def("n_events",
           [](const Batch& b) { return column<std::int64_t>(b, [](const ul::Result& r) { return r.n_events; }); })
      .def(
          "result",
          [](const Batch& b, std::size_t i) {
            if (i >= b.results.size()) throw py::index_error("batch index out of range");
            return result_dict(b.results[i]);
          },
          "i"_a);
  m.def("upper_limits", &upper_limits, "fraction_lists"_a, "offsets"_a, "cl"_a, "ifmin"_a, "fmin"_a,
        "known_background"_a, "known_background_fractions"_a, "tables"_a, "threads"_a, "progress"_a,
        "Many limits: a Batch (the package's upper_limits).");
}

}  // namespace ul::python
