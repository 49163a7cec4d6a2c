// Writing fixed-column records: exact strings for every edit descriptor.
// Where the field rules are silent (ties, NaN, infinities, negative zero)
// the expected strings are what a Fortran runtime writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/console.hpp"
#include "io/format.hpp"
#include "io/record_writer.hpp"

namespace {

using ul::io::Arg;
using ul::io::Format;

// Checks written output as whole strings, newline included, so a value shifted by one column fails
// as surely as a wrong digit. The table cases each build a Format from a literal, send one double
// through format_record and compare the line. The tests after them pass several values to one
// format, reuse it when values are left over, and write from formats whose source has been
// destroyed. The last two cover format_free, which takes no format, and the console functions,
// whose output a ConsoleCapture collects.
struct WriteCase {
  const char* format;
  double value;
  const char* expected;
};

class WriteReal : public ::testing::TestWithParam<WriteCase> {};

// The table strings leave out the newline that format_record puts after the record, so it is added
// here. A new row must therefore give exactly the field's columns: 13 characters for E13.6.
TEST_P(WriteReal, ExactString) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(ul::io::format_record(Format(c.format), {c.value}), std::string(c.expected) + "\n")
      << c.format << " " << c.value;
}

constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Descriptors, WriteReal,
    ::testing::Values(
        WriteCase{"(E13.6)", 2.5, " 0.250000E+01"},
        WriteCase{"(E13.6)", -0.5, "-0.500000E+00"},  // fills all 13 columns
        WriteCase{"(E13.6)", 0.0, " 0.000000E+00"}, WriteCase{"(E13.6)", -0.0, "-0.000000E+00"},
        WriteCase{"(E13.6)", 100.0, " 0.100000E+03"}, WriteCase{"(E13.6)", 2.302585092994046, " 0.230259E+01"},
        WriteCase{"(E13.6)", 9.9999999, " 0.100000E+02"},  // rounding carries into the exponent
        WriteCase{"(E13.6)", 0.1234565, " 0.123456E+00"},  // below the tie in binary
        WriteCase{"(E13.6)", 1e100, " 0.100000+101"},      // three-digit exponent
        WriteCase{"(E13.6)", 1e-100, " 0.100000E-99"}, WriteCase{"(E13.6)", 1e-310, " 0.100000-309"},
        WriteCase{"(E10.3)", 1.0, " 0.100E+01"}, WriteCase{"(E9.3)", 1.0, "0.100E+01"},
        WriteCase{"(E9.3)", -1.0, "-.100E+01"},  // leading zero dropped for room
        WriteCase{"(E8.3)", -1.0, "********"}, WriteCase{"(1P,E15.6)", 2.5, "   2.500000E+00"},
        WriteCase{"(1PE15.6)", 9.9999999, "   1.000000E+01"}, WriteCase{"(1P,E15.6)", 1e-100, "   1.000000-100"},
        WriteCase{"(1P,D15.8)", 0.0, " 0.00000000D+00"}, WriteCase{"(1P,D15.8)", -0.5, "-5.00000000D-01"},
        WriteCase{"(1P,E15.1)", -3.0, "       -3.0E+00"}, WriteCase{"(F5.2)", 0.125, " 0.12"},  // exact tie: to even
        WriteCase{"(F5.2)", 0.375, " 0.38"}, WriteCase{"(F3.0)", 2.5, " 2."}, WriteCase{"(F6.2)", -0.0, " -0.00"},
        WriteCase{"(F6.2)", -0.001, " -0.00"}, WriteCase{"(F4.2)", 0.5, "0.50"}, WriteCase{"(F3.2)", 0.5, ".50"},
        WriteCase{"(F3.2)", -0.5, "***"}, WriteCase{"(F9.4)", 1234567.0, "*********"},
        WriteCase{"(F12.2)", 3.14159, "        3.14"}, WriteCase{"(E13.6)", std::nan(""), "          NaN"},
        WriteCase{"(E13.6)", kInf, "     Infinity"}, WriteCase{"(E13.6)", -kInf, "    -Infinity"},
        WriteCase{"(F9.3)", kInf, " Infinity"}, WriteCase{"(E8.1)", -kInf, "    -Inf"},
        WriteCase{"(E3.1)", kInf, "Inf"}, WriteCase{"(F2.1)", std::nan(""), "**"}));

TEST(WriteInt, RightJustifiedOrStarred) {
  static const Format i5("(I5)");
  EXPECT_EQ(ul::io::format_record(i5, {std::int64_t{123456}}), "*****\n");
  EXPECT_EQ(ul::io::format_record(i5, {std::int64_t{-1234}}), "-1234\n");
  // The five digits alone would fill the field; the minus sign needs a sixth column, so the whole
  // field is starred and no digit is lost silently.
  EXPECT_EQ(ul::io::format_record(i5, {std::int64_t{-12345}}), "*****\n");
  EXPECT_EQ(ul::io::format_record(i5, {std::int64_t{0}}), "    0\n");
}

TEST(WriteRecord, ResultLineOfTheDriver) {
  static const Format fmt("(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)");
  std::string line = ul::io::format_record(
      fmt, {2.302585092994046, 100.0, std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, 0.0, 0.0});
  EXPECT_EQ(line, " 0.230259E+01 0.100000E+03    0               0               0 0.000000E+00 0.000000E+00\n");
  EXPECT_EQ(line.size(), 90u);  // 89 columns and the newline
}

// Each case pins one rule of how values and descriptors are paired. In the reuse case five values
// meet two I3 per line, so the third line holds only the 5 and ends there, with no blanks for the
// unused descriptor.
TEST(WriteRecord, TextScaleRepeatAndReuse) {
  // The scaled value -5.00000000D-01 is exactly 15 columns, so its sign touches the equals sign of
  // the text before it.
  EXPECT_EQ(ul::io::format_record(Format("('ARGUMENT P =',1P,D15.8,' NOT IN RANGE')"), {-0.5}),
            "ARGUMENT P =-5.00000000D-01 NOT IN RANGE\n");
  // An empty value list still writes the text. The leading blank comes from 1X, parentheses inside
  // quotes do not close the format, and the blanks between the two literals are not output.
  EXPECT_EQ(ul::io::format_record(Format("(1X,'***** Modified RZERO ... F(A) AND F(B)',   ' HAVE THE SAME SIGN')"), {}),
            " ***** Modified RZERO ... F(A) AND F(B) HAVE THE SAME SIGN\n");
  // A without a width takes the length of its text, trailing blank included. I12 then pads the
  // nine digits with three blanks, which makes four in a row.
  EXPECT_EQ(ul::io::format_record(Format("(A,I12)"), {" RANLUX DEFAULT INITIALIZATION: ", std::int64_t{314159265}}),
            " RANLUX DEFAULT INITIALIZATION:    314159265\n");
  // Values outnumbering the descriptors start a new line with the format again.
  EXPECT_EQ(ul::io::format_record(Format("(5X,2I3)"), {1, 2, 3, 4, 5}), "       1  2\n       3  4\n       5\n");
  // A slash ends the line.
  EXPECT_EQ(ul::io::format_record(Format("(A/A,I3)"), {"  first", "  second", 7}), "  first\n  second  7\n");
  EXPECT_EQ(ul::io::format_record(Format("(I9,' is outside the allowed range of Ifmin values')"), {8}),
            "        8 is outside the allowed range of Ifmin values\n");
  EXPECT_EQ(ul::io::format_record(Format("(F9.4,' is outside the allowed range of CL values')"), {0.79}),
            "   0.7900 is outside the allowed range of CL values\n");
}

// A format moved or copied out of another keeps working after the other is
// gone: its text descriptors must view its own literal (a short literal
// lives inside the string object itself, so a moved view would dangle).
TEST(WriteRecord, MovedAndCopiedFormatsOutliveTheirSource) {
  const std::string expected = "ab  7\n";
  {
    // The heap object lets the test end the source's lifetime at a chosen point, while the second
    // format is still in use.
    auto source = std::make_unique<Format>("('ab',I3)");  // short: stored in the string object
    Format moved(std::move(*source));
    // Must come before the write: with the source still alive, a view into its literal would read
    // the right characters and the test would prove nothing.
    source.reset();
    EXPECT_EQ(ul::io::format_record(moved, {7}), expected);
  }
  {
    auto source = std::make_unique<Format>("('ab',I3)");
    // Starts with a different format, so the assignment has to replace the old descriptors as
    // well; a leftover I1 would write just 7.
    Format assigned("(I1)");
    assigned = std::move(*source);
    source.reset();
    EXPECT_EQ(ul::io::format_record(assigned, {7}), expected);
  }
  {
    auto source = std::make_unique<Format>("('ab',I3)");
    // Copying leaves the source whole, so only the reset that follows can expose a copy that still
    // views the source's literal.
    const Format copied(*source);
    source.reset();
    EXPECT_EQ(ul::io::format_record(copied, {7}), expected);
  }
  {
    // In a container that moves its elements as it grows.
    std::vector<Format> formats;
    // No reserve, so the vector reallocates as it grows and early elements change storage more
    // than once. Checking after the loop covers formats that were relocated as well as the last
    // ones, built in place.
    for (int k = 0; k < 40; ++k) formats.emplace_back("('ab',I3)");
    for (const Format& f : formats) EXPECT_EQ(ul::io::format_record(f, {7}), expected);
  }
}

// The line opens with a blank, and a blank separates two neighbours unless both are text. That
// blank is added to any in the text itself: "is above " followed by 599999 shows two, while "ab"
// and "cd" join up.
TEST(WriteFree, BlanksAroundNumbersOnly) {
  EXPECT_EQ(ul::io::format_free({std::int64_t{600000}, ", the number of events, is above ", std::int64_t{599999}}),
            " 600000 , the number of events, is above  599999\n");
  EXPECT_EQ(ul::io::format_free({"ab", "cd"}), " abcd\n");
  EXPECT_EQ(ul::io::format_free({0.9951, " is out of the permissible confidence level range."}),
            " 0.9951  is out of the permissible confidence level range.\n");
  EXPECT_EQ(ul::io::format_free({"y_vs_CLf returned with status", std::int64_t{6}}),
            " y_vs_CLf returned with status 6\n");
}

TEST(Console, CaptureSeesExactLines) {
  // Has to exist before the first write. Both console functions land in the same capture in call
  // order, each with its own newline.
  ul::io::ConsoleCapture cap;
  ul::io::console_record(Format("(A,I2)"), {" level", 3});
  ul::io::console_free({"x", 1.5});
  EXPECT_EQ(cap.text(), " level 3\n x 1.5\n");
}

}  // namespace
