#include "toy_background.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/request.hpp"
#include "convert.hpp"
#include "hypotheses.hpp"
#include "interrupt.hpp"

namespace py = pybind11;
namespace an = ul::analysis;

namespace ul::python {

using an::kCdfEndTolerance;
using an::number_text;

void check_toy_count(double count) {
  try {
    an::check_toy_background(count);
  } catch (const ul::ArgumentError& e) {
    throw py::value_error(std::string("count: ") + e.what());
  }
}

ToyBackground toy_background_of(const py::handle& model,
                                const std::optional<std::pair<double, double>>& default_range) {
  ToyBackground b;
  b.count = model.attr("count").cast<double>();
  check_toy_count(b.count);
  b.range = to_range(model.attr("range"), "range");
  const py::object shape = model.attr("shape");
  try {
    if (shape.is_none()) {
      b.kind = "uniform";
      const auto r = b.range ? b.range : default_range;
      if (!r) {
        throw py::value_error(
            "background_model: a uniform background needs its range: "
            "BackgroundModel(count, range=(lower, upper)), or the call's range=");
      }
      b.range = r;
      b.shape = an::BackgroundShape::histogram({r->first, r->second}, {1.0});
    } else if (PyCallable_Check(shape.ptr()) != 0 && !py::hasattr(shape, "kind")) {
      b.kind = "cdf";
      if (!b.range) throw py::value_error("shape: a callable background CDF needs range=(lower, upper)");
      b.cdf = shape;
      const auto ends = call_cdf(shape, {b.range->first, b.range->second}, "the background");
      if (!(std::abs(ends[0]) <= kCdfEndTolerance) || !(std::abs(ends[1] - 1.0) <= kCdfEndTolerance)) {
        throw py::value_error("shape: the background CDF is " + number_text(ends[0]) + " and " + number_text(ends[1]) +
                              " at the ends of its range; it must be 0 and 1 there");
      }
    } else {
      b.kind = shape.attr("kind").cast<std::string>();
      if (b.kind == "histogram") {
        b.shape = an::BackgroundShape::histogram(to_doubles(shape.attr("edges"), "histogram edges"),
                                                 to_doubles(shape.attr("contents"), "histogram contents"));
      } else if (b.kind == "sample") {
        b.shape = an::BackgroundShape::sample(to_doubles(shape.attr("values"), "sample"));
      } else if (b.kind == "spectrum") {
        b.shape =
            an::BackgroundShape::spectrum(an::TabulatedSpectrum(to_doubles(shape.attr("points"), "spectrum points"),
                                                                to_doubles(shape.attr("density"), "spectrum density")));
      } else if (b.kind == "cdf") {
        b.shape = an::BackgroundShape::tabulated_cdf(to_doubles(shape.attr("points"), "cdf points"),
                                                     to_doubles(shape.attr("cdf"), "cdf values"));
      } else {
        throw py::value_error("shape: unknown kind of shape '" + b.kind + "'");
      }
    }
  } catch (const ul::ArgumentError& e) {
    throw py::value_error(b.kind + ": " + e.what());
  }
  return b;
}

an::ToyEvents draw_toys(const ToyBackground& b, std::uint64_t first_toy, std::size_t n_toys, std::uint64_t seed,
                        int threads, LongCall& call) {
  an::ToyEvents u;
  call.run([&](const Progress& progress) {
    u = an::draw_toy_uniforms(b.count, first_toy, n_toys, seed, threads, progress);
  });
  if (b.shape) return an::toy_values(u, *b.shape);
  if (b.cdf.is_none() || u.values.empty()) return u;
  // Bisection on the callable CDF, all values at once: the smallest x with
  // F(x) >= u, to 60 halvings of the range.
  const std::size_t n = u.values.size();
  std::vector<double> lo(n, b.range->first);
  std::vector<double> hi(n, b.range->second);
  std::vector<double> mid(n);
  for (int k = 0; k < 60; ++k) {
    for (std::size_t i = 0; i < n; ++i) mid[i] = lo[i] + 0.5 * (hi[i] - lo[i]);
    const auto F = call_cdf(b.cdf, mid, "the background");
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(F[i])) {
        throw py::value_error("the background CDF is " + number_text(F[i]) + " at " + number_text(mid[i]));
      }
      (F[i] >= u.values[i] ? hi[i] : lo[i]) = mid[i];
    }
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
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

}  // namespace ul::python
