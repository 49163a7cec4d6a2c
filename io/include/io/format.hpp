// Format literals: "(2I4)", "(47F6.3)", "(1X,'text',1P,E15.6)", ...
//
// A literal is parsed once into a flat list of descriptors (repeat counts
// expanded) and then applied by the reader and the writer as often as needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ul::io {

enum class Op : std::uint8_t {
  Int,      // Iw
  Fixed,    // Fw.d
  Exp,      // Ew.d
  DExp,     // Dw.d
  Scale,    // kP  (scale factor for the exponent forms that follow)
  Blanks,   // nX
  Text,     // 'text'
  Alpha,    // A
  NewLine,  // /
};

struct Descriptor {
  Op op = Op::Int;
  int width = 0;          // w, or n for nX, or k for kP
  int digits = 0;         // d
  std::string_view text;  // for Op::Text, points into the owning Format
  /// True for the descriptors that consume a value (I, F, E, D, A).
  [[nodiscard]] bool takes_value() const noexcept {
    return op == Op::Int || op == Op::Fixed || op == Op::Exp || op == Op::DExp || op == Op::Alpha;
  }
};

class Format {
 public:
  /// Parses a literal such as "(10F9.5)". Throws std::invalid_argument when
  /// the literal is malformed (a programming error, never user input).
  explicit Format(std::string_view literal);
  // Text descriptors point into the literal, which a move of a short string
  // does not carry along: copies and moves alike parse their own literal.
  Format(const Format&);
  Format& operator=(const Format&);
  Format(Format&&);
  Format& operator=(Format&&);
  ~Format() = default;

  [[nodiscard]] std::span<const Descriptor> items() const noexcept { return items_; }
  /// Number of value-taking descriptors in one pass of the format.
  [[nodiscard]] std::size_t values_per_pass() const noexcept { return values_per_pass_; }
  [[nodiscard]] const std::string& literal() const noexcept { return literal_; }

 private:
  void parse();
  std::string literal_;
  std::vector<Descriptor> items_;
  std::size_t values_per_pass_ = 0;
};

}  // namespace ul::io
