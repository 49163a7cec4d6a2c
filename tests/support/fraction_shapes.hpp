// Shapes of input for the interval fractions: sorted event fractions of
// several kinds (what a measurement gives, and the cases that defeat or
// favour skipping intervals by bounds), and two that are not sorted. Used by
// the tests of the pruned pass and by its benchmark.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace ul::testing {

enum class Shape {
  Uniform,         // sorted uniform fractions
  Clustered,       // narrow clusters and empty stretches between them
  EvenlySpaced,    // i / (N + 1): every bound exceeds every difference
  EvenlyJittered,  // evenly spaced, moved by a tenth of a spacing
  Ties,            // runs of equal fractions
  Grid,            // fractions on a grid of 1/(4N): many equal differences
  Poisson,         // a process on (0, mu) divided by mu, as the table generator draws it
  OneWideGap,      // uniform on [0, 0.2] and [0.8, 1]
  AllEqual,        // every event at 0.5
  Ramp,            // density rising steeply to the right (u^4)
  NegativeZeros,   // sorted, the first events at -0 (differences -0 never replace +0)
  Shuffled,        // not sorted: the exhaustive pass
  WithNan,         // sorted with one NaN: the exhaustive pass
};

inline const char* shape_name(Shape s) {
  const char* names[] = {"Uniform",    "Clustered", "EvenlySpaced", "EvenlyJittered", "Ties",     "Grid",   "Poisson",
                         "OneWideGap", "AllEqual",  "Ramp",         "NegativeZeros",  "Shuffled", "WithNan"};
  return names[static_cast<int>(s)];
}

/// FC[0..N+1]: 0, N fractions of the shape (from `seed`), 1.
inline std::vector<double> shaped_events(std::int64_t N, Shape shape, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double n1 = static_cast<double>(N + 1);
  std::vector<double> x(static_cast<std::size_t>(N));
  switch (shape) {
    case Shape::Clustered: {
      std::vector<double> centres(1 + static_cast<std::size_t>(N) / 500);
      for (double& c : centres) c = u(rng);
      std::normal_distribution<double> g(0.0, 0.002);
      for (double& v : x) v = std::clamp(centres[rng() % centres.size()] + g(rng), 0.0, 1.0);
      break;
    }
    case Shape::EvenlySpaced:
      for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i + 1) / n1;
      break;
    case Shape::EvenlyJittered:
      for (std::size_t i = 0; i < x.size(); ++i) x[i] = (static_cast<double>(i + 1) + 0.1 * (u(rng) - 0.5)) / n1;
      break;
    case Shape::Grid:
      for (double& v : x) v = std::floor(u(rng) * 4.0 * n1) / (4.0 * n1);
      break;
    case Shape::Poisson: {
      std::exponential_distribution<double> gap(1.0);
      const double mu = n1;
      double t = 0.0;
      for (double& v : x) {
        t += gap(rng);
        v = std::min(t / mu, 1.0);
      }
      break;
    }
    case Shape::OneWideGap:
      for (double& v : x) v = u(rng) < 0.5 ? 0.2 * u(rng) : 0.8 + 0.2 * u(rng);
      break;
    case Shape::AllEqual:
      for (double& v : x) v = 0.5;
      break;
    case Shape::Ramp:
      for (double& v : x) v = 1.0 - std::pow(u(rng), 4.0);
      break;
    default:
      for (double& v : x) v = u(rng);
      break;
  }
  if (shape != Shape::Shuffled) std::sort(x.begin(), x.end());
  if (shape == Shape::Ties) {
    for (std::size_t i = 1; i < x.size(); i += 3) x[i] = x[i - 1];
  }
  if (shape == Shape::NegativeZeros) {
    for (std::size_t i = 0; i < x.size() && i < 40; ++i) x[i] = -0.0;
  }
  if (shape == Shape::WithNan && !x.empty()) x[x.size() / 2] = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> FC(static_cast<std::size_t>(N + 2));
  std::copy(x.begin(), x.end(), FC.begin() + 1);
  FC[0] = 0.0;
  FC[static_cast<std::size_t>(N + 1)] = 1.0;
  return FC;
}

}  // namespace ul::testing
