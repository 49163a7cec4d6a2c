// Reproducible random streams for the table generator.
//
// Every experiment draws from its own counter-based stream: Philox4x64-10
// keyed by (seed, stage id, substream) with the experiment index in the
// counter. Experiment i therefore sees the same numbers whichever thread or
// shard simulates it, and in whatever order. The variates are computed here by
// fixed formulas (no std:: distribution, whose algorithms differ between
// standard libraries); the only library functions used are log and sqrt.
#pragma once

#include <Random123/philox.h>

#include <cmath>
#include <cstdint>

namespace ul::tablegen {

/// Stage identifiers that enter the key of every stream: two stages never
/// share random numbers, even with the same seed.
enum class StageId : std::uint32_t {
  cltable = 1,
  cltablenew = 2,
  ymintable = 3,
  y_vs_clf = 4,
  cmax = 5,
  validation = 100,  // independent checks (tests, validation runs)
};

class RandomStream {
 public:
  /// The stream of experiment `experiment` of `stage` under `seed`; a stage
  /// that needs several independent streams per experiment uses `substream`.
  RandomStream(std::uint64_t seed, StageId stage, std::uint64_t experiment,
               std::uint32_t substream = 0) noexcept {
    key_ = {{seed, (static_cast<std::uint64_t>(stage) << 32) | substream}};
    ctr_ = {{experiment, 0, 0, 0}};
  }

  /// The next 64 random bits. Block b of the stream is Philox(counter =
  /// (experiment, b, 0, 0)); its four words are used in order.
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
  double uniform() noexcept {
    return (static_cast<double>(bits() >> 11) + 0.5) * 0x1.0p-53;
  }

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

 private:
  r123::Philox4x64::key_type key_{};
  r123::Philox4x64::ctr_type ctr_{};
  r123::Philox4x64::ctr_type block_{};
  int used_ = 4;
  bool have_spare_ = false;
  double spare_ = 0.0;
};

}  // namespace ul::tablegen
