// The background of toy experiments as the package's BackgroundModel gives
// it (an expected count, a shape over the observed variable, a range), and
// the toys' event values drawn from it.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "analysis/toys.hpp"
#include "base/progress.hpp"

namespace ul::python {

struct ToyBackground {
  double count = 0.0;
  std::optional<analysis::BackgroundShape> shape;  // tabulated kinds and the uniform one
  pybind11::object cdf;                            // a callable CDF, inverted here by bisection
  std::optional<std::pair<double, double>> range;
  std::string kind;  // "uniform", "cdf", "histogram", "sample", "spectrum"
};

/// The toys' background from a BackgroundModel (attributes count, shape,
/// range); a uniform shape spans the model's range, else `default_range`
/// (the signal fraction axis 0..1, or the call's range).
ToyBackground toy_background_of(const pybind11::handle& model,
                                const std::optional<std::pair<double, double>>& default_range);

/// Checks the expected count of a toy's background (finite, at least 0, not
/// more than a toy can hold), raising ValueError naming `count`.
void check_toy_count(double count);

class LongCall;

/// The toys' event values, each toy sorted: counts and uniforms from the
/// streams (a stage of `call`: GIL released, stopped by Ctrl-C), then through
/// the background's quantile function (a callable CDF by bisection, GIL held).
/// Toys first_toy .. first_toy + n_toys - 1 (the same events a longer run
/// gives them).
analysis::ToyEvents draw_toys(const ToyBackground& b, std::uint64_t first_toy, std::size_t n_toys, std::uint64_t seed,
                              int threads, LongCall& call);

}  // namespace ul::python
