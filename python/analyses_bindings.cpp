// The analyses of the Python module: exclusion curves over signal hypotheses,
// expected limits from toy experiments, and their bands.
//
// Python callables (the hypotheses' CDFs, a background CDF) are called with
// the GIL held, once per hypothesis on a whole array of values; the limits
// themselves are computed with the GIL released, on threads.
#include "analyses_bindings.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/exclusion.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "analysis/spectrum.hpp"
#include "analysis/toys.hpp"
#include "keywords.hpp"
#include "result_binding.hpp"
#include "statistic/records.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

namespace ul::python {

namespace {

using an::number_text;

// CDF values within this distance of 0 or 1 at the ends of the range count
// as 0 and 1 (a CDF computed in floating point rarely hits them exactly);
// values within it outside 0..1 are taken as 0 or 1.
using an::kCdfEndTolerance;

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

std::vector<double> to_doubles(const py::handle& obj, const std::string& what) {
  if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj)) {
    throw py::type_error(what + ": a sequence or a one-dimensional array of numbers is expected, not a string");
  }
  py::object np = py::module_::import("numpy");
  py::object arr;
  try {
    arr = np.attr("asarray")(obj, "dtype"_a = np.attr("float64"));
  } catch (const py::error_already_set& e) {
    throw py::type_error(what + ": a sequence or a one-dimensional array of numbers is expected (" +
                         std::string(e.what()) + ")");
  }
  if (arr.attr("ndim").cast<int>() == 0) arr = arr.attr("reshape")(1);
  if (arr.attr("ndim").cast<int>() != 1) {
    throw py::value_error(what + ": a one-dimensional array is expected; this one has " +
                          std::to_string(arr.attr("ndim").cast<int>()) + " dimensions");
  }
  const Array a = arr.cast<Array>();
  return std::vector<double>(a.data(), a.data() + a.size());
}

Array to_array(const std::vector<double>& v) {
  Array a(static_cast<py::ssize_t>(v.size()));
  std::copy(v.begin(), v.end(), a.mutable_data());
  return a;
}

std::optional<std::pair<double, double>> to_range(const py::handle& obj, const std::string& what) {
  if (obj.is_none()) return std::nullopt;
  const auto v = to_doubles(obj, what);
  if (v.size() != 2 || !std::isfinite(v[0]) || !std::isfinite(v[1]) || !(v[0] < v[1])) {
    throw py::value_error(what + ": a pair (lower, upper) of finite numbers with lower < upper is expected");
  }
  return std::make_pair(v[0], v[1]);
}

// The confidence level, Ifmin and tables of a call, checked.
an::LimitSettings settings_of(double cl, const py::object& ifmin, const py::object& fmin, const py::object& tables) {
  an::LimitSettings s;
  s.cl = cl;
  s.ifmin = ifmin_keyword(ifmin, fmin);
  if (!tables.is_none()) s.tables = py::module_::import("os").attr("fspath")(tables).cast<std::string>();
  return s;
}

an::LimitEngine make_engine(const an::LimitSettings& s) {
  try {
    return an::LimitEngine(s);
  } catch (const ul::ArgumentError& e) {
    const an::Param p = an::param_of(e);
    const char* kw = p == an::Param::CL ? "cl" : p == an::Param::Tables ? "tables" : "ifmin";
    throw py::value_error(std::string(kw) + ": " + e.what());
  }
}

int threads_of(const py::object& threads) {
  if (threads.is_none()) return 0;
  if (py::isinstance<py::bool_>(threads) || !py::isinstance<py::int_>(threads)) {
    throw py::type_error("threads: a positive integer or None (every core) is expected");
  }
  const auto t = threads.cast<long long>();
  if (t < 1) throw py::value_error("threads: " + std::to_string(t) + " is not a positive number of threads");
  return static_cast<int>(std::min<long long>(t, 1024));
}

// ---------------------------------------------------------------------------
// Hypotheses.

struct Hypothesis {
  std::string name;
  py::object cdf;                            // a callable, or None
  std::optional<an::SignalShape> shape;      // a tabulated spectrum or CDF
  std::optional<std::pair<double, double>> range;
  double scale = 1.0;
  double parameter = std::numeric_limits<double>::quiet_NaN();
};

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
    static const char* const kKeys[] = {"name", "cdf", "spectrum", "range", "scale", "parameter"};
    for (const auto& item : py::reinterpret_borrow<py::dict>(obj)) {
      const auto key = py::str(item.first).cast<std::string>();
      if (std::none_of(std::begin(kKeys), std::end(kKeys), [&](const char* k) { return key == k; })) {
        throw py::value_error(h.name + ": unknown key '" + key +
                              "' (the keys are name, cdf, spectrum, range, scale, parameter)");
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
  if (const auto s = get("scale"); !s.is_none()) {
    h.scale = s.cast<double>();
    if (!(std::isfinite(h.scale) && h.scale > 0.0)) {
      throw py::value_error(who + ": scale " + number_text(h.scale) + " must be a finite number above 0");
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
  throw py::value_error(h.name + ": a hypothesis given by a callable CDF needs its range (range=(lower, upper) "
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
      const Array arr = a.cast<Array>();
      return std::vector<double>(arr.data(), arr.data() + arr.size());
    }
  } catch (const py::error_already_set&) {
    // Not for arrays: called value by value below.
  }
  std::vector<double> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    try {
      out[i] = cdf(x[i]).cast<double>();
    } catch (py::error_already_set& e) {
      throw py::value_error(who + ": its cdf failed at " + number_text(x[i]) + ": " + e.what());
    } catch (const py::cast_error&) {
      throw py::type_error(who + ": its cdf returned something that is not a number at " + number_text(x[i]));
    }
  }
  return out;
}

// Signal fractions of a list of values (each group sorted) under a
// hypothesis, checked: values inside the range, CDF 0 and 1 at the range's
// ends, fractions within 0..1 and non-decreasing within each group. `what`
// and `label` name the values in messages ("event", "background value of
// toy ...").
struct ValueGroups {
  const std::vector<double>& values;
  const std::vector<std::size_t>& offsets;  // groups [offsets[g], offsets[g+1])
};

template <class Describe>
std::vector<double> fractions_of(const Hypothesis& h, std::pair<double, double> range, const ValueGroups& g,
                                 Describe&& describe) {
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
  const std::vector<double> ends = h.shape ? std::vector<double>{h.shape->cdf(lo), h.shape->cdf(hi)}
                                           : call_cdf(h.cdf, {lo, hi}, h.name);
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

// ---------------------------------------------------------------------------
// Background model.

struct BackgroundModel {
  double count = 0.0;
  std::optional<an::BackgroundShape> shape;  // tabulated kinds
  py::object cdf;                            // a callable CDF, inverted here by bisection
  std::optional<std::pair<double, double>> range;
  std::string kind;
};

BackgroundModel make_background(double count, const py::object& cdf, const py::object& histogram,
                                const py::object& sample, const py::object& spectrum, const py::object& range) {
  BackgroundModel b;
  if (!(std::isfinite(count) && count >= 0.0)) {
    throw py::value_error("count: the expected background count " + number_text(count) +
                          " must be a finite number of at least 0");
  }
  b.count = count;
  b.range = to_range(range, "range");
  const int given = !cdf.is_none() + !histogram.is_none() + !sample.is_none() + !spectrum.is_none();
  if (given > 1) throw py::value_error("give one of cdf, histogram, sample, spectrum");
  auto pair = [](const py::object& o, const char* what) {
    if (!py::isinstance<py::sequence>(o) || py::len(o) != 2) {
      throw py::type_error(std::string(what) + ": a pair of arrays is expected");
    }
    const auto s = py::reinterpret_borrow<py::sequence>(o);
    return std::make_pair(to_doubles(s[0], what), to_doubles(s[1], what));
  };
  try {
    if (!cdf.is_none()) {
      b.kind = "cdf";
      if (PyCallable_Check(cdf.ptr())) {
        if (!b.range) throw py::value_error("cdf: a callable background CDF needs range=(lower, upper)");
        b.cdf = cdf;
        const auto ends = call_cdf(cdf, {b.range->first, b.range->second}, "the background");
        if (!(std::abs(ends[0]) <= kCdfEndTolerance) || !(std::abs(ends[1] - 1.0) <= kCdfEndTolerance)) {
          throw py::value_error("cdf: the background CDF is " + number_text(ends[0]) + " and " +
                                number_text(ends[1]) + " at the ends of its range; it must be 0 and 1 there");
        }
      } else {
        auto [x, F] = pair(cdf, "cdf");
        b.shape = an::BackgroundShape::tabulated_cdf(std::move(x), std::move(F));
      }
    } else if (!histogram.is_none()) {
      b.kind = "histogram";
      auto [edges, contents] = pair(histogram, "histogram");
      b.shape = an::BackgroundShape::histogram(std::move(edges), std::move(contents));
    } else if (!sample.is_none()) {
      b.kind = "sample";
      b.shape = an::BackgroundShape::sample(to_doubles(sample, "sample"));
    } else if (!spectrum.is_none()) {
      b.kind = "spectrum";
      auto [x, d] = pair(spectrum, "spectrum");
      b.shape = an::BackgroundShape::spectrum(an::TabulatedSpectrum(std::move(x), std::move(d)));
    } else if (count > 0.0) {
      throw py::value_error("a background of " + number_text(count) +
                            " expected events needs its distribution: one of cdf, histogram, sample, spectrum");
    }
  } catch (const ul::ArgumentError& e) {
    throw py::value_error(b.kind + ": " + e.what());
  }
  return b;
}

// The toys' event values: counts and uniforms from the streams, through the
// background's quantile function.
an::ToyEvents draw_toys(const BackgroundModel& b, std::size_t n_toys, std::uint64_t seed, int threads) {
  an::ToyEvents u;
  {
    py::gil_scoped_release release;
    u = an::draw_toy_uniforms(b.count, n_toys, seed, threads);
  }
  if (b.shape) return an::toy_values(u, *b.shape);
  // No events at all (no distribution, or a background of zero events, whose
  // model may carry no range).
  if (b.cdf.is_none() || u.values.empty()) return u;
  // Bisection on the callable CDF, all values at once: the smallest x with
  // F(x) >= u, to 60 halvings of the range.
  const std::size_t n = u.values.size();
  std::vector<double> lo(n, b.range->first);
  std::vector<double> hi(n, b.range->second);
  std::vector<double> mid(n);
  for (int k = 0; k < 60 && n > 0; ++k) {
    for (std::size_t i = 0; i < n; ++i) mid[i] = lo[i] + 0.5 * (hi[i] - lo[i]);
    const auto F = call_cdf(b.cdf, mid, "the background");
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(F[i])) {
        throw py::value_error("the background CDF is " + number_text(F[i]) + " at " + number_text(mid[i]));
      }
      (F[i] >= u.values[i] ? hi[i] : lo[i]) = mid[i];
    }
  }
  an::ToyEvents out;
  out.offsets = u.offsets;
  out.values = std::move(hi);
  for (std::size_t t = 0; t < out.size(); ++t) {
    std::sort(out.values.begin() + static_cast<std::ptrdiff_t>(out.offsets[t]),
              out.values.begin() + static_cast<std::ptrdiff_t>(out.offsets[t + 1]));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Results.

struct Expected {
  py::object probabilities, quantiles, errors, lower, upper, scaled_quantiles, scaled_errors, failed_toys, limits;
  std::size_t toys = 0;
  std::uint64_t seed = 0;
  double background_count = 0.0;
  std::string background_kind;
};

struct ExclusionCurve {
  py::list names;
  py::object parameter, scale, limit, scaled_limit, status, valid, flags, endpoints, interval, extra_roots, n_events;
  py::list warnings, messages;
  double cl = 0.0;
  std::int64_t ifmin = 1;
  py::object expected = py::none();
};

// Quantiles of each hypothesis's toy limits, as arrays of shape (H, 5), or
// (5,) for a single expected limit.
Expected expected_of(const std::vector<std::vector<ul::Result>>& per_hyp, const std::vector<double>& scales,
                     const BackgroundModel& b, std::size_t toys, std::uint64_t seed, bool single, bool keep_limits) {
  const std::size_t H = per_hyp.size();
  constexpr std::size_t Q = std::size(an::kBandProbabilities);
  Array q({H, Q}), err({H, Q}), lo({H, Q}), hi({H, Q}), sq({H, Q}), serr({H, Q});
  py::array_t<std::int64_t> failed(static_cast<py::ssize_t>(H));
  Array lim({H, toys});
  for (std::size_t h = 0; h < H; ++h) {
    const an::ExpectedLimit e = an::expected_limit(per_hyp[h]);
    failed.mutable_at(static_cast<py::ssize_t>(h)) = static_cast<std::int64_t>(e.failed);
    for (std::size_t k = 0; k < Q; ++k) {
      const auto& x = e.quantiles[k];
      const auto hh = static_cast<py::ssize_t>(h);
      const auto kk = static_cast<py::ssize_t>(k);
      q.mutable_at(hh, kk) = x.value;
      err.mutable_at(hh, kk) = x.error;
      lo.mutable_at(hh, kk) = x.lower;
      hi.mutable_at(hh, kk) = x.upper;
      sq.mutable_at(hh, kk) = x.value / scales[h];
      serr.mutable_at(hh, kk) = x.error / scales[h];
    }
    for (std::size_t t = 0; t < toys; ++t) {
      lim.mutable_at(static_cast<py::ssize_t>(h), static_cast<py::ssize_t>(t)) = per_hyp[h][t].limit;
    }
  }
  Expected out;
  out.probabilities = to_array(std::vector<double>(std::begin(an::kBandProbabilities), std::end(an::kBandProbabilities)));
  auto shaped = [&](py::object a) -> py::object { return single ? a[py::int_(0)] : a; };
  out.quantiles = shaped(q);
  out.errors = shaped(err);
  out.lower = shaped(lo);
  out.upper = shaped(hi);
  out.scaled_quantiles = shaped(sq);
  out.scaled_errors = shaped(serr);
  out.failed_toys = single ? py::object(failed[py::int_(0)]) : py::object(failed);
  out.limits = keep_limits || single ? shaped(lim) : py::none();
  out.toys = toys;
  out.seed = seed;
  out.background_count = b.count;
  out.background_kind = b.kind;
  return out;
}

// The toys' limits under each hypothesis: one background sample per toy, its
// fractions computed under every hypothesis, every limit on threads.
std::vector<std::vector<ul::Result>> toy_limits(const an::LimitEngine& engine,
                                                      const std::vector<Hypothesis>& hyps,
                                                      const std::vector<std::pair<double, double>>& ranges,
                                                      const BackgroundModel& b, std::size_t n_toys,
                                                      std::uint64_t seed, int threads) {
  const an::ToyEvents toys = draw_toys(b, n_toys, seed, threads);
  std::vector<std::vector<double>> fractions(hyps.size());
  for (std::size_t h = 0; h < hyps.size(); ++h) {
    auto toy_of = [&](std::size_t i) {
      const auto it = std::upper_bound(toys.offsets.begin(), toys.offsets.end(), i);
      return static_cast<std::size_t>(it - toys.offsets.begin()) - 1;
    };
    fractions[h] = fractions_of(hyps[h], ranges[h], ValueGroups{toys.values, toys.offsets}, [&](std::size_t i) {
      return "background value " + std::to_string(i - toys.offsets[toy_of(i)]) + " of toy " + std::to_string(toy_of(i));
    });
  }
  py::gil_scoped_release release;
  return an::limits_under_hypotheses(engine, fractions, toys.offsets, threads);
}

std::size_t toys_of(const py::object& toys) {
  if (py::isinstance<py::bool_>(toys) || !py::isinstance<py::int_>(toys)) {
    throw py::type_error("toys: a number of toy experiments (an integer) is expected");
  }
  const auto n = toys.cast<long long>();
  if (n < 0 || n > 100'000'000) throw py::value_error("toys: " + std::to_string(n) + " is not from 0 to 100000000");
  return static_cast<std::size_t>(n);
}

std::uint64_t seed_of(const py::object& seed) {
  if (py::isinstance<py::bool_>(seed) || !py::isinstance<py::int_>(seed)) {
    throw py::type_error("seed: an integer from 0 to 2**64 - 1 is expected");
  }
  try {
    return seed.cast<std::uint64_t>();
  } catch (const py::cast_error&) {
    throw py::value_error("seed: an integer from 0 to 2**64 - 1 is expected");
  }
}

ExclusionCurve exclusion_curve(const py::object& events, const py::object& hypotheses, const py::object& range,
                               double cl, const py::object& ifmin, const py::object& fmin, const py::object& tables,
                               const py::object& threads_obj, const py::object& background, const py::object& toys_obj,
                               const py::object& seed_obj, bool keep_toys) {
  const int threads = threads_of(threads_obj);
  const auto common_range = to_range(range, "range");
  const an::LimitEngine engine = make_engine(settings_of(cl, ifmin, fmin, tables));

  // Events: any order, sorted here; messages name them by their position in the caller's list.
  const std::vector<double> given = to_doubles(events, "events");
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!std::isfinite(given[i])) {
      throw py::value_error("events[" + std::to_string(i) + "] = " + number_text(given[i]) + " is not finite");
    }
  }
  if (given.size() > static_cast<std::size_t>(ul::kMaxEvents)) {
    throw py::value_error("events: " + std::to_string(given.size()) + " events; at most " +
                          std::to_string(ul::kMaxEvents) + " are accepted");
  }
  std::vector<std::size_t> order(given.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return given[a] < given[b]; });
  std::vector<double> sorted(given.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = given[order[i]];
  const std::vector<std::size_t> one_group = {0, sorted.size()};

  std::vector<Hypothesis> hyps;
  std::size_t index = 0;
  for (const py::handle item : py::iter(hypotheses)) hyps.push_back(hypothesis_of(item, index++));
  if (hyps.empty()) throw py::value_error("hypotheses: at least one hypothesis is needed");
  std::vector<std::pair<double, double>> ranges;
  std::vector<std::vector<double>> fractions;
  for (const auto& h : hyps) {
    ranges.push_back(range_of(h, common_range));
    fractions.push_back(fractions_of(h, ranges.back(), ValueGroups{sorted, one_group}, [&](std::size_t i) {
      return "events[" + std::to_string(order[i]) + "]";
    }));
  }

  std::vector<ul::Result> outcomes;
  {
    std::vector<std::span<const double>> lists(fractions.begin(), fractions.end());
    py::gil_scoped_release release;
    outcomes = an::compute_limits(engine, lists, threads);
  }

  const std::size_t H = hyps.size();
  ExclusionCurve c;
  c.cl = engine.settings().cl;
  c.ifmin = engine.settings().ifmin;
  Array parameter(static_cast<py::ssize_t>(H)), scale(static_cast<py::ssize_t>(H)), limit(static_cast<py::ssize_t>(H)),
      scaled(static_cast<py::ssize_t>(H));
  py::array_t<std::int64_t> status(static_cast<py::ssize_t>(H));
  py::array_t<bool> valid(static_cast<py::ssize_t>(H));
  py::array_t<std::int64_t> endpoints({H, std::size_t{2}});
  Array interval({H, std::size_t{2}}), extra({H, std::size_t{2}});
  py::dict flags;
  std::vector<py::array_t<bool>> flag_arrays;
  for (const auto& f : ul::status::kFlags) {
    flag_arrays.emplace_back(static_cast<py::ssize_t>(H));
    flags[py::str(std::string(f.name))] = flag_arrays.back();
  }
  for (std::size_t h = 0; h < H; ++h) {
    const auto& o = outcomes[h];
    const auto i = static_cast<py::ssize_t>(h);
    c.names.append(hyps[h].name);
    parameter.mutable_at(i) = hyps[h].parameter;
    scale.mutable_at(i) = hyps[h].scale;
    limit.mutable_at(i) = o.limit;
    scaled.mutable_at(i) = o.limit / hyps[h].scale;
    status.mutable_at(i) = o.status;
    valid.mutable_at(i) = o.valid();
    for (std::size_t k = 0; k < ul::status::kFlags.size(); ++k) flag_arrays[k].mutable_at(i) = o.has(ul::status::kFlags[k]);
    // The fields of each hypothesis's Result, as arrays: NaN (and -1 for the
    // endpoints) where a Result has none.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (py::ssize_t k = 0; k < 2; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      endpoints.mutable_at(i, k) = o.has_interval() ? o.endpoints[kk] : -1;
      interval.mutable_at(i, k) = o.has_interval() ? o.interval[kk] : none;
      extra.mutable_at(i, k) = kk < o.extra_roots.size() ? o.extra_roots[kk] : none;
    }
    c.warnings.append(result_field(o, "warnings"));
    c.messages.append(result_field(o, "messages"));
  }
  c.parameter = parameter;
  c.scale = scale;
  c.limit = limit;
  c.scaled_limit = scaled;
  c.status = status;
  c.valid = valid;
  c.flags = flags;
  c.endpoints = endpoints;
  c.interval = interval;
  c.extra_roots = extra;
  c.n_events = py::int_(given.size());

  const std::size_t n_toys = toys_of(toys_obj);
  if (n_toys > 0) {
    if (background.is_none()) throw py::value_error("toys: toy experiments need background=upperlim.BackgroundModel(...)");
    const auto& b = background.cast<const BackgroundModel&>();
    const std::uint64_t seed = seed_of(seed_obj);
    const auto per_hyp = toy_limits(engine, hyps, ranges, b, n_toys, seed, threads);
    std::vector<double> scales;
    for (const auto& h : hyps) scales.push_back(h.scale);
    c.expected = py::cast(expected_of(per_hyp, scales, b, n_toys, seed, false, keep_toys));
  } else if (!background.is_none()) {
    throw py::value_error("background: a background model was given with toys=0; give the number of toys");
  }
  return c;
}

Expected expected_limits(const BackgroundModel& b, const py::object& toys_obj, const py::object& seed_obj,
                         const py::object& signal, double cl, const py::object& ifmin, const py::object& fmin,
                         const py::object& tables, const py::object& threads_obj) {
  const int threads = threads_of(threads_obj);
  const std::size_t n_toys = toys_of(toys_obj);
  if (n_toys == 0) throw py::value_error("toys: at least one toy experiment is needed");
  const std::uint64_t seed = seed_of(seed_obj);
  const an::LimitEngine engine = make_engine(settings_of(cl, ifmin, fmin, tables));
  // Without a signal hypothesis the background is given on the signal's
  // fraction axis, whose CDF is the identity on 0..1.
  Hypothesis h;
  std::pair<double, double> range{0.0, 1.0};
  if (signal.is_none()) {
    h.name = "the signal fraction axis";
    h.shape.emplace(an::TabulatedSpectrum(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 1.0}));
  } else {
    h = hypothesis_of(signal, 0);
    range = range_of(h, b.range);
  }
  const auto per_hyp = toy_limits(engine, {h}, {range}, b, n_toys, seed, threads);
  return expected_of(per_hyp, {h.scale}, b, n_toys, seed, true, true);
}

}  // namespace

void register_analyses(py::module_& m) {
  py::class_<BackgroundModel>(m, "BackgroundModel",
                              "The background of toy experiments: its expected count and its distribution over the "
                              "observed variable (one of cdf, histogram, sample, spectrum).")
      .def(py::init(&make_background), "count"_a, py::kw_only(), "cdf"_a = py::none(), "histogram"_a = py::none(),
           "sample"_a = py::none(), "spectrum"_a = py::none(), "range"_a = py::none(),
           R"(count      expected number of background events (finite, >= 0)
cdf        a callable F(x) (needs range) or a pair (points, F at each point),
           linear between points, 0 at the first and 1 at the last
histogram  a pair (bin edges, contents): uniform within each bin
sample     simulated background values, resampled with equal weights
spectrum   a pair (points, dN/dx at each point), linear between points
range      (lower, upper) of the variable: needed with a callable cdf)")
      .def_readonly("count", &BackgroundModel::count)
      .def_readonly("kind", &BackgroundModel::kind)
      .def("__repr__", [](const BackgroundModel& b) {
        return "upperlim.BackgroundModel(count=" + number_text(b.count) + ", " + (b.kind.empty() ? "none" : b.kind) + ")";
      });

  py::class_<Expected>(m, "ExpectedLimits",
                       "Distribution of the limit over toy experiments: quantiles at the probabilities 0.025, 0.16, "
                       "0.5, 0.84, 0.975 (the median and the 68 % and 95 % bands).")
      .def_readonly("probabilities", &Expected::probabilities, "0.025, 0.16, 0.5, 0.84, 0.975")
      .def_readonly("quantiles", &Expected::quantiles,
                    "the order statistic of rank ceil(n p) of the toys' limits at each probability p")
      .def_readonly("errors", &Expected::errors,
                    "Monte Carlo error of each quantile: half the width of its 68.27 % distribution-free "
                    "confidence interval (order statistics at the binomial central range)")
      .def_readonly("lower", &Expected::lower, "lower end of that interval")
      .def_readonly("upper", &Expected::upper, "upper end of that interval")
      .def_readonly("scaled_quantiles", &Expected::scaled_quantiles, "the quantiles divided by the hypothesis's scale")
      .def_readonly("scaled_errors", &Expected::scaled_errors, "the errors divided by the hypothesis's scale")
      .def_readonly("failed_toys", &Expected::failed_toys,
                    "toys whose root search failed (their limits are in the quantiles)")
      .def_readonly("limits", &Expected::limits, "every toy's limit (None unless kept)")
      .def_readonly("toys", &Expected::toys)
      .def_readonly("seed", &Expected::seed)
      .def_readonly("background_count", &Expected::background_count)
      .def_readonly("background_kind", &Expected::background_kind)
      .def_property_readonly("median", [](const Expected& e) {
        return e.quantiles.attr("__getitem__")(py::make_tuple(py::ellipsis(), 2));
      });

  py::class_<ExclusionCurve>(m, "ExclusionCurve", "The limit under each signal hypothesis (arrays in their order).")
      .def_readonly("names", &ExclusionCurve::names)
      .def_readonly("parameter", &ExclusionCurve::parameter, "each hypothesis's parameter (NaN when not given)")
      .def_readonly("scale", &ExclusionCurve::scale, "expected signal events per unit of the quantity limited")
      .def_readonly("limit", &ExclusionCurve::limit, "upper limit on the expected number of signal events")
      .def_readonly("scaled_limit", &ExclusionCurve::scaled_limit, "limit / scale: the limit on the quantity itself")
      .def_readonly("status", &ExclusionCurve::status, "status words")
      .def_readonly("valid", &ExclusionCurve::valid, "whether each limit is valid (false only where the root search failed)")
      .def_readonly("flags", &ExclusionCurve::flags, "flag name -> boolean array")
      .def_readonly("endpoints", &ExclusionCurve::endpoints,
                    "(H, 2): events bounding the interval that set each limit, in increasing order of the events "
                    "(0 and N+1: the ends of the range); -1 when there is none")
      .def_readonly("interval", &ExclusionCurve::interval, "(H, 2): signal fractions at the endpoints (NaN: none)")
      .def_readonly("extra_roots", &ExclusionCurve::extra_roots,
                    "(H, 2): the other crossings (as Result.extra_roots); NaN where there are none")
      .def_readonly("n_events", &ExclusionCurve::n_events)
      .def_readonly("warnings", &ExclusionCurve::warnings,
                    "for each hypothesis, the warnings about the tables (as Result.warnings)")
      .def_readonly("messages", &ExclusionCurve::messages,
                    "for each hypothesis, the library's console lines (as Result.messages)")
      .def_readonly("cl", &ExclusionCurve::cl)
      .def_readonly("ifmin", &ExclusionCurve::ifmin)
      .def_readonly("expected", &ExclusionCurve::expected,
                    "ExpectedLimits with arrays of shape (H, 5) (toys > 0), else None")
      .def("__len__", [](const ExclusionCurve& c) { return py::len(c.names); });

  m.def("exclusion_curve", &exclusion_curve, "events"_a, "hypotheses"_a, py::kw_only(), "range"_a = py::none(),
        "cl"_a = 0.9, "ifmin"_a = py::none(), "fmin"_a = py::none(), "tables"_a = py::none(), "threads"_a = py::none(),
        "background"_a = py::none(), "toys"_a = 0, "seed"_a = 0, "keep_toys"_a = false,
        R"(Upper limit under each of several signal hypotheses, on threads.

events      observed values of the variable (e.g. energies), any order
hypotheses  a sequence; each a dict (or an object with these attributes):
              cdf        callable: the signal's CDF over the variable
                         (called on an array, else value by value), or a
                         pair (points, CDF values), linear between points,
                         0 at the first and 1 at the last (within 1e-9)
              spectrum   or a pair (points, dN/dx), linear between points
              range      (lower, upper): where the CDF goes from 0 to 1
                         (default: the call's range, or the spectrum's points)
              scale      expected signal events per unit of the quantity
                         limited (default 1): scaled_limit = limit / scale
              parameter  the hypothesis's parameter (e.g. a mass), for plots
              name       for messages (default "hypothesis i")
            or a bare callable (its CDF).
range       (lower, upper) for hypotheses that give none
cl, ifmin, fmin, tables   as for upper_limit()
threads     number of threads (default: every core)
background  an upperlim.BackgroundModel: with toys > 0 the expected limit
            and its bands per hypothesis, from the same toys (one
            background sample per toy, its fractions under each hypothesis)
toys, seed  number of toy experiments and the seed of their streams (the
            same seed gives the same toys whatever the threads)
keep_toys   also return every toy's limit (expected.limits, shape (H, toys))

A CDF that is not 0 and 1 (within 1e-9) at the ends of the range, not
monotone at the events, or an event outside the range raises ValueError
naming the hypothesis and the event.)");

  m.def("expected_limits", &expected_limits, "background"_a, py::kw_only(), "toys"_a, "seed"_a = 0,
        "signal"_a = py::none(), "cl"_a = 0.9, "ifmin"_a = py::none(), "fmin"_a = py::none(), "tables"_a = py::none(),
        "threads"_a = py::none(),
        R"(Distribution of the limit over background-only toy experiments.

background  an upperlim.BackgroundModel over the signal's fraction axis
            (0 to 1), or over the variable of `signal`
toys, seed  number of toys and the seed of their counter-based streams:
            toy t uses the Philox stream (seed, t), so the result does not
            depend on the number of threads
signal      optional hypothesis (as in exclusion_curve) mapping the
            background's values to signal fractions
Returns ExpectedLimits: quantiles at 0.025, 0.16, 0.5, 0.84, 0.975 with
their Monte Carlo errors, and every toy's limit.)");
}

}  // namespace ul::python
