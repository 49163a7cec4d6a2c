// The random stream of one toy experiment: Philox4x64-10 (Random123), keyed
// by the seed and a fixed word naming the toy studies, with the toy's index
// in the counter. Toy t sees the same numbers whichever thread makes it, in
// whatever order, so toy studies are reproducible from the seed alone. The
// variates use fixed formulas (no std:: distribution, whose algorithms differ
// between standard libraries); the only library functions are exp and log.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>

namespace ul::analysis::detail {

class ToyStream {
 public:
  // "toys" in ASCII: keeps these streams apart from any other use of Philox
  // with the same seed.
  static constexpr std::uint64_t kToyKey = 0x746f7973;

  ToyStream(std::uint64_t seed, std::uint64_t toy) noexcept {
    key_ = {{seed, kToyKey}};
    ctr_ = {{toy, 0, 0, 0}};
  }

  /// The next 64 bits: block b of the stream is Philox(counter = (toy, b, 0,
  /// 0)), its four words used in order.
  std::uint64_t bits() noexcept {
    if (used_ == 4) {
      block_ = r123::Philox4x64{}(ctr_, key_);
      ++ctr_.v[1];
      used_ = 0;
    }
    return block_.v[used_++];
  }

  /// Uniform on (0, 1): (top 53 bits + 1/2) / 2^53, never 0 or 1.
  double uniform() noexcept { return (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53; }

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
};

}  // namespace ul::analysis::detail
