#include "picture_binding.hpp"

#include <pybind11/stl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/cmax_curve.hpp"
#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "upperlim/errors.hpp"

namespace py = pybind11;
using namespace pybind11::literals;
namespace an = ul::analysis;

namespace ul::python {

namespace {

// The curve of CMax(mu) and its critical value around the limit of the given
// events, with the limit itself (computed again here, so that the picture
// shows the crossing of exactly these events and settings) and the levels
// the tables resolve. The caller (upperlim.plotting) has checked every
// argument through upper_limit(); the request is validated once more so that
// no library stop can end the interpreter.
py::dict limit_picture_data(const std::vector<double>& events, double cl, std::int64_t ifmin, double mub,
                            const std::vector<double>& background, const std::string& tables, int points) {
  an::Request r;
  r.cl = cl;
  r.ifmin = ifmin;
  r.mub = mub;
  r.events = events;
  r.background = background;
  r.tables = tables;
  if (points < 2) throw py::value_error("points: at least 2 values of mu are needed");
  std::vector<an::CurvePoint> curve;
  an::TableLevels levels;
  ul::Result x;
  double lo = 0.0;
  double hi = 0.0;
  try {
    an::validate(r);
    const py::gil_scoped_release no_gil;
    x = an::compute_limit(r);
    an::curve_range(r, x, lo, hi);
    curve = an::cmax_curve(r, lo, hi, points);
    levels = an::table_levels(r);
  } catch (const ul::ArgumentError& e) {
    throw py::value_error(e.what());
  }
  std::vector<double> mu;
  std::vector<double> cmax;
  std::vector<double> critical;
  for (const auto& p : curve) {
    mu.push_back(p.mu);
    cmax.push_back(p.cmax);
    critical.push_back(p.critical);
  }
  return py::dict("mu"_a = mu, "cmax"_a = cmax, "critical"_a = critical, "limit"_a = x.limit,
                  "mu_range"_a = py::make_tuple(lo, hi), "lowest_level"_a = levels.lowest,
                  "lowest_level_fine"_a = levels.lowest_fine, "floor_level"_a = levels.floor,
                  "floor_level_fine"_a = levels.floor_fine, "fine_max_mu"_a = levels.fine_max_mu,
                  "statistic_switch_mu"_a = tables::layout::kCMaxfLow.mu_served);
}

}  // namespace

void register_picture(py::module_& m) {
  m.def("_limit_picture_data", &limit_picture_data, "events"_a, "cl"_a, "ifmin"_a, "mub"_a, "background"_a, "tables"_a,
        "points"_a,
        "CMax(mu) and its critical value around the limit of checked events (dict of lists), for "
        "upperlim.plot_limit().");
}

}  // namespace ul::python
