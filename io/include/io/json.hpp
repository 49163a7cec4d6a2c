// Writing JSON: one object at a time, field by field in the order given,
// numbers in their shortest exact form. The option program writes every
// line of its JSON output with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ul::io {

/// A real in its shortest exact form, always with a point or an exponent so
/// that every JSON reader takes it as a real; null when it is not finite.
[[nodiscard]] std::string json_number(double v);

/// A JSON string literal (quotes, backslashes and control characters escaped).
[[nodiscard]] std::string json_string(std::string_view s);

/// An array of reals (json_number each).
[[nodiscard]] std::string json_numbers(std::span<const double> values);

/// One JSON object, written as its fields are added.
class JsonObject {
 public:
  JsonObject& number(std::string_view name, double v) { return raw(name, json_number(v)); }
  JsonObject& integer(std::string_view name, std::int64_t v) { return raw(name, std::to_string(v)); }
  JsonObject& boolean(std::string_view name, bool v) { return raw(name, v ? "true" : "false"); }
  JsonObject& string(std::string_view name, std::string_view v) { return raw(name, json_string(v)); }
  JsonObject& null(std::string_view name) { return raw(name, "null"); }
  JsonObject& numbers(std::string_view name, std::span<const double> v) { return raw(name, json_numbers(v)); }
  JsonObject& object(std::string_view name, const JsonObject& v) { return raw(name, v.text()); }
  /// A value already in JSON (an array, an object).
  JsonObject& raw(std::string_view name, std::string_view json);

  /// The object, "{...}".
  [[nodiscard]] std::string text() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

}  // namespace ul::io
