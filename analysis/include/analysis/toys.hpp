// Toy experiments for expected limits: a background-only experiment is a
// Poisson number of events, each drawn from the background's distribution
// over the observed variable; its limit, computed like the observed one,
// gives one entry of the distribution of the limit under that background.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "analysis/spectrum.hpp"
#include "base/progress.hpp"

namespace ul::analysis {

/// The background's distribution over the observed variable, as a quantile
/// function u -> x (0 < u < 1).
class BackgroundShape {
 public:
  /// Resampling of simulated background values (any order; at least one,
  /// all finite): each draw is one of them, with equal probabilities.
  static BackgroundShape sample(std::vector<double> values);
  /// A histogram: bin edges (strictly increasing) and contents (finite, at
  /// least 0, positive total); uniform within a bin.
  static BackgroundShape histogram(std::vector<double> edges, std::vector<double> contents);
  /// A tabulated CDF: increasing points with values from 0 at the first to 1
  /// at the last, non-decreasing; linear in between.
  static BackgroundShape tabulated_cdf(std::vector<double> points, std::vector<double> cdf);
  /// A spectrum dN/dx tabulated at increasing points, linear in between.
  static BackgroundShape spectrum(TabulatedSpectrum s);

  /// The value at probability u.
  [[nodiscard]] double quantile(double u) const noexcept;

  /// The range of values it can give.
  [[nodiscard]] double lower() const noexcept;
  [[nodiscard]] double upper() const noexcept;

 private:
  struct Sample {
    std::vector<double> sorted;
  };
  struct Piecewise {  // histogram and tabulated CDF: linear inverse between edges
    std::vector<double> edges;
    std::vector<double> cumulative;  // normalised, 0 at the first edge, 1 at the last
  };
  std::variant<Sample, Piecewise, TabulatedSpectrum> shape_;
  explicit BackgroundShape(std::variant<Sample, Piecewise, TabulatedSpectrum> s) : shape_(std::move(s)) {}
  static BackgroundShape piecewise(std::vector<double> edges, std::vector<double> weights, const char* what);
};

/// The events of many toy experiments, stored one after another: toy t holds
/// values[offsets[t] .. offsets[t+1]), in increasing order.
struct ToyEvents {
  std::vector<std::size_t> offsets{0};
  std::vector<double> values;
  [[nodiscard]] std::size_t size() const noexcept { return offsets.size() - 1; }
  [[nodiscard]] std::span<const double> toy(std::size_t t) const noexcept {
    return {values.data() + offsets[t], offsets[t + 1] - offsets[t]};
  }
};

/// The use word of the toys' random streams ("toys" in ASCII): toy t of a
/// study with seed s draws from RandomStream(s, kToyStreamUse, t)
/// (numerics/random_stream.hpp), apart from any other use of the streams with
/// the same seed.
inline constexpr std::uint64_t kToyStreamUse = 0x746f7973;

/// The largest expected number of events a toy's background model may have:
/// a toy then holds more events than a limit takes (kMaxEvents) less often
/// than once in 10^20 (its count stays within ten standard deviations above
/// its mean, plus ten).
[[nodiscard]] double max_toy_background() noexcept;

/// The one check of a background model's expected count a toy: finite, at
/// least 0 and at most max_toy_background(). Throws ul::ArgumentError about
/// "background" whose message says what was given and what is accepted.
/// Front ends call it on the argument, before anything is read or computed.
void check_toy_background(double expected_count);

/// For toy t = 0 .. n_toys-1, from its own stream (seed, t): a Poisson count
/// of mean `expected_count` (checked: check_toy_background), then that many
/// uniforms on (0, 1), sorted. The same seed gives the same uniforms whatever
/// the thread count. The toys' events are held together: draw a long study
/// in blocks (toy_block_toys, the overload with first_toy). `progress` is
/// checked before each toy (ul::Cancelled); it counts no work.
ToyEvents draw_toy_uniforms(double expected_count, std::size_t n_toys, std::uint64_t seed, int threads,
                            const Progress& progress = {});

/// The same for toys first_toy .. first_toy+n_toys-1 (toy first_toy + i is
/// entry i): a block of a longer study, with the events that study gives
/// those toys.
ToyEvents draw_toy_uniforms(double expected_count, std::uint64_t first_toy, std::size_t n_toys, std::uint64_t seed,
                            int threads, const Progress& progress = {});

/// The uniforms of draw_toy_uniforms taken through the shape's quantile
/// function: the toys' event values, each toy sorted.
ToyEvents toy_values(const ToyEvents& uniforms, const BackgroundShape& shape);

/// A quantile of a sample with its Monte Carlo error.
struct QuantileEstimate {
  double probability = 0.0;
  double value = 0.0;  // the order statistic x_(k), k = ceil(n p) (1-based): the inverse of the empirical CDF
  // A distribution-free confidence interval of 68.27 % for the true quantile:
  // the order statistics x_(l) and x_(u) with l and u the central 68.27 %
  // range of the binomial count (n, p) of sample values below the quantile.
  double lower = 0.0;
  double upper = 0.0;
  double error = 0.0;  // half the width of that interval
};

/// The probabilities of the expected limit and its bands: median, 68 % and
/// 95 % central ranges.
inline constexpr double kBandProbabilities[5] = {0.025, 0.16, 0.5, 0.84, 0.975};

/// How the error of each quantile is estimated, in words (the expected
/// limits of every front end say it).
inline constexpr const char* kQuantileErrorMethod =
    "half width of the 68.27 % distribution-free interval between the order statistics at the binomial central "
    "range";

/// The ranks (1-based) of the estimate and of its interval for a sample of n.
struct QuantileRanks {
  std::size_t value = 0;
  std::size_t lower = 0;
  std::size_t upper = 0;
};
QuantileRanks quantile_ranks(std::size_t n, double probability);

/// Quantiles of a sample (n >= 1; NaN values are not allowed).
std::vector<QuantileEstimate> quantiles(std::vector<double> sample, std::span<const double> probabilities);

}  // namespace ul::analysis
