// Fixed-size arrays with inclusive lower and upper bounds on each index, the
// first index varying fastest in memory, as the table records are laid out.
// A run of values along the first index is contiguous, so a read statement
// can fill it in place through a span.
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <type_traits>

namespace ul::tables::detail {

template <class T, std::int64_t L1, std::int64_t U1, std::int64_t L2 = 1, std::int64_t U2 = 1, std::int64_t L3 = 1,
          std::int64_t U3 = 1>
class FArray {
 public:
  static constexpr std::int64_t N1 = U1 - L1 + 1;
  static constexpr std::int64_t N2 = U2 - L2 + 1;
  static constexpr std::int64_t N3 = U3 - L3 + 1;
  static_assert(N1 > 0 && N2 > 0 && N3 > 0);

  static constexpr bool in_bounds(std::int64_t i, std::int64_t j, std::int64_t k) noexcept {
    return i >= L1 && i <= U1 && j >= L2 && j <= U2 && k >= L3 && k <= U3;
  }

  T& operator()(std::int64_t i, std::int64_t j = L2, std::int64_t k = L3) noexcept {
    assert(in_bounds(i, j, k));
    return data_[offset(i, j, k)];
  }
  const T& operator()(std::int64_t i, std::int64_t j = L2, std::int64_t k = L3) const noexcept {
    assert(in_bounds(i, j, k));
    return data_[offset(i, j, k)];
  }

  /// The `count` elements (i..i+count-1, j, k). The loaders check every count
  /// taken from a file before they ask for a run; a run that would leave the
  /// array is a programming error and throws rather than write outside it.
  std::span<T> run(std::int64_t i, std::int64_t count, std::int64_t j = L2, std::int64_t k = L3) {
    if (count < 0 || !in_bounds(i, j, k) || i + count - 1 > U1) {
      throw std::logic_error("table array run out of bounds");
    }
    return std::span<T>(data_.data() + offset(i, j, k), static_cast<std::size_t>(count));
  }

  void clear() noexcept { data_.fill(T{}); }

 private:
  static constexpr std::size_t offset(std::int64_t i, std::int64_t j, std::int64_t k) noexcept {
    return static_cast<std::size_t>((i - L1) + N1 * ((j - L2) + N2 * (k - L3)));
  }
  std::array<T, static_cast<std::size_t>(N1* N2* N3)> data_{};
};

/// Integer part of x, truncated toward zero. NaN and values beyond the 64-bit
/// range give the smallest or largest integer, so that the range tests and
/// clamps that follow every index computation still apply (a plain cast would
/// be undefined there).
inline std::int64_t int_part(double x) noexcept {
  constexpr double kLimit = 9.0e18;
  if (x >= kLimit) return INT64_MAX;
  if (!(x > -kLimit)) return INT64_MIN;  // also NaN
  return static_cast<std::int64_t>(x);
}

}  // namespace ul::tables::detail
