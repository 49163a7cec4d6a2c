#include "io/format.hpp"

#include <cctype>
#include <stdexcept>
#include <utility>

namespace ul::io {

namespace {

[[noreturn]] void bad_literal(const std::string& literal, std::size_t pos, const char* what) {
  throw std::invalid_argument("format literal " + literal + ": " + what + " at position " + std::to_string(pos));
}

}  // namespace

Format::Format(std::string_view literal) : literal_(literal) { parse(); }

// Text descriptors point into literal_, so a copy re-parses its own string.
Format::Format(const Format& other) : literal_(other.literal_) { parse(); }

Format& Format::operator=(const Format& other) {
  if (this != &other) {
    literal_ = other.literal_;
    parse();
  }
  return *this;
}

Format::Format(Format&& other) : literal_(std::move(other.literal_)) {
  parse();
  other.items_.clear();  // its views may point into the string just moved
  other.values_per_pass_ = 0;
}

Format& Format::operator=(Format&& other) {
  if (this != &other) {
    literal_ = std::move(other.literal_);
    parse();
    other.items_.clear();
    other.values_per_pass_ = 0;
  }
  return *this;
}

void Format::parse() {
  items_.clear();
  values_per_pass_ = 0;
  const std::string& s = literal_;
  std::size_t p = 0;
  auto skip_blanks = [&] {
    while (p < s.size() && s[p] == ' ') ++p;
  };
  auto read_number = [&](int& out) -> bool {
    skip_blanks();
    if (p >= s.size() || !std::isdigit(static_cast<unsigned char>(s[p]))) return false;
    long v = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
      v = v * 10 + (s[p] - '0');
      if (v > 100000) bad_literal(s, p, "number too large");
      ++p;
    }
    out = static_cast<int>(v);
    return true;
  };

  skip_blanks();
  if (p >= s.size() || s[p] != '(') bad_literal(s, p, "expected '('");
  ++p;
  for (;;) {
    skip_blanks();
    if (p >= s.size()) bad_literal(s, p, "missing ')'");
    char c = s[p];
    if (c == ')') {
      ++p;
      break;
    }
    if (c == ',') {
      ++p;
      continue;
    }
    if (c == '/') {
      items_.push_back({Op::NewLine, 0, 0, {}});
      ++p;
      continue;
    }
    if (c == '\'') {
      // Quoted text; a doubled quote stands for one quote character. The
      // text view points into literal_ (doubled quotes are kept doubled
      // there, so they are rare enough to be rejected).
      std::size_t start = ++p;
      while (p < s.size() && s[p] != '\'') ++p;
      if (p >= s.size()) bad_literal(s, start, "unterminated text");
      if (p + 1 < s.size() && s[p + 1] == '\'') bad_literal(s, p, "doubled quotes are not supported");
      items_.push_back({Op::Text, 0, 0, std::string_view(s).substr(start, p - start)});
      ++p;
      continue;
    }
    int repeat = 1;
    bool has_repeat = read_number(repeat);
    skip_blanks();
    if (p >= s.size()) bad_literal(s, p, "unexpected end");
    char d = static_cast<char>(std::toupper(static_cast<unsigned char>(s[p])));
    ++p;
    Descriptor item;
    switch (d) {
      case 'X':
        item = {Op::Blanks, has_repeat ? repeat : 1, 0, {}};
        items_.push_back(item);
        continue;
      case 'P':
        if (!has_repeat) bad_literal(s, p, "P needs a scale factor");
        item = {Op::Scale, repeat, 0, {}};
        items_.push_back(item);
        continue;  // a descriptor may follow directly, as in 1PE15.6
      case 'A': {
        int w = 0;
        read_number(w);
        item = {Op::Alpha, w, 0, {}};
        break;
      }
      case 'I': {
        int w = 0;
        if (!read_number(w) || w == 0) bad_literal(s, p, "I needs a width");
        item = {Op::Int, w, 0, {}};
        break;
      }
      case 'F':
      case 'E':
      case 'D': {
        int w = 0, dd = 0;
        if (!read_number(w) || w == 0) bad_literal(s, p, "real descriptor needs a width");
        skip_blanks();
        if (p >= s.size() || s[p] != '.') bad_literal(s, p, "real descriptor needs .d");
        ++p;
        if (!read_number(dd)) bad_literal(s, p, "real descriptor needs digits");
        item = {d == 'F' ? Op::Fixed : (d == 'E' ? Op::Exp : Op::DExp), w, dd, {}};
        break;
      }
      default: bad_literal(s, p - 1, "unknown descriptor");
    }
    for (int r = 0; r < repeat; ++r) items_.push_back(item);
    values_per_pass_ += static_cast<std::size_t>(repeat);
  }
  skip_blanks();
  if (p != s.size()) bad_literal(s, p, "text after ')'");
}

}  // namespace ul::io
