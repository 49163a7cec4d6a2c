// The fast path for plain real fields (blanks, sign, digits, one point, no
// exponent) gives the correctly rounded value for every shape it takes, and
// hands every other field to the full parser unchanged. The reference is the
// C library's strtod / strtof on the same number written without blanks
// (correctly rounded on glibc), with the implied decimals of a field without
// a point written as an exponent.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "io/field_parse.hpp"
#include "io/format.hpp"
#include "io/record_reader.hpp"

namespace {

// The reference value of a plain field: blanks dropped, implied decimals as
// an exponent.
template <class T>
T reference(const std::string& field, int implied_digits) {
  std::string s;
  for (char c : field) {
    if (c != ' ') s += c;
  }
  if (s.find('.') == std::string::npos) s += "e-" + std::to_string(implied_digits);
  if constexpr (sizeof(T) == sizeof(double)) {
    return std::strtod(s.c_str(), nullptr);
  } else {
    return std::strtof(s.c_str(), nullptr);
  }
}

template <class T>
auto bits(T v) {
  if constexpr (sizeof(T) == 8) {
    return std::bit_cast<std::uint64_t>(v);
  } else {
    return std::bit_cast<std::uint32_t>(v);
  }
}

// Random plain fields of a given width: leading blanks, a sign or none,
// digits (with leading zeros) and at most one point anywhere among them,
// now and then trailing blanks (which the vector form refuses and the
// character form takes).
std::string plain_field(std::mt19937_64& rng, int width) {
  std::uniform_int_distribution<int> pick(0, 99);
  const int digits = 1 + static_cast<int>(rng() % static_cast<unsigned>(std::min(width, 19)));
  std::string body;
  for (int k = 0; k < digits; ++k) body += static_cast<char>('0' + rng() % 10);
  if (pick(rng) < 80 && static_cast<int>(body.size()) < width) {
    const std::size_t at = rng() % (body.size() + 1);
    body = body.substr(0, at) + '.' + body.substr(at);
  }
  if (pick(rng) < 30 && static_cast<int>(body.size()) < width) body = (pick(rng) < 70 ? '-' : '+') + body;
  const std::string pad(static_cast<std::size_t>(width) - body.size(), ' ');
  if (pick(rng) < 10 && !pad.empty()) return body + pad;  // left-justified
  return pad + body;
}

struct Width {
  int width;
  int implied_digits;
};

class PlainFields : public ::testing::TestWithParam<Width> {};

TEST_P(PlainFields, CorrectlyRoundedInDoubleAndFloat) {
  const auto [width, d] = GetParam();
  std::mt19937_64 rng(static_cast<std::uint64_t>(width * 100 + d));
  for (int n = 0; n < 20000; ++n) {
    const std::string f = plain_field(rng, width);
    double v = -1.0;
    float g = -1.0F;
    ASSERT_EQ(ul::io::parse_real_field(f, d, v), std::errc{}) << '"' << f << '"';
    ASSERT_EQ(ul::io::parse_real_field(f, d, g), std::errc{}) << '"' << f << '"';
    ASSERT_EQ(bits(v), bits(reference<double>(f, d))) << '"' << f << "\" d=" << d << ": " << v;
    ASSERT_EQ(bits(g), bits(reference<float>(f, d))) << '"' << f << "\" d=" << d << ": " << g;
  }
}

// Widths 1 to 20 (the vector form takes 8 to 16), with and without implied
// decimals.
INSTANTIATE_TEST_SUITE_P(Widths, PlainFields,
                         ::testing::Values(Width{1, 0}, Width{3, 2}, Width{6, 3}, Width{7, 0}, Width{8, 4}, Width{9, 5},
                                           Width{9, 6}, Width{12, 6}, Width{13, 0}, Width{15, 9}, Width{16, 5},
                                           Width{17, 5}, Width{20, 3}));

// Fields near the shape of a plain field that are not one: the fast path
// must decline them, and the full parser gives its value or its error.
TEST(PlainFields, NearMissesGoToTheFullParser) {
  struct Near {
    const char* field;
    int d;
    double value;  // NaN: an error is expected
  };
  const double err = std::nan("");
  const Near cases[] = {
      {"  1.5E-03", 5, 1.5e-3},
      {" 0.25D+01", 5, 2.5},
      {"   1 2.50", 5, 12.5},
      {"  1.2.3  ", 5, err},
      {"  -  1.25", 5, -1.25},
      {"       - ", 5, err},
      {"        .", 5, err},
      {" 12.5-02 ", 3, 0.125},
      {" 0.5x    ", 5, err},
      {"  +-1.000", 5, err},
      {"  1.0-   ", 5, err},
      {"1.000000000000000000005", 5, 1.0},
      {"         ", 5, 0.0},
      {"12345678901234567", 0, 12345678901234567.0},
      {"   -0.000", 3, -0.0},
      // 20 digits, 2^64 + 1: too many to gather in 64 bits.
      {"18446744073709551617", 0, 18446744073709551617.0},
      {"1844674407370955161.7", 0, 1844674407370955161.7},
  };
  for (const Near& c : cases) {
    double v = 99.0;
    const std::errc ec = ul::io::parse_real_field(c.field, c.d, v);
    if (std::isnan(c.value)) {
      EXPECT_NE(ec, std::errc{}) << '"' << c.field << '"';
    } else {
      ASSERT_EQ(ec, std::errc{}) << '"' << c.field << '"';
      EXPECT_EQ(bits(v), bits(c.value)) << '"' << c.field << "\": " << v;
    }
  }
}

// A statement of many values by one repeated real descriptor reads each
// field in place in the text (the fast path needs 16 bytes before the end
// of the field): fields at the start of the text and after, short last
// lines, all equal to the reference.
TEST(PlainFields, RepeatedDescriptorStatementReadsEveryFieldInPlace) {
  std::mt19937_64 rng(11);
  for (const char* literal : {"(10F9.5)", "(8F8.4)", "(3F16.6)", "(5F6.3)"}) {
    const ul::io::Format fmt(literal);
    const int width = fmt.items()[0].width;
    const int d = fmt.items()[0].digits;
    const auto per_line = fmt.items().size();
    std::vector<std::string> fields;
    std::string text;
    const std::size_t count = 10 * per_line + 3;
    for (std::size_t k = 0; k < count; ++k) {
      fields.push_back(plain_field(rng, width));
      text += fields.back();
      if ((k + 1) % per_line == 0) text += '\n';
    }
    text += '\n';
    auto r = ul::io::RecordReader::from_text(text, "table.txt");
    std::vector<double> v(count, -1.0);
    ASSERT_TRUE(r.read(fmt, {std::span<double>(v)}));
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_EQ(bits(v[k]), bits(reference<double>(fields[k], d)))
          << literal << " field " << k << " \"" << fields[k] << '"';
    }
    auto rf = ul::io::RecordReader::from_text(text, "table.txt");
    std::vector<float> g(count, -1.0F);
    ASSERT_TRUE(rf.read(fmt, {std::span<float>(g)}));
    for (std::size_t k = 0; k < count; ++k) {
      ASSERT_EQ(bits(g[k]), bits(reference<float>(fields[k], d)))
          << literal << " field " << k << " \"" << fields[k] << '"';
    }
  }
}

}  // namespace
