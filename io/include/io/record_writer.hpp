// Writing fixed-column records and free-format lines.
//
// format_record applies a parsed Format to a list of values and appends the
// resulting lines (each ending in '\n') to a string; nothing is written to a
// file or the console here, so a caller can emit a whole record in one piece.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "io/format.hpp"

namespace ul::io {

/// One value of a write statement.
class Arg {
 public:
  Arg(double v) noexcept : v_(v) {}                          // NOLINT
  Arg(std::int64_t v) noexcept : v_(v) {}                    // NOLINT
  Arg(int v) noexcept : v_(static_cast<std::int64_t>(v)) {}  // NOLINT
  Arg(std::string_view v) noexcept : v_(v) {}                // NOLINT
  Arg(const char* v) noexcept : v_(std::string_view(v)) {}   // NOLINT
  [[nodiscard]] const std::variant<double, std::int64_t, std::string_view>& value() const noexcept { return v_; }

 private:
  std::variant<double, std::int64_t, std::string_view> v_;
};

/// Appends the lines of one write statement to `out`.
void format_record(std::string& out, const Format& format, std::span<const Arg> args);
void format_record(std::string& out, const Format& format, std::initializer_list<Arg> args);
[[nodiscard]] std::string format_record(const Format& format, std::initializer_list<Arg> args);

/// Appends one free-format line: a leading blank, text as it is, a blank
/// between a number and its neighbours, numbers in their shortest exact form.
void format_free(std::string& out, std::span<const Arg> args);
[[nodiscard]] std::string format_free(std::initializer_list<Arg> args);

/// Single fields, exposed for tests and for the writer's own use. Each
/// returns exactly `width` characters.
[[nodiscard]] std::string format_int(std::int64_t v, int width);
[[nodiscard]] std::string format_fixed(double v, int width, int digits);
[[nodiscard]] std::string format_exp(double v, int width, int digits, int scale, char letter);

}  // namespace ul::io
