// Fast path of the real-field parser for the plain fields that make up
// nearly all of the table files: blanks, an optional sign, digits with at
// most one decimal point, and no exponent ("  0.80000", " -8.00000").
//
// Such a field is the decimal +-w / 10^k. When w and 10^k are both exact in
// the target type, one IEEE division gives the correctly rounded value, the
// same value the general parser (fast_float) gives (Clinger's fast path).
// Every function here returns false, writing nothing, for any other field;
// the general parser then decides, with its error codes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ul::io::detail {

// Powers of ten that are exact in T, and the largest integer whose
// neighbours are all exact too.
template <class T>
struct ExactPowers;
template <>
struct ExactPowers<double> {
  static constexpr int kMax = 22;
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 53;
  static constexpr double p[kMax + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
};
template <>
struct ExactPowers<float> {
  static constexpr int kMax = 10;
  static constexpr std::uint64_t kMaxMantissa = std::uint64_t{1} << 24;
  static constexpr float p[kMax + 1] = {1e0F, 1e1F, 1e2F, 1e3F, 1e4F, 1e5F, 1e6F, 1e7F, 1e8F, 1e9F, 1e10F};
};

/// +-w / 10^scale (or +-w * 10^-scale) when w and the power are exact in T.
template <class T>
inline bool exact_decimal(bool negative, std::uint64_t w, std::ptrdiff_t scale, T& out) noexcept {
  if (w > ExactPowers<T>::kMaxMantissa) return false;
  T v = static_cast<T>(w);
  if (scale >= 0) {
    if (scale > ExactPowers<T>::kMax) return false;
    v = v / ExactPowers<T>::p[scale];
  } else {
    if (-scale > ExactPowers<T>::kMax) return false;
    v = v * ExactPowers<T>::p[-scale];
  }
  // The sign by flipping the sign bit: no branch on the data.
  using Bits = std::conditional_t<sizeof(T) == 8, std::uint64_t, std::uint32_t>;
  out = std::bit_cast<T>(std::bit_cast<Bits>(v) ^ (static_cast<Bits>(negative) << (8 * sizeof(T) - 1)));
  return true;
}

/// Character by character, any width: blanks, sign, digits, point, digits,
/// blanks; at most 19 digits. `implied_digits` is the scale without a point.
template <class T>
inline bool parse_plain_real_scalar(const char* p, const char* end, int implied_digits, T& out) noexcept {
  while (p < end && *p == ' ') ++p;
  if (p == end) return false;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  std::uint64_t w = 0;  // wraps only beyond 19 digits, which are refused below
  const char* const first = p;
  for (unsigned d; p < end && (d = static_cast<unsigned>(*p) - '0') < 10; ++p) w = w * 10 + d;
  std::ptrdiff_t digits = p - first;
  std::ptrdiff_t fraction = -1;  // digits after the point; -1 without a point
  if (p < end && *p == '.') {
    const char* const after = ++p;
    for (unsigned d; p < end && (d = static_cast<unsigned>(*p) - '0') < 10; ++p) w = w * 10 + d;
    fraction = p - after;
    digits += fraction;
  }
  while (p < end && *p == ' ') ++p;
  if (p != end || digits == 0 || digits > 19) return false;
  return exact_decimal(negative, w, fraction >= 0 ? fraction : implied_digits, out);
}

#if defined(__SSE2__)
// Eight digit values (0..9, the first in the lowest byte) as one integer:
// pairs, then quadruples, then all eight, by multiplications in one word.
inline std::uint64_t eight_digits(std::uint64_t v) noexcept {
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FF) * 0x000F424000000064) + (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >> 32;
  return static_cast<std::uint32_t>(v);
}

/// A field right-justified in the 16 bytes of `x`, padded with blanks on
/// the left, classified and converted 16 characters at a time. The number
/// must end in the last column (no trailing blanks). The digits left of the
/// point move up one place, so that all digits form one run, converted as
/// two groups of eight.
template <class T>
inline bool parse_plain_real_vector(__m128i x, int implied_digits, T& out) noexcept {
  const auto mask = [](__m128i m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); };
  const unsigned blank = mask(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')));
  const unsigned point = mask(_mm_cmpeq_epi8(x, _mm_set1_epi8('.')));
  const unsigned minus = mask(_mm_cmpeq_epi8(x, _mm_set1_epi8('-')));
  const unsigned sign = minus | mask(_mm_cmpeq_epi8(x, _mm_set1_epi8('+')));
  const __m128i values = _mm_sub_epi8(x, _mm_set1_epi8('0'));
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
  const unsigned digit = mask(is_digit);
  const unsigned used = ~blank & 0xFFFFU;
  const unsigned first = static_cast<unsigned>(__builtin_ctz(used | 0x10000U));
  // Only blanks, signs, points and digits; at least one digit; no blank
  // inside the number or after it; a sign only in its first column; at most
  // one point.
  const bool plain = (blank | point | sign | digit) == 0xFFFFU && digit != 0 && used + (1U << first) == 0x10000U &&
                     (sign & ~(1U << first)) == 0 && (point & (point - 1)) == 0;
  if (!plain) return false;
  __m128i run = _mm_and_si128(values, is_digit);
  std::ptrdiff_t scale = implied_digits;
  if (point != 0) {
    const int q = __builtin_ctz(point);
    const __m128i left = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                        _mm_set1_epi8(static_cast<char>(q)));
    run = _mm_or_si128(_mm_slli_si128(_mm_and_si128(run, left), 1), _mm_andnot_si128(left, run));
    scale = 15 - q;
  }
  const auto first8 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(run));
  const auto last8 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(run, run)));
  const std::uint64_t w = eight_digits(first8) * 100000000 + eight_digits(last8);  // at most 16 digits
  return exact_decimal(minus != 0, w, scale, out);
}

/// The field of `len` (at most 16) characters that ends at `end`, when the
/// 16 bytes before `end` may be read (the field lies inside a larger text):
/// one load, the bytes before the field replaced by blanks.
template <class T>
inline bool parse_plain_real_ending_at(const char* end, std::size_t len, int implied_digits, T& out) noexcept {
  if (len > 16) return false;
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
  const __m128i outside = _mm_cmplt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                         _mm_set1_epi8(static_cast<char>(16 - len)));
  return parse_plain_real_vector(_mm_or_si128(_mm_andnot_si128(outside, x), _mm_and_si128(outside, _mm_set1_epi8(' '))),
                                 implied_digits, out);
}
#endif

/// The fast path for a field anywhere in memory: 8 to 16 characters through
/// the vector form (two 8-byte loads inside the field), others and what it
/// refuses character by character.
template <class T>
inline bool parse_plain_real(const char* p, std::size_t len, int implied_digits, T& out) noexcept {
#if defined(__SSE2__)
  if (len >= 8 && len <= 16) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020;
    std::uint64_t low = kBlanks;  // window bytes 0..7
    std::uint64_t high = 0;       // window bytes 8..15: the last 8 characters
    std::memcpy(&high, p + len - 8, 8);
    if (len > 8) {
      const auto pad = static_cast<unsigned>(16 - len);  // 0..7 blanks before the field
      std::uint64_t head = 0;
      std::memcpy(&head, p, 8);
      low = pad == 0 ? head : (head << (8 * pad)) | (kBlanks >> (8 * (8 - pad)));
    }
    if (parse_plain_real_vector(_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low)),
                                implied_digits, out)) {
      return true;
    }
  }
#endif
  return parse_plain_real_scalar(p, p + len, implied_digits, out);
}

}  // namespace ul::io::detail
