// Reading fixed-column records: field rules, continuation, end of file and
// the messages of every fatal case.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "io/errors.hpp"
#include "io/field_parse.hpp"
#include "io/format.hpp"
#include "io/record_reader.hpp"

namespace {

using ul::io::AtEnd;
using ul::io::Format;
using ul::io::RecordReader;

struct RealCase {
  const char* field;
  // Count of implied decimals, used only when the field has no decimal point: with 3, "15" reads
  // as 0.015 but "5." stays 5.0.
  int digits;
  double expected;
};

class RealField : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealField, ParsesAsColumnRulesSay) {
  const RealCase& c = GetParam();
  // Starts from a value no case expects, so a blank field that reported success without storing
  // its 0.0 would be noticed.
  double v = -12345;
  ASSERT_EQ(ul::io::parse_real_field(c.field, c.digits, v), std::errc{}) << c.field;
  // Exact equality on purpose: the parser must yield the same double as the compiler does for the
  // literal, with no tolerance for a last-bit error.
  EXPECT_EQ(v, c.expected) << "field \"" << c.field << "\" d=" << c.digits;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RealField,
    ::testing::Values(RealCase{"  1.5E-03   ", 6, 1.5e-3},                                 // exponent with E
                      RealCase{"       15", 3, 0.015},                                     // implied decimals
                      RealCase{"      125", 3, 0.125}, RealCase{"           5", 6, 5e-6},  // a lone digit by E12.6
                      RealCase{"         ", 5, 0.0},                                       // all blank reads as zero
                      RealCase{"", 5, 0.0}, RealCase{" 1 2. 5 ", 2, 12.5},                 // blanks ignored inside
                      RealCase{"1.5D+02", 2, 150.0},                                       // D exponent
                      RealCase{"1.5d2", 2, 150.0}, RealCase{"1.5+02", 2, 150.0},           // bare-sign exponent
                      RealCase{"1.5-02", 2, 0.015},
                      RealCase{"15-02", 1, 0.015},  // implied decimal and bare-sign exponent
                      RealCase{"-0.800", 3, -0.8}, RealCase{"+.5", 3, 0.5}, RealCase{"5.", 3, 5.0},
                      RealCase{"100.0", 6, 100.0},
                      RealCase{"0.1", 5, 0.1},       // correctly rounded, not 1 * 10^-1 computed
                      RealCase{"1E-400", 0, 0.0}));  // underflows to zero

TEST(RealField, RejectsWhatIsNotANumber) {
  // NaN, Inf and hexadecimal forms must fail here even though standard library conversions can
  // accept them. An exponent letter needs digits after it, and a sign or a point alone is no
  // number.
  for (const char* f : {"abc", "1.2.3", "1.5E", "--1", "+", ".", "1,5", "NaN", "Inf", "1.5E+0x", "0x10", "1e5e5"}) {
    double v = 7;
    EXPECT_NE(ul::io::parse_real_field(f, 2, v), std::errc{}) << f;
    // A refused field must leave the target as it was.
    EXPECT_EQ(v, 7) << f;
  }
  double v = 0;
  // Overflow is an error of its own kind, whereas the underflowing 1E-400 above succeeds with
  // zero.
  EXPECT_EQ(ul::io::parse_real_field("1E400", 0, v), std::errc::result_out_of_range);
}

TEST(RealField, SinglePrecisionIsRoundedOnceFromTheDecimal) {
  float f = 0;
  ASSERT_EQ(ul::io::parse_real_field("  0.10000", 5, f), std::errc{});
  EXPECT_EQ(f, 0.1f);
  // 1 + 2^-24 is the midpoint between 1 and the next float: it ties to even.
  ASSERT_EQ(ul::io::parse_real_field("1.000000059604644775390625", 0, f), std::errc{});
  EXPECT_EQ(f, 1.0f);
  // Just above the midpoint: rounding through double first would land on the
  // midpoint and then tie down to 1; rounded once it goes up.
  ASSERT_EQ(ul::io::parse_real_field("1.0000000596046448", 0, f), std::errc{});
  // The text exceeds the midpoint by about 2.5e-17, far less than half the spacing of doubles just
  // above 1 (about 1.1e-16), so a detour through double would lose that excess.
  EXPECT_EQ(f, 1.0000001192092896f);
}

TEST(IntField, SignsBlanksAndErrors) {
  std::int64_t v = 0;
  EXPECT_EQ(ul::io::parse_int_field("  -12", v), std::errc{});
  EXPECT_EQ(v, -12);
  EXPECT_EQ(ul::io::parse_int_field(" 1 2 ", v), std::errc{});
  EXPECT_EQ(v, 12);
  // v still holds 12 here, so the zero expected next proves that a blank field is stored and not
  // skipped.
  EXPECT_EQ(ul::io::parse_int_field("    ", v), std::errc{});
  EXPECT_EQ(v, 0);
  // The magnitude is one more than INT64_MAX, so parsing the digits as a positive int64 and
  // negating afterwards would fail. The same digits without the sign must overflow.
  EXPECT_EQ(ul::io::parse_int_field("-9223372036854775808", v), std::errc{});
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_EQ(ul::io::parse_int_field("9223372036854775808", v), std::errc::result_out_of_range);
  EXPECT_EQ(ul::io::parse_int_field("1.0", v), std::errc::invalid_argument);
  EXPECT_EQ(ul::io::parse_int_field("-", v), std::errc::invalid_argument);
}

TEST(Reader, TouchingFieldsAreSplitByWidth) {
  // Three six-column fields with no blank between them: 0.8000, 0.8050 and 0.8100. Splitting at
  // blanks would see a single malformed number.
  std::string line = "0.80000.80500.8100";
  for (int i = 3; i < 47; ++i) line += " 1.000";
  auto r = RecordReader::from_text(line + "\n", "CMaxf.txt");
  static const Format fmt("(47F6.3)");
  std::vector<double> v(47);
  ASSERT_TRUE(r.read(fmt, {std::span<double>(v)}));
  EXPECT_EQ(v[0], 0.8);
  EXPECT_EQ(v[1], 0.805);
  EXPECT_EQ(v[2], 0.81);
  EXPECT_EQ(v[46], 1.0);
}

TEST(Reader, ShortLineIsPaddedWithBlanks) {
  auto r = RecordReader::from_text("1.00000  2.5\n", "t");
  static const Format fmt("(10F9.5)");
  // Prefilled with -1 to show that the fields beyond the end of the line are really stored as
  // zeros, not left alone.
  std::vector<double> v(10, -1);
  ASSERT_TRUE(r.read(fmt, {std::span<double>(v)}));
  EXPECT_EQ(v[0], 1.0);
  EXPECT_EQ(v[1], 2.5);  // columns 10-12, padded
  for (int i = 2; i < 10; ++i) EXPECT_EQ(v[i], 0.0) << i;
}

TEST(Reader, ValuesOutnumberingDescriptorsContinueOnNewLines) {
  std::string text;
  for (int l = 0; l < 43; ++l) {
    // 42 lines of ten values and one of five make 425. Value i is i + 0.5, so a dropped or
    // repeated field shifts all later ones.
    for (int k = 0; k < (l < 42 ? 10 : 5); ++k) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%9.5f", l * 10 + k + 0.5);
      text += buf;
    }
    text += "\n";
  }
  // A further line that the statement must not touch: the count of 43 below shows that reading
  // stopped once the last target was filled.
  text += "next\n";
  auto r = RecordReader::from_text(text, "t");
  static const Format fmt("(10F9.5)");
  std::vector<double> v(425);
  ASSERT_TRUE(r.read(fmt, {std::span<double>(v)}));
  for (int i = 0; i < 425; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], i + 0.5) << i;
  EXPECT_EQ(r.line_number(), 43);
}

TEST(Reader, MixedTargetsAndRestOfLineIgnored) {
  auto r = RecordReader::from_text("  1.64872  3  0 12 99 junk here\n  2.00000\n", "t");
  static const Format fmt("(F9.5,3I3)");
  double mu = 0;
  std::int64_t n[3] = {};
  // Targets are filled in list order: columns 1-9 go to mu, then three fields of three columns to
  // n. Column 19 onwards is dropped, and the next statement starts on a new line.
  ASSERT_TRUE(r.read(fmt, {mu, std::span<std::int64_t>(n)}));
  EXPECT_EQ(mu, 1.64872);
  EXPECT_EQ(n[0], 3);
  EXPECT_EQ(n[1], 0);
  EXPECT_EQ(n[2], 12);
  double next = 0;
  static const Format one("(F9.5)");
  ASSERT_TRUE(r.read(one, {next}));
  EXPECT_EQ(next, 2.0);
}

TEST(Reader, EndOfFileReportedLeavesTargetsUnchanged) {
  // A statement of 12 values by (10F9.5) needs two lines; only one is left.
  auto r = RecordReader::from_text("      1.0      2.0\n", "CMaxflowNew.txt");
  static const Format fmt("(10F9.5)");
  std::vector<double> v(12, -3);
  EXPECT_FALSE(r.read(fmt, {std::span<double>(v)}, AtEnd::Report));
  for (double x : v) EXPECT_EQ(x, -3);
  // The failed statement must also give back the line it had consumed, or this two-value read
  // would find nothing.
  std::vector<double> w(2, -3);
  EXPECT_TRUE(r.read(fmt, {std::span<double>(w)}, AtEnd::Report));
  EXPECT_FALSE(r.read(fmt, {std::span<double>(w)}, AtEnd::Report));
}

TEST(Reader, FatalCasesNameFileLineAndField) {
  static const Format fmt("(E12.6)");
  double v = 0;
  {
    auto r = RecordReader::from_text("1.0\n2.0\n", "ULinput");
    ASSERT_TRUE(r.read(fmt, {v}));
    ASSERT_TRUE(r.read(fmt, {v}));
    try {
      // Without AtEnd::Report, running out of lines throws instead of returning false, and the
      // message gives the number of the line that was wanted.
      r.read(fmt, {v});
      FAIL() << "no error";
    } catch (const ul::FatalError& e) {
      EXPECT_STREQ(e.what(), "ULinput, line 3: unexpected end of file (reading (E12.6))");
    }
  }
  {
    auto r = RecordReader::from_text("1.0\n0.5x\n", "ULinput");
    ASSERT_TRUE(r.read(fmt, {v}));
    try {
      r.read(fmt, {v});
      FAIL() << "no error";
    } catch (const ul::FatalError& e) {
      // The columns are those of the full field width, while the quoted text is only what the line
      // holds, without the padding.
      EXPECT_STREQ(e.what(), "ULinput, line 2, field 1 (columns 1-12, E12.6): \"0.5x\" is not a number");
    }
  }
  {
    static const Format f3("(F9.5,51I3)");
    std::int64_t n[51] = {};
    auto r = RecordReader::from_text("  1.00000  3  4 x5\n", "CLtable.txt");
    try {
      r.read(f3, {v, std::span<std::int64_t>(n)});
      FAIL() << "no error";
    } catch (const ul::FatalError& e) {
      // Fields are numbered from 1 across the whole format: the real takes columns 1-9 and the
      // integers three each, so the third integer is field 4 at columns 16-18.
      EXPECT_STREQ(e.what(), "CLtable.txt, line 1, field 4 (columns 16-18, I3): \" x5\" is not a number");
    }
  }
  try {
    // Opening happens in the constructor, so a missing file fails before any read. The message
    // shows the second argument, not the path.
    RecordReader r("/nonexistent/dir/ULinput", "ULinput");
    FAIL() << "no error";
  } catch (const ul::FatalError& e) {
    EXPECT_STREQ(e.what(), "ULinput: cannot open file: No such file or directory");
  }
}

TEST(Reader, CrLfLinesAndMissingFinalNewline) {
  // The carriage return must not reach the field, where it would make "1.5" unreadable, and a last
  // line without a newline still counts as a record.
  auto r = RecordReader::from_text("  1.5\r\n  2.5", "t");
  static const Format fmt("(F9.5)");
  double a = 0, b = 0;
  ASSERT_TRUE(r.read(fmt, {a}));
  ASSERT_TRUE(r.read(fmt, {b}));
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 2.5);
  EXPECT_TRUE(r.at_end());
}

TEST(Format, RejectsMalformedLiterals) {
  // In order: no opening parenthesis, no closing one, no width, no decimals, an unknown letter and
  // an unclosed quote.
  for (const char* lit : {"2I4", "(2I4", "(I)", "(F9)", "(Q5)", "('abc)"}) {
    EXPECT_THROW(Format{lit}, std::invalid_argument) << lit;
  }
  // Parentheses and commas within quotes are text and must not end the format or an item. Blanks
  // between items are ignored, and neither text nor 1X takes a value, hence the zero.
  Format f("(1X,'***** Modified RZERO ... F(A) AND F(B)',                         ' HAVE THE SAME SIGN')");
  EXPECT_EQ(f.values_per_pass(), 0u);
  // Repeat counts are included: 2 + 3 + 1 = 6.
  EXPECT_EQ(Format("(2F9.5,3I5,I9)").values_per_pass(), 6u);
}

}  // namespace
