// Reproducible random streams: the one counter-based stream type of the
// project (the table generator's experiments, the validation runs, the toy
// experiments of the analyses).
//
// Every experiment (or toy) draws from its own stream: Philox4x64-10 keyed by
// (seed, use), where the use word names what the numbers are for, with the
// experiment's index in the counter. Experiment i therefore sees the same
// numbers whichever thread or shard simulates it, and in whatever order, and
// two uses never share numbers under one seed. The variates are computed here
// by fixed formulas (no std:: distribution, whose algorithms differ between
// standard libraries); the only library functions used are exp, log and sqrt.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace ul {

/// The uses of the streams that are keyed by a use and a substream (the use
/// word (use << 32) | substream): the table generator's stages and the
/// independent checks. Two uses never share random numbers, even with the
/// same seed.
enum class StageId : std::uint32_t {
  cltable = 1,
  cltablenew = 2,
  ymintable = 3,
  y_vs_clf = 4,
  cmax = 5,
  validation = 100,  // independent checks (tests, validation runs, benchmarks that repeat them)
};

class RandomStream {
 public:
  /// The stream of `index` under key (seed, use).
  RandomStream(std::uint64_t seed, std::uint64_t use, std::uint64_t index) noexcept {
    key_ = {{seed, use}};
    ctr_ = {{index, 0, 0, 0}};
  }

  /// The stream of `index` for a use named by an enumerator (a stage of the
  /// table generator, say) and a substream of it, for a use that needs
  /// several independent streams per index: the use word is (use << 32) |
  /// substream.
  template <class Use>
  requires std::is_enum_v<Use> RandomStream(std::uint64_t seed, Use use, std::uint64_t index,
                                            std::uint32_t substream = 0)
  noexcept : RandomStream(seed, (static_cast<std::uint64_t>(use) << 32) | substream, index) {}

  /// The next 64 random bits. Block b of the stream is Philox(counter =
  /// (index, b, 0, 0)); its four words are used in order.
  std::uint64_t bits() noexcept {
    if (used_ == 4) {
      block_ = r123::Philox4x64{}(ctr_, key_);
      ++ctr_.v[1];
      used_ = 0;
    }
    return block_.v[used_++];
  }

  /// Uniform on the open interval (0, 1): (top 53 bits + 1/2) / 2^53, so
  /// never 0 or 1 and symmetric about 1/2.
  double uniform() noexcept { return (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53; }

  /// Unit exponential by inversion: -ln(u), u uniform on (0, 1).
  double exponential() noexcept { return -std::log(uniform()); }

  /// Standard normal by the Marsaglia polar method (pairs; the second value
  /// of a pair is kept for the next call). Uses only log and sqrt.
  double normal() noexcept {
    if (have_spare_) {
      have_spare_ = false;
      return spare_;
    }
    double v1 = 0.0;
    double v2 = 0.0;
    double s = 0.0;
    do {
      v1 = 2.0 * uniform() - 1.0;
      v2 = 2.0 * uniform() - 1.0;
      s = v1 * v1 + v2 * v2;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    spare_ = v2 * factor;
    have_spare_ = true;
    return v1 * factor;
  }

  /// A Poisson count of mean mu >= 0: by inversion of the distribution
  /// function (one uniform) for each of ceil(mu / 500) equal parts of mu,
  /// whose counts add up to a Poisson count of mean mu; exp(-500) is far
  /// from underflow, so the inversion is exact to rounding.
  std::uint64_t poisson(double mu) noexcept {
    if (!(mu > 0.0)) return 0;
    const double parts = std::ceil(mu / 500.0);
    const double m = mu / parts;
    const double p0 = std::exp(-m);
    // Beyond this many the distribution function stops growing in double
    // precision; a uniform above its last value is taken as this count.
    const double cap = m + 40.0 * std::sqrt(m) + 40.0;
    std::uint64_t total = 0;
    for (double part = 0; part < parts; ++part) {
      const double u = uniform();
      double p = p0;
      double f = p0;
      std::uint64_t k = 0;
      while (u > f && static_cast<double>(k) < cap) {
        ++k;
        p *= m / static_cast<double>(k);
        f += p;
      }
      total += k;
    }
    return total;
  }

 private:
  r123::Philox4x64::key_type key_{};
  r123::Philox4x64::ctr_type ctr_{};
  r123::Philox4x64::ctr_type block_{};
  int used_ = 4;
  bool have_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace ul
