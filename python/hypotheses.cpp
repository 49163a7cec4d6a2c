// The signal hypotheses of an exclusion curve as Python gives them (a dict,
// an object with the same attributes, or a bare callable CDF), and the
// signal fractions of values under each: Python callables are called with
// the GIL held, once on a whole array when they accept one.
#include "hypotheses.hpp"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

#include "analysis/request.hpp"
#include "convert.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

namespace ul::python {

using an::kCdfEndTolerance;
using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;
using an::number_text;

// A hypothesis from an upperlim.Hypothesis, a dict with the same keys, or a
// bare callable (its CDF).
Hypothesis hypothesis_of(const py::handle& obj, std::size_t index) {
  Hypothesis h;
  h.name = "hypothesis " + std::to_string(index);
  auto get = [&](const char* key) -> py::object {
    if (py::isinstance<py::dict>(obj)) {
      const auto d = py::reinterpret_borrow<py::dict>(obj);
      return d.contains(key) ? py::reinterpret_borrow<py::object>(d[key]) : py::none();
    }
    return py::hasattr(obj, key) ? py::reinterpret_borrow<py::object>(obj).attr(key) : py::none();
  };
  if (py::isinstance<py::dict>(obj)) {
    if (const auto n = get("name"); !n.is_none()) h.name = py::str(n).cast<std::string>();
    static const char* const kKeys[] = {"name", "cdf", "spectrum", "range", "events_per_unit", "parameter"};
    for (const auto& item : py::reinterpret_borrow<py::dict>(obj)) {
      const auto key = py::str(item.first).cast<std::string>();
      if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; })) {
        throw py::value_error(h.name + ": unknown key '" + key +
                              "' (the keys are name, cdf, spectrum, range, events_per_unit, parameter)");
      }
    }
  } else if (PyCallable_Check(obj.ptr()) && !py::hasattr(obj, "cdf")) {
    h.cdf = py::reinterpret_borrow<py::object>(obj);
    return h;
  }
  if (const auto n = get("name"); !n.is_none()) h.name = py::str(n).cast<std::string>();
  const std::string who = h.name;
  h.cdf = get("cdf");
  const auto spectrum = get("spectrum");
  if (!h.cdf.is_none() && !spectrum.is_none()) throw py::value_error(who + ": give either cdf or spectrum, not both");
  if (h.cdf.is_none() && spectrum.is_none()) {
    throw py::value_error(who + ": a cdf (callable, or a pair of points and CDF values) or a spectrum is needed");
  }
  auto pair_of = [&](const py::object& o, const std::string& what, const char* second) {
    if (!py::isinstance<py::sequence>(o) || py::isinstance<py::str>(o) || py::len(o) != 2) {
      throw py::type_error(who + ": " + what + " must be a pair (points, " + second + " at each point)");
    }
    const auto seq = py::reinterpret_borrow<py::sequence>(o);
    return std::make_pair(to_doubles(seq[0], who + ": " + what + " points"),
                          to_doubles(seq[1], who + ": " + what + " " + second));
  };
  if (!h.cdf.is_none() && !PyCallable_Check(h.cdf.ptr())) {
    if (!py::isinstance<py::sequence>(h.cdf)) throw py::type_error(who + ": cdf is not callable");
    auto [x, F] = pair_of(h.cdf, "cdf", "CDF values");
    try {
      h.shape.emplace(an::TabulatedCdf(std::move(x), std::move(F)));
    } catch (const ul::ArgumentError& e) {
      throw py::value_error(who + ": cdf: " + e.what());
    }
    h.cdf = py::none();
  }
  if (!spectrum.is_none()) {
    auto [x, d] = pair_of(spectrum, "spectrum", "density");
    try {
      h.shape.emplace(an::TabulatedSpectrum(std::move(x), std::move(d)));
    } catch (const ul::ArgumentError& e) {
      throw py::value_error(who + ": spectrum: " + e.what());
    }
  }
  h.range = to_range(get("range"), who + ": range");
  if (const auto s = get("events_per_unit"); !s.is_none()) {
    h.events_per_unit = s.cast<double>();
    if (!(std::isfinite(h.events_per_unit) && h.events_per_unit > 0.0)) {
      throw py::value_error(who + ": events_per_unit " + number_text(h.events_per_unit) +
                            " must be a finite number above 0");
    }
  }
  if (const auto p = get("parameter"); !p.is_none()) h.parameter = p.cast<double>();
  return h;
}

// The range over which a hypothesis's CDF goes from 0 to 1.
std::pair<double, double> range_of(const Hypothesis& h, const std::optional<std::pair<double, double>>& common) {
  if (h.range) return *h.range;
  if (common) return *common;
  if (h.shape) return {h.shape->lower(), h.shape->upper()};
  throw py::value_error(h.name +
                        ": a hypothesis given by a callable CDF needs its range (range=(lower, upper) "
                        "of the observed variable, for the hypothesis or for the whole call)");
}

// The callable's values at x, called once on the whole array when it accepts
// one, else value by value.
std::vector<double> call_cdf(const py::object& cdf, const std::vector<double>& x, const std::string& who) {
  if (x.empty()) return {};
  try {
    py::object r = cdf(to_array(x));
    py::object np = py::module_::import("numpy");
    py::object a = np.attr("asarray")(r, "dtype"_a = np.attr("float64"));
    if (a.attr("ndim").cast<int>() == 1 && a.attr("size").cast<std::size_t>() == x.size()) {
      return to_doubles(a, who);
    }
  } catch (const py::error_already_set& e) {
    // Not for arrays: called value by value below; an interrupt stops here.
    if (!e.matches(PyExc_Exception)) throw;
  }
  std::vector<double> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    try {
      out[i] = cdf(x[i]).cast<double>();
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      throw py::value_error(who + ": its cdf failed at " + number_text(x[i]) + ": " + e.what());
    } catch (const py::cast_error&) {
      throw py::type_error(who + ": its cdf returned something that is not a number at " + number_text(x[i]));
    }
  }
  return out;
}

std::vector<double> fractions_of(const Hypothesis& h, std::pair<double, double> range, const ValueGroups& g,
                                 const std::function<std::string(std::size_t)>& describe) {
  const auto [lo, hi] = range;
  for (std::size_t i = 0; i < g.values.size(); ++i) {
    const double v = g.values[i];
    if (!(v >= lo && v <= hi)) {
      throw py::value_error(h.name + ": " + describe(i) + " = " + number_text(v) + " lies outside the range " +
                            number_text(lo) + " to " + number_text(hi) + " of the hypothesis");
    }
  }
  std::vector<double> f;
  if (h.shape) {
    // The same fractions as the option program's for a hypothesis of a spectra file.
    f = an::grouped_fractions(*h.shape, g.values, g.offsets);
    if (!h.range) return f;
  }
  // The ends of the range.
  const std::vector<double> ends =
      h.shape ? std::vector<double>{h.shape->cdf(lo), h.shape->cdf(hi)} : call_cdf(h.cdf, {lo, hi}, h.name);
  if (!(std::abs(ends[0]) <= kCdfEndTolerance) || !(std::abs(ends[1] - 1.0) <= kCdfEndTolerance)) {
    throw py::value_error(h.name + ": its CDF is " + number_text(ends[0]) + " at the lower end of the range (" +
                          number_text(lo) + ") and " + number_text(ends[1]) + " at the upper end (" + number_text(hi) +
                          "); it must be 0 and 1 there");
  }
  if (h.shape) return f;
  f = call_cdf(h.cdf, g.values, h.name);
  for (std::size_t k = 0; k + 1 < g.offsets.size(); ++k) {
    for (std::size_t i = g.offsets[k]; i < g.offsets[k + 1]; ++i) {
      double& v = f[i];
      if (!std::isfinite(v) || v < -kCdfEndTolerance || v > 1.0 + kCdfEndTolerance) {
        throw py::value_error(h.name + ": its CDF at " + describe(i) + " = " + number_text(g.values[i]) + " is " +
                              number_text(v) + ", not a probability from 0 to 1");
      }
      v = std::clamp(v, 0.0, 1.0);
      if (i > g.offsets[k] && v < f[i - 1]) {
        throw py::value_error(h.name + ": its CDF is not monotone: " + number_text(v) + " at " + describe(i) + " = " +
                              number_text(g.values[i]) + " is below " + number_text(f[i - 1]) + " at " +
                              describe(i - 1) + " = " + number_text(g.values[i - 1]));
      }
    }
  }
  return f;
}

}  // namespace ul::python
