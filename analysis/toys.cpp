#include "analysis/toys.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "analysis/request.hpp"
#include "base/parallel.hpp"
#include "numerics/random_stream.hpp"

namespace ul::analysis {

namespace {

// What a background shape must be.
constexpr const char* kSampleRange = "at least one finite value";
constexpr const char* kShapeRange =
    "finite, strictly increasing points with finite contents of at least 0, some above 0";

// Merges several lambdas into one callable, so std::visit picks the one matching the alternative
// held. A variant alternative that no lambda accepts is a compile error.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

BackgroundShape BackgroundShape::sample(std::vector<double> values) {
  if (values.empty()) throw ArgumentError("sample", kSampleRange, "the background sample is empty");
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      throw ArgumentError(
          "sample", kSampleRange,
          "background sample value " + std::to_string(i) + " (" + number_text(values[i]) + ") is not finite");
    }
  }
  std::sort(values.begin(), values.end());
  return BackgroundShape(Sample{std::move(values)});
}

BackgroundShape BackgroundShape::piecewise(std::vector<double> edges, std::vector<double> weights, const char* what) {
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!std::isfinite(edges[i])) {
      throw ArgumentError(
          what, kShapeRange,
          std::string(what) + " point " + std::to_string(i) + " (" + number_text(edges[i]) + ") is not finite");
    }
    if (i > 0 && !(edges[i] > edges[i - 1])) {
      throw ArgumentError(what, kShapeRange,
                          std::string(what) + " point " + std::to_string(i) + " (" + number_text(edges[i]) +
                              ") is not above the one before it; the points must be strictly increasing");
    }
  }
  std::vector<double> cumulative(edges.size(), 0.0);
  for (std::size_t i = 0; i < weights.size(); ++i) {
    if (!(std::isfinite(weights[i]) && weights[i] >= 0.0)) {
      throw ArgumentError(what, kShapeRange,
                          std::string(what) + ": the content between points " + std::to_string(i) + " and " +
                              std::to_string(i + 1) + " is " + number_text(weights[i]) +
                              "; it must be finite and at least 0");
    }
    cumulative[i + 1] = cumulative[i] + weights[i];
  }
  const double total = cumulative.back();
  if (!(total > 0.0) || !std::isfinite(total)) {
    throw ArgumentError(what, kShapeRange, std::string(what) + " has no positive, finite total content");
  }
  for (double& c : cumulative) c /= total;
  cumulative.back() = 1.0;
  return BackgroundShape(Piecewise{std::move(edges), std::move(cumulative)});
}

BackgroundShape BackgroundShape::histogram(std::vector<double> edges, std::vector<double> contents) {
  if (edges.size() < 2 || contents.size() + 1 != edges.size()) {
    throw ArgumentError("histogram", kShapeRange,
                        "a background histogram needs n + 1 bin edges for n >= 1 bin contents; got " +
                            std::to_string(edges.size()) + " edges and " + std::to_string(contents.size()) +
                            " contents");
  }
  return piecewise(std::move(edges), std::move(contents), "background histogram");
}

BackgroundShape BackgroundShape::tabulated_cdf(std::vector<double> points, std::vector<double> cdf) {
  if (points.size() < 2 || cdf.size() != points.size()) {
    throw ArgumentError("cdf", kShapeRange,
                        "a tabulated background CDF needs at least two points and one value at each; got " +
                            std::to_string(points.size()) + " points and " + std::to_string(cdf.size()) + " values");
  }
  if (cdf.front() != 0.0 || cdf.back() != 1.0) {
    throw ArgumentError("cdf", kShapeRange,
                        "the tabulated background CDF is " + number_text(cdf.front()) + " at its first point and " +
                            number_text(cdf.back()) + " at its last; it must be 0 and 1 there");
  }
  std::vector<double> weights(points.size() - 1);
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    weights[i] = cdf[i + 1] - cdf[i];
    if (!(weights[i] >= 0.0)) {
      throw ArgumentError("cdf", kShapeRange,
                          "the tabulated background CDF decreases from point " + std::to_string(i) + " (" +
                              number_text(cdf[i]) + ") to point " + std::to_string(i + 1) + " (" +
                              number_text(cdf[i + 1]) + ")");
    }
  }
  return piecewise(std::move(points), std::move(weights), "tabulated background CDF");
}

BackgroundShape BackgroundShape::spectrum(TabulatedSpectrum s) { return BackgroundShape(std::move(s)); }

double BackgroundShape::quantile(double u) const noexcept {
  return std::visit(Overloaded{
                        [u](const Sample& s) {
                          const auto n = s.sorted.size();
                          const auto i = std::min(n - 1, static_cast<std::size_t>(u * static_cast<double>(n)));
                          return s.sorted[i];
                        },
                        [u](const Piecewise& p) {
                          // The bin whose cumulative range holds u, then linear within it.
                          const auto it = std::upper_bound(p.cumulative.begin(), p.cumulative.end(), u);
                          const auto j = std::min(
                              p.cumulative.size() - 2,
                              static_cast<std::size_t>(std::max<std::ptrdiff_t>(it - p.cumulative.begin() - 1, 0)));
                          const double w = p.cumulative[j + 1] - p.cumulative[j];
                          const double t = w > 0.0 ? std::clamp((u - p.cumulative[j]) / w, 0.0, 1.0) : 0.0;
                          return p.edges[j] + t * (p.edges[j + 1] - p.edges[j]);
                        },
                        [u](const TabulatedSpectrum& s) { return s.quantile(u); },
                    },
                    shape_);
}

double BackgroundShape::lower() const noexcept {
  return std::visit(
      Overloaded{[](const Sample& s) { return s.sorted.front(); }, [](const Piecewise& p) { return p.edges.front(); },
                 [](const TabulatedSpectrum& s) { return s.lower(); }},
      shape_);
}

double BackgroundShape::upper() const noexcept {
  return std::visit(
      Overloaded{[](const Sample& s) { return s.sorted.back(); }, [](const Piecewise& p) { return p.edges.back(); },
                 [](const TabulatedSpectrum& s) { return s.upper(); }},
      shape_);
}

double max_toy_background() noexcept {
  // The largest b with b + 10 sqrt(b) + 10 <= kMaxEvents: sqrt(b) is the
  // positive root of s^2 + 10 s + (10 - kMaxEvents).
  const double m = static_cast<double>(kMaxEvents);
  const double s = 0.5 * (-10.0 + std::sqrt(100.0 + 4.0 * (m - 10.0)));
  return std::floor(s * s);
}

void check_toy_background(double expected_count) {
  const double most = max_toy_background();
  const std::string range = "a finite number from 0 to " + number_text(most);
  if (!(std::isfinite(expected_count) && expected_count >= 0.0)) {
    throw ArgumentError("background", range,
                        "the background model's expected number of events a toy, " + number_text(expected_count) +
                            ", is not a finite number of at least 0");
  }
  if (expected_count > most) {
    throw ArgumentError("background", range,
                        "the background model's expected number of events a toy, " + number_text(expected_count) +
                            ", is too large: its toys would hold more events than the " + std::to_string(kMaxEvents) +
                            " a limit takes; at most " + number_text(most) + " are accepted");
  }
}

ToyEvents draw_toy_uniforms(double expected_count, std::size_t n_toys, std::uint64_t seed, int threads,
                            const Progress& progress) {
  return draw_toy_uniforms(expected_count, 0, n_toys, seed, threads, progress);
}

ToyEvents draw_toy_uniforms(double expected_count, std::uint64_t first_toy, std::size_t n_toys, std::uint64_t seed,
                            int threads, const Progress& progress) {
  check_toy_background(expected_count);
  progress.check();
  std::vector<std::vector<double>> per_toy(n_toys);
  parallel_for(
      n_toys, thread_count(threads),
      [&](std::size_t t, std::size_t) {
        progress.check();
        RandomStream s(seed, kToyStreamUse, first_toy + t);
        const std::uint64_t n = s.poisson(expected_count);
        if (n > static_cast<std::uint64_t>(kMaxEvents)) {
          throw ArgumentError("background", "a toy of at most " + std::to_string(kMaxEvents) + " events",
                              "toy " + std::to_string(first_toy + t) + " drew " + std::to_string(n) +
                                  " events, more than the " + std::to_string(kMaxEvents) + " a limit takes");
        }
        auto& v = per_toy[t];
        v.resize(static_cast<std::size_t>(n));
        for (double& u : v) u = s.uniform();
        std::sort(v.begin(), v.end());
      },
      256);
  ToyEvents out;
  out.offsets.reserve(n_toys + 1);
  std::size_t total = 0;
  for (const auto& v : per_toy) total += v.size();
  out.values.reserve(total);
  for (const auto& v : per_toy) {
    out.values.insert(out.values.end(), v.begin(), v.end());
    out.offsets.push_back(out.values.size());
  }
  return out;
}

ToyEvents toy_values(const ToyEvents& uniforms, const BackgroundShape& shape) {
  ToyEvents out;
  out.offsets = uniforms.offsets;
  out.values.resize(uniforms.values.size());
  for (std::size_t i = 0; i < uniforms.values.size(); ++i) out.values[i] = shape.quantile(uniforms.values[i]);
  // Sorting within each toy's slice restores the order ToyEvents promises without relying on
  // quantile being monotonic after rounding.
  for (std::size_t t = 0; t < out.size(); ++t) {
    std::sort(out.values.begin() + static_cast<std::ptrdiff_t>(out.offsets[t]),
              out.values.begin() + static_cast<std::ptrdiff_t>(out.offsets[t + 1]));
  }
  return out;
}

QuantileRanks quantile_ranks(std::size_t n, double p) {
  if (n == 0 || !(p > 0.0 && p < 1.0))
    throw ArgumentError("p", "n >= 1 and 0 < p < 1", "a quantile needs n >= 1 and 0 < p < 1");
  QuantileRanks r;
  const double nd = static_cast<double>(n);
  r.value = std::clamp<std::size_t>(static_cast<std::size_t>(std::ceil(nd * p)), 1, n);
  // Binomial(n, p) distribution function, summed term by term from logs.
  constexpr double kTail = 0.5 * (1.0 - 0.6826894921370859);  // each side of a central 68.27 % range
  const double lp = std::log(p);
  const double lq = std::log1p(-p);
  const double lgn = std::lgamma(nd + 1.0);
  double cdf = 0.0;
  r.lower = 1;
  r.upper = n;
  bool upper_found = false;
  for (std::size_t k = 0; k <= n; ++k) {
    const double kd = static_cast<double>(k);
    cdf += std::exp(lgn - std::lgamma(kd + 1.0) - std::lgamma(nd - kd + 1.0) + kd * lp + (nd - kd) * lq);
    // After this term cdf = P(B <= k). The lower rank l is the largest with
    // P(B <= l - 1) <= kTail; the upper rank u the smallest with
    // P(B <= u - 1) >= 1 - kTail.
    if (cdf <= kTail) r.lower = std::min(n, k + 1);
    if (!upper_found && cdf >= 1.0 - kTail) {
      r.upper = std::clamp<std::size_t>(k + 1, 1, n);
      upper_found = true;
      break;
    }
  }
  r.lower = std::min(r.lower, r.value);
  r.upper = std::max(r.upper, r.value);
  return r;
}

std::vector<QuantileEstimate> quantiles(std::vector<double> sample, std::span<const double> probabilities) {
  if (sample.empty()) throw ArgumentError("sample", "at least one value, none NaN", "quantiles of an empty sample");
  for (double v : sample) {
    if (std::isnan(v))
      throw ArgumentError("sample", "at least one value, none NaN", "quantiles of a sample holding NaN");
  }
  std::sort(sample.begin(), sample.end());
  std::vector<QuantileEstimate> out;
  out.reserve(probabilities.size());
  for (const double p : probabilities) {
    const QuantileRanks r = quantile_ranks(sample.size(), p);
    QuantileEstimate q;
    q.probability = p;
    q.value = sample[r.value - 1];
    q.lower = sample[r.lower - 1];
    q.upper = sample[r.upper - 1];
    q.error = 0.5 * (q.upper - q.lower);
    out.push_back(q);
  }
  return out;
}

}  // namespace ul::analysis
