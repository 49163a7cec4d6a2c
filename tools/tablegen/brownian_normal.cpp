// Ziggurat normal deviates on a Philox stream (see brownian_normal.hpp).
#include "tablegen/brownian_normal.hpp"

#include <cmath>

namespace ul::tablegen::brownian {

namespace detail {

// 256-layer ziggurat for the half-normal density exp(-x^2/2): right edge of
// the base layer R and common layer area V from Marsaglia and Tsang (2000),
// "The ziggurat method for generating random variables", J. Stat. Softw. 5(8).
constexpr double kR = 3.6541528853610088;
constexpr double kV = 4.92867323399e-3;
constexpr int kLayers = 256;

struct Ziggurat {
  std::array<double, kLayers + 1> x{};   // layer edges, x[0] = V/f(R) > x[1] = R > ... > x[256] = 0
  std::array<double, kLayers> ratio{};   // x[i+1]/x[i]: the part of layer i inside the density
  std::array<double, kLayers + 1> fx{};  // exp(-x[i]^2/2)
  Ziggurat() {
    const double fr = std::exp(-0.5 * kR * kR);
    x[0] = kV / fr;
    x[1] = kR;
    for (int i = 1; i < kLayers - 1; ++i) {
      x[i + 1] = std::sqrt(-2.0 * std::log(kV / x[i] + std::exp(-0.5 * x[i] * x[i])));
    }
    x[kLayers] = 0.0;
    for (int i = 0; i <= kLayers; ++i) fx[i] = std::exp(-0.5 * x[i] * x[i]);
    for (int i = 0; i < kLayers; ++i) ratio[i] = x[i + 1] / x[i];
  }
};

// Built once at program start (before any stage runs).
const Ziggurat kZiggurat;

// Tail beyond R (Marsaglia 1964): x = -ln(U1)/R, accepted when -2 ln(U2) > x^2.
double tail(PathBits& bits) noexcept {
  for (;;) {
    const double x = -std::log(uniform_open(bits.next())) / kR;
    const double y = -std::log(uniform_open(bits.next()));
    if (y + y > x * x) return kR + x;
  }
}

}  // namespace detail

PathBits::PathBits(RandomStream& seeder) noexcept {
  for (auto& word : s_) word = seeder.bits();
  // xoshiro must not start from the all-zero state (probability 2^-256).
  if ((s_[0] | s_[1] | s_[2] | s_[3]) == 0) s_[0] = 1;
}

PathBits::PathBits(std::uint64_t seed, StageId stage, std::uint64_t path, std::uint32_t sub) noexcept {
  RandomStream seeder(seed, stage, path, sub);
  *this = PathBits(seeder);
}

namespace detail {

// The rare draws (about 1.2 %): the wedge of layer i, the tail beyond R, and
// a new try after a rejection. Kept out of line so the fast path stays small.
[[gnu::noinline]] double normal_slow(PathBits& bits, int i, double u) noexcept {
  const Ziggurat& z = kZiggurat;
  for (;;) {
    // Base layer: the part beyond R is the tail.
    if (i == 0) return u < 0.0 ? -tail(bits) : tail(bits);
    // Wedge of layer i: accept under the density.
    const double x = u * z.x[static_cast<std::size_t>(i)];
    const double v = uniform_open(bits.next());
    if (z.fx[static_cast<std::size_t>(i)] +
            v * (z.fx[static_cast<std::size_t>(i) + 1] - z.fx[static_cast<std::size_t>(i)]) <
        std::exp(-0.5 * x * x))
      return x;
    // Rejected: a new draw.
    const std::uint64_t w = bits.next();
    i = static_cast<int>(w & 0xff);
    u = 2.0 * uniform_open(w) - 1.0;
    if (std::fabs(u) < z.ratio[static_cast<std::size_t>(i)]) return u * z.x[static_cast<std::size_t>(i)];
  }
}

// One draw: the rectangle part of a layer (layer index in the low 8 bits,
// signed uniform from the high 53 bits) is inside the density for sure.
inline double normal_fast(PathBits& bits) noexcept {
  const Ziggurat& z = kZiggurat;
  const std::uint64_t w = bits.next();
  const auto i = static_cast<std::size_t>(w & 0xff);
  const double u = 2.0 * uniform_open(w) - 1.0;
  if (std::fabs(u) < z.ratio[i]) [[likely]]
    return u * z.x[i];
  return normal_slow(bits, static_cast<int>(i), u);
}

}  // namespace detail

double normal(PathBits& bits) noexcept { return detail::normal_fast(bits); }

void fill_normals(PathBits& bits, std::span<double> out) noexcept {
  for (double& v : out) v = detail::normal_fast(bits);
}

void fill_prefix_sums(PathBits& bits, std::span<double> out) noexcept {
  if (out.empty()) return;
  double s = 0.0;
  out[0] = s;
  for (std::size_t k = 1; k < out.size(); ++k) {
    s += detail::normal_fast(bits);
    out[k] = s;
  }
}

}  // namespace ul::tablegen::brownian
