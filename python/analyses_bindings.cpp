// The analyses of the extension: the limit under each signal hypothesis of
// an exclusion curve, and the distribution of the limit over background-only
// toy experiments (expected limits and their bands). The hypotheses' CDFs
// are evaluated with the GIL held; the limits are computed with it released,
// on threads, stopping on Ctrl-C (interrupt.hpp). Each routine gives a dict
// of numpy arrays, from which the package builds its result types.
#include "analyses_bindings.hpp"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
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
#include "analysis/toy_study.hpp"
#include "analysis/toys.hpp"
#include "convert.hpp"
#include "hypotheses.hpp"
#include "interrupt.hpp"
#include "result_binding.hpp"
#include "toy_background.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

namespace ul::python {

namespace {

using an::number_text;
using Array = py::array_t<double>;

// The settings shared by every limit of a call, checked; the engine that computes them.
an::LimitEngine engine_of(double cl, const py::object& ifmin, const py::object& fmin, double known_background,
                          const py::object& tables) {
  an::LimitSettings s;
  s.ifmin = ifmin_keyword(ifmin, fmin);
  s.cl = cl;
  s.known_background = known_background;
  s.tables = tables_keyword(tables);
  try {
    return an::LimitEngine(s);
  } catch (const ul::ArgumentError& e) {
    raise_argument_error(e, s.tables.string());
  }
}

// The known background's fractions at values: its callable CDF (checked like
// a hypothesis's), or nothing without a known background.
struct KnownBackground {
  double count = 0.0;
  py::object fractions;  // None, a callable CDF over the variable, or (curves) one fraction per event
};

std::vector<double> known_fractions_of(const KnownBackground& k, std::pair<double, double> range, const ValueGroups& g,
                                       const std::function<std::string(std::size_t)>& describe) {
  Hypothesis h;
  h.name = "known_background_fractions";
  h.cdf = k.fractions;
  h.range = range;
  return fractions_of(h, range, g, describe);
}

// The toys' limits of each hypothesis, kept as numbers.
struct ToyLimits {
  std::vector<std::vector<double>> limits;  // [hypothesis][toy]
  std::vector<std::size_t> failed;          // per hypothesis: toys whose root search failed
};

// The quantiles of each hypothesis's toy limits: a dict of the expected
// limits (the names of the option program's JSON "expected"), with arrays of
// shape (H, 5), or (5,) for a single expected limit.
py::dict expected_dict(const ToyLimits& per_hyp, const std::vector<double>& events_per_unit, const ToyBackground& b,
                       std::size_t toys, std::uint64_t seed, const an::LimitEngine& engine, bool single,
                       bool keep_limits, bool scaled) {
  const std::size_t H = per_hyp.limits.size();
  constexpr std::size_t Q = std::size(an::kBandProbabilities);
  Array q({H, Q}), err({H, Q}), lo({H, Q}), hi({H, Q}), sq({H, Q}), serr({H, Q});
  py::array_t<std::int64_t> failed(static_cast<py::ssize_t>(H));
  Array lim({H, toys});
  for (std::size_t h = 0; h < H; ++h) {
    const std::vector<an::QuantileEstimate> quantiles =
        toys > 0 ? an::quantiles(per_hyp.limits[h], an::kBandProbabilities) : std::vector<an::QuantileEstimate>(Q);
    failed.mutable_at(static_cast<py::ssize_t>(h)) = static_cast<std::int64_t>(per_hyp.failed[h]);
    for (std::size_t k = 0; k < Q; ++k) {
      const auto& x = quantiles[k];
      const auto hh = static_cast<py::ssize_t>(h);
      const auto kk = static_cast<py::ssize_t>(k);
      q.mutable_at(hh, kk) = x.value;
      err.mutable_at(hh, kk) = x.error;
      lo.mutable_at(hh, kk) = x.lower;
      hi.mutable_at(hh, kk) = x.upper;
      sq.mutable_at(hh, kk) = x.value / events_per_unit[h];
      serr.mutable_at(hh, kk) = x.error / events_per_unit[h];
    }
    for (std::size_t t = 0; t < toys; ++t) {
      lim.mutable_at(static_cast<py::ssize_t>(h), static_cast<py::ssize_t>(t)) = per_hyp.limits[h][t];
    }
  }
  auto shaped = [&](const py::object& a) -> py::object { return single ? a[py::int_(0)] : a; };
  auto median = [&](const Array& a) -> py::object {
    return shaped(a[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 2)]);
  };
  py::dict d;
  d["toys"] = toys;
  d["seed"] = seed;
  d["background_count"] = b.count;
  d["shape"] = b.kind;
  d["cl"] = engine.settings().cl;
  d["ifmin"] = engine.settings().ifmin;
  d["probabilities"] = to_array(std::span<const double>(an::kBandProbabilities));
  d["quantiles"] = shaped(q);
  d["errors"] = shaped(err);
  d["lower"] = shaped(lo);
  d["upper"] = shaped(hi);
  d["median"] = median(q);
  if (scaled) {
    d["scaled_quantiles"] = shaped(sq);
    d["scaled_errors"] = shaped(serr);
    d["scaled_median"] = median(sq);
  }
  d["failed_toys"] = single ? py::object(failed[py::int_(0)]) : py::object(failed);
  d["error_method"] = an::kQuantileErrorMethod;
  d["limits"] = keep_limits ? shaped(lim) : py::none();
  return d;
}

// The toys' limits under each hypothesis: one background sample per toy, its
// fractions computed under every hypothesis, every limit on threads.
// The toys' limits under each hypothesis, kept as numbers: one background
// sample per toy, its fractions computed under every hypothesis, every limit
// on threads; the toys are made a block at a time (analysis::toy_block_toys),
// so memory stays bounded whatever the number of toys.
ToyLimits toy_limits(const an::LimitEngine& engine, const std::vector<Hypothesis>& hyps,
                     const std::vector<std::pair<double, double>>& ranges, const ToyBackground& b,
                     const KnownBackground& known, std::size_t n_toys, std::uint64_t seed, int threads,
                     LongCall& call) {
  if (known.count > 0.0 && PyCallable_Check(known.fractions.ptr()) == 0) {
    throw py::value_error(
        "known_background_fractions: toys with a known background need its CDF over the "
        "variable (a callable), to give its fractions at the toys' values");
  }
  const std::size_t H = hyps.size();
  ToyLimits out{std::vector<std::vector<double>>(H, std::vector<double>(n_toys)), std::vector<std::size_t>(H)};
  const auto block = static_cast<std::size_t>(std::max<std::uint64_t>(1, an::toy_block_toys(b.count, H)));
  for (std::size_t first = 0; first < n_toys; first += block) {
    const std::size_t n = std::min(block, n_toys - first);
    const an::ToyEvents toys = draw_toys(b, first, n, seed, threads, call);
    auto toy_of = [&](std::size_t i) {
      const auto it = std::upper_bound(toys.offsets.begin(), toys.offsets.end(), i);
      return static_cast<std::size_t>(it - toys.offsets.begin()) - 1;
    };
    auto describe = [&](std::size_t i) {
      return "background value " + std::to_string(i - toys.offsets[toy_of(i)]) + " of toy " +
             std::to_string(first + toy_of(i));
    };
    std::vector<std::vector<double>> fractions(H);
    for (std::size_t h = 0; h < H; ++h) {
      fractions[h] = fractions_of(hyps[h], ranges[h], ValueGroups{toys.values, toys.offsets}, describe);
    }
    std::vector<double> known_fractions;
    if (known.count > 0.0) {
      known_fractions = known_fractions_of(known, ranges[0], ValueGroups{toys.values, toys.offsets}, describe);
    }
    std::vector<std::vector<ul::Result>> results;
    call.run([&](const Progress& progress) {
      results = an::limits_under_hypotheses(engine, fractions, toys.offsets, threads, progress, known_fractions);
    });
    for (std::size_t h = 0; h < H; ++h) {
      for (std::size_t t = 0; t < n; ++t) {
        out.limits[h][first + t] = results[h][t].limit;
        if (!results[h][t].valid()) ++out.failed[h];
      }
    }
  }
  return out;
}

KnownBackground known_of(double count, const py::object& fractions) {
  KnownBackground k{count, fractions};
  if (count > 0.0 && fractions.is_none()) {
    throw py::value_error("known_background: a known background of " + number_text(count) +
                          " expected events needs known_background_fractions (its CDF over the variable)");
  }
  if (count == 0.0) k.fractions = py::none();
  return k;
}

// The curve's arrays, one entry per hypothesis, and each hypothesis's Result.
py::dict curve_dict(const std::vector<Hypothesis>& hyps, const std::vector<ul::Result>& outcomes, std::size_t n_events,
                    const an::LimitEngine& engine) {
  const std::size_t H = hyps.size();
  const auto HH = static_cast<py::ssize_t>(H);
  Array parameter(HH), per_unit(HH), limit(HH), scaled(HH);
  py::array_t<std::int64_t> status(HH);
  py::array_t<bool> valid(HH);
  py::array_t<std::int64_t> endpoints({H, std::size_t{2}});
  Array interval({H, std::size_t{2}}), extra({H, std::size_t{2}});
  py::dict flags;
  std::vector<py::array_t<bool>> flag_arrays;
  for (const auto& f : ul::status::kFlags) {
    flag_arrays.emplace_back(HH);
    flags[py::str(std::string(f.name))] = flag_arrays.back();
  }
  py::list names, warnings, messages, results;
  for (std::size_t h = 0; h < H; ++h) {
    const auto& o = outcomes[h];
    const auto i = static_cast<py::ssize_t>(h);
    names.append(hyps[h].name);
    parameter.mutable_at(i) = hyps[h].parameter;
    per_unit.mutable_at(i) = hyps[h].events_per_unit;
    limit.mutable_at(i) = o.limit;
    scaled.mutable_at(i) = o.limit / hyps[h].events_per_unit;
    status.mutable_at(i) = o.status;
    valid.mutable_at(i) = o.valid();
    for (std::size_t k = 0; k < ul::status::kFlags.size(); ++k) {
      flag_arrays[k].mutable_at(i) = o.has(ul::status::kFlags[k]);
    }
    // The fields of each hypothesis's Result, as arrays: NaN (and -1 for the
    // endpoints) where a Result has none.
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (py::ssize_t k = 0; k < 2; ++k) {
      const auto kk = static_cast<std::size_t>(k);
      endpoints.mutable_at(i, k) = o.has_interval() ? o.endpoints[kk] : -1;
      interval.mutable_at(i, k) = o.has_interval() ? o.interval[kk] : none;
      extra.mutable_at(i, k) = kk < o.extra_roots.size() ? o.extra_roots[kk] : none;
    }
    warnings.append(result_field(o, "warnings"));
    messages.append(result_field(o, "messages"));
    results.append(result_dict(o));
  }
  py::dict c;
  c["names"] = names;
  c["parameter"] = parameter;
  c["events_per_unit"] = per_unit;
  c["limit"] = limit;
  c["scaled_limit"] = scaled;
  c["status"] = status;
  c["valid"] = valid;
  c["flags"] = flags;
  c["endpoints"] = endpoints;
  c["interval"] = interval;
  c["extra_roots"] = extra;
  c["n_events"] = n_events;
  c["cl"] = engine.settings().cl;
  c["ifmin"] = engine.settings().ifmin;
  c["known_background"] = engine.settings().known_background;
  c["warnings"] = warnings;
  c["messages"] = messages;
  c["results"] = results;
  return c;
}

py::dict exclusion_curve(const py::object& events, const py::object& hypotheses, const py::object& range, double cl,
                         const py::object& ifmin, const py::object& fmin, double known_background,
                         const py::object& known_fractions_obj, const py::object& tables, const py::object& threads_obj,
                         const py::object& background_model, const py::object& toys_obj, const py::object& seed_obj,
                         bool keep_toys, const py::object& report) {
  const int threads = threads_keyword(threads_obj);
  const auto common_range = to_range(range, "range");
  const an::LimitEngine engine = engine_of(cl, ifmin, fmin, known_background, tables);
  const std::size_t n_toys = toys_keyword(toys_obj);
  const std::uint64_t seed = seed_keyword(seed_obj);
  if (n_toys > 0 && background_model.is_none()) {
    throw py::value_error("toys: toy experiments need background_model=upperlim.BackgroundModel(...)");
  }
  if (n_toys == 0 && !background_model.is_none()) {
    throw py::value_error("background_model: a background model was given with toys=0; give the number of toys");
  }
  const KnownBackground known = known_of(known_background, known_fractions_obj);

  // Events: any order, sorted here; messages name them by their position in the caller's list.
  const std::vector<double> given = to_doubles(events, "events");
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (!std::isfinite(given[i])) {
      throw py::value_error("events[" + std::to_string(i) + "] = " + number_text(given[i]) + " is not finite");
    }
  }
  std::vector<std::size_t> order(given.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return given[a] < given[b]; });
  std::vector<double> sorted(given.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = given[order[i]];
  const std::vector<std::size_t> one_group = {0, sorted.size()};
  auto describe = [&](std::size_t i) { return "events[" + std::to_string(order[i]) + "]"; };

  std::vector<Hypothesis> hyps;
  std::size_t index = 0;
  for (const py::handle item : py::iter(hypotheses)) hyps.push_back(hypothesis_of(item, index++));
  if (hyps.empty()) throw py::value_error("hypotheses: at least one hypothesis is needed");
  std::vector<std::pair<double, double>> ranges;
  std::vector<std::vector<double>> fractions;
  for (const auto& h : hyps) {
    ranges.push_back(range_of(h, common_range));
    fractions.push_back(fractions_of(h, ranges.back(), ValueGroups{sorted, one_group}, describe));
  }
  // The known background's fractions at the events: its CDF, or one per event in the order given.
  std::vector<double> known_at_events;
  if (known.count > 0.0) {
    if (PyCallable_Check(known.fractions.ptr()) != 0) {
      known_at_events = known_fractions_of(known, ranges[0], ValueGroups{sorted, one_group}, describe);
    } else {
      const std::vector<double> k = to_doubles(known.fractions, "known_background_fractions");
      if (k.size() != given.size()) {
        throw py::value_error("known_background_fractions: " + std::to_string(k.size()) + " fractions for " +
                              std::to_string(given.size()) + " events");
      }
      for (std::size_t i = 0; i < order.size(); ++i) known_at_events.push_back(k[order[i]]);
    }
  }

  // One count over the call: the observed limits, then every toy's.
  LongCall call(report);
  call.progress().expect(hyps.size() * (1 + n_toys));
  std::vector<ul::Result> outcomes;
  {
    const std::vector<std::span<const double>> lists(fractions.begin(), fractions.end());
    const std::vector<std::span<const double>> known_lists(known.count > 0.0 ? fractions.size() : 0,
                                                           std::span<const double>(known_at_events));
    call.run([&](const Progress& progress) {
      outcomes = an::compute_limits(engine, lists, threads, progress, known_lists);
    });
  }

  py::dict c = curve_dict(hyps, outcomes, given.size(), engine);
  c["expected"] = py::none();
  if (n_toys > 0) {
    const ToyBackground b = toy_background_of(background_model, common_range);
    const auto per_hyp = toy_limits(engine, hyps, ranges, b, known, n_toys, seed, threads, call);
    std::vector<double> units;
    for (const auto& h : hyps) units.push_back(h.events_per_unit);
    c["expected"] = expected_dict(per_hyp, units, b, n_toys, seed, engine, false, keep_toys, true);
  }
  return c;
}

py::dict expected_limits(const py::object& background_model, const py::object& toys_obj, const py::object& seed_obj,
                         const py::object& signal, double cl, const py::object& ifmin, const py::object& fmin,
                         double known_background, const py::object& known_fractions_obj, const py::object& tables,
                         const py::object& threads_obj, const py::object& report) {
  const int threads = threads_keyword(threads_obj);
  const std::size_t n_toys = toys_keyword(toys_obj);
  if (n_toys == 0) throw py::value_error("toys: at least one toy experiment is needed");
  const std::uint64_t seed = seed_keyword(seed_obj);
  const an::LimitEngine engine = engine_of(cl, ifmin, fmin, known_background, tables);
  const KnownBackground known = known_of(known_background, known_fractions_obj);
  // Without a signal hypothesis the background is given on the signal's
  // fraction axis, whose CDF is the identity on 0..1.
  Hypothesis h;
  std::pair<double, double> range{0.0, 1.0};
  std::optional<std::pair<double, double>> default_range = range;
  if (signal.is_none()) {
    h.name = "the signal fraction axis";
    h.shape.emplace(an::TabulatedSpectrum(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 1.0}));
  } else {
    h = hypothesis_of(signal, 0);
    const auto model_range = to_range(background_model.attr("range"), "range");
    range = range_of(h, model_range);
    default_range = range;
  }
  const ToyBackground b = toy_background_of(background_model, default_range);
  LongCall call(report);
  call.progress().expect(n_toys);
  const auto per_hyp = toy_limits(engine, {h}, {range}, b, known, n_toys, seed, threads, call);
  return expected_dict(per_hyp, {h.events_per_unit}, b, n_toys, seed, engine, true, true, !signal.is_none());
}

}  // namespace

void register_analyses(py::module_& m) {
  m.def("exclusion_curve", &exclusion_curve, "events"_a, "hypotheses"_a, "range"_a, "cl"_a, "ifmin"_a, "fmin"_a,
        "known_background"_a, "known_background_fractions"_a, "tables"_a, "threads"_a, "background_model"_a, "toys"_a,
        "seed"_a, "keep_toys"_a, "progress"_a,
        "An exclusion curve as a dict of arrays (the package's exclusion_curve).");
  m.def("expected_limits", &expected_limits, "background_model"_a, "toys"_a, "seed"_a, "signal"_a, "cl"_a, "ifmin"_a,
        "fmin"_a, "known_background"_a, "known_background_fractions"_a, "tables"_a, "threads"_a, "progress"_a,
        "Expected limits as a dict of arrays (the package's expected_limits).");
  m.def("check_toy_count", &check_toy_count, "count"_a,
        "Refuses an expected background count a toy cannot hold (ValueError naming count).");
}

}  // namespace ul::python
