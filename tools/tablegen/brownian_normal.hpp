// Standard normal deviates for the Brownian-path simulations of the
// large-mu stages, drawn from a counter-based stream.
//
// Every path has its own stream: the framework's Philox stream of the path
// (keyed by seed and stage, with the path index in the counter) gives the
// 256-bit starting state of a xoshiro256** sequence that delivers the path's
// words, about four times faster than drawing every word from Philox. A path's
// deviates thus depend on nothing but (seed, stage, path index): that is what
// makes the tables independent of the thread count and of the split into
// shards. The deviates come from a 256-layer ziggurat that uses only
// + - * / on its fast path (exp and log enter only the rare wedge and tail
// draws).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "tablegen/random_stream.hpp"

namespace ul::tablegen::brownian {

/// The 64-bit words of one path.
class PathBits {
 public:
  /// Starts from four words of `seeder` (the Philox stream of the path).
  explicit PathBits(RandomStream& seeder) noexcept;
  /// The stream of path `path` of `stage` under `seed` (substream `sub`).
  PathBits(std::uint64_t seed, StageId stage, std::uint64_t path, std::uint32_t sub = 0) noexcept;

  /// xoshiro256** (Blackman and Vigna, 2018).
  std::uint64_t next() noexcept {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }

 private:
  static std::uint64_t rotl(std::uint64_t x, int k) noexcept { return (x << k) | (x >> (64 - k)); }
  std::array<std::uint64_t, 4> s_{};
};

/// One standard normal deviate (ziggurat with 256 layers).
double normal(PathBits& bits) noexcept;

/// Fills `out` with independent standard normal deviates.
void fill_normals(PathBits& bits, std::span<double> out) noexcept;

/// A random walk with standard normal steps: out[0] = 0 and
/// out[k + 1] = out[k] + (the k-th deviate of fill_normals).
void fill_prefix_sums(PathBits& bits, std::span<double> out) noexcept;

/// A uniform deviate in the open interval (0, 1), 53 bits.
inline double uniform_open(std::uint64_t word) noexcept {
  return (static_cast<double>(static_cast<std::int64_t>(word >> 11)) + 0.5) * 0x1.0p-53;
}

}  // namespace ul::tablegen::brownian
