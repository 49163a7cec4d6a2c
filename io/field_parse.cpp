#include "io/field_parse.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>

#include <fast_float/fast_float.h>

#include "detail/plain_real.hpp"

namespace ul::io {

namespace {

inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Normalizes a real field into "[-]digits[.digits]e<exp>" in a fixed buffer
// (blanks dropped, implied decimals folded into the exponent, D and bare-sign
// exponents rewritten), then rounds it once with fast_float.
template <class T>
std::errc parse_real(std::string_view field, int implied_digits, T& out) noexcept {
  // Plain fields (nearly all of them) take the fast path.
  if (detail::parse_plain_real(field.data(), field.size(), implied_digits, out)) return std::errc{};
  // Long fields: the mantissa keeps at most this many characters; fields of
  // the files read here are at most a few dozen columns wide.
  constexpr std::size_t kMax = 128;
  std::array<char, kMax + 32> buf;  // only the first n characters are ever read
  std::size_t n = 0;
  std::size_t i = 0;
  const std::size_t len = field.size();
  auto skip_blanks = [&] {
    while (i < len && field[i] == ' ') ++i;
  };

  skip_blanks();
  if (i == len) {  // an all-blank field reads as zero
    out = T(0);
    return std::errc{};
  }
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    ++i;
  }
  if (negative) buf[n++] = '-';
  std::size_t digits = 0;
  bool point = false;
  for (; i < len; ++i) {
    char c = field[i];
    if (c == ' ') continue;
    if (is_digit(c)) {
      if (n >= kMax) return std::errc::result_out_of_range;
      buf[n++] = c;
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
      buf[n++] = '.';
    } else {
      break;
    }
  }
  if (digits == 0) return std::errc::invalid_argument;

  // Exponent: E or D (either case) with an optional sign, or a bare sign.
  long exponent = 0;
  if (i < len) {
    char c = field[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
      skip_blanks();
    } else if (c != '+' && c != '-') {
      return std::errc::invalid_argument;
    }
    bool exp_negative = false;
    if (i < len && (field[i] == '+' || field[i] == '-')) {
      exp_negative = field[i] == '-';
      ++i;
    }
    std::size_t exp_digits = 0;
    for (; i < len; ++i) {
      char e = field[i];
      if (e == ' ') continue;
      if (!is_digit(e)) return std::errc::invalid_argument;
      if (exponent < 100000) exponent = exponent * 10 + (e - '0');
      ++exp_digits;
    }
    if (exp_digits == 0) return std::errc::invalid_argument;
    if (exp_negative) exponent = -exponent;
  }
  // Without a decimal point the last d digits are the fraction.
  if (!point) exponent -= implied_digits;
  buf[n++] = 'e';
  auto [end, ec] = std::to_chars(buf.data() + n, buf.data() + buf.size(), exponent);
  if (ec != std::errc{}) return std::errc::result_out_of_range;
  T value{};
  auto res = fast_float::from_chars(buf.data(), end, value);
  if (res.ec == std::errc::invalid_argument || res.ptr != end) return std::errc::invalid_argument;
  // fast_float reports out_of_range for overflow and for underflow to zero;
  // overflow is an error, underflow gives a correctly signed zero.
  if (res.ec == std::errc::result_out_of_range && value != T(0)) return std::errc::result_out_of_range;
  if (!std::isfinite(value)) return std::errc::result_out_of_range;
  out = value;
  return std::errc{};
}

}  // namespace

std::errc parse_int_field(std::string_view field, std::int64_t& out) noexcept {
  std::size_t i = 0;
  const std::size_t len = field.size();
  while (i < len && field[i] == ' ') ++i;
  if (i == len) {
    out = 0;
    return std::errc{};
  }
  bool negative = false;
  if (field[i] == '+' || field[i] == '-') {
    negative = field[i] == '-';
    ++i;
  }
  // Accumulate negatively so that the most negative value fits.
  std::int64_t v = 0;
  std::size_t digits = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (; i < len; ++i) {
    char c = field[i];
    if (c == ' ') continue;
    if (!is_digit(c)) return std::errc::invalid_argument;
    int d = c - '0';
    if (v < (kMin + d) / 10) return std::errc::result_out_of_range;
    v = v * 10 - d;
    ++digits;
  }
  if (digits == 0) return std::errc::invalid_argument;
  if (!negative) {
    if (v == kMin) return std::errc::result_out_of_range;
    v = -v;
  }
  out = v;
  return std::errc{};
}

std::errc parse_real_field(std::string_view field, int implied_digits, double& out) noexcept {
  return parse_real(field, implied_digits, out);
}

std::errc parse_real_field(std::string_view field, int implied_digits, float& out) noexcept {
  return parse_real(field, implied_digits, out);
}

}  // namespace ul::io
