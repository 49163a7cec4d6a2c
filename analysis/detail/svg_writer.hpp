// The pieces of SVG that the analyses' pictures are written with (the
// picture of a result, the picture of an exclusion curve): numbers, text with
// its XML escaping, lines.
#pragma once

#include <string>
#include <string_view>

namespace ul::analysis::svg {

/// A coordinate: fixed, two decimals ("%.2f").
[[nodiscard]] std::string num(double v);

/// A number for a person to read: six significant digits ("%.6g").
[[nodiscard]] std::string label(double v);

/// `s` as XML character data (and as the value of an attribute in double
/// quotes): &, <, > and " as entities; a character XML does not allow (a
/// control character other than tab, newline and carriage return) as U+FFFD.
[[nodiscard]] std::string escaped(std::string_view s);

/// <text x=".." y=".." extra>s</text> and a newline; `s` is escaped, `extra`
/// (attributes) is written as given.
[[nodiscard]] std::string text(double x, double y, std::string_view s, std::string_view extra = {});

/// <line x1=".." y1=".." x2=".." y2=".." style/> and a newline.
[[nodiscard]] std::string line(double x1, double y1, double x2, double y2, std::string_view style);

}  // namespace ul::analysis::svg
