// The batch program end to end: fixture files in a scratch directory, the
// result line compared byte for byte, and ULoutput checked after every failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"

namespace {

using ul::testing::ScratchDir;

const std::string kProgram = UL_PROGRAM;
const std::string kEarlier =
    " 0.100000E+01 0.000000E+00    0               0               1 0.000000E+00 0.000000E+00\n";

TEST(Driver, ZeroEventsGivesTheExactResultLine) {
  ScratchDir dir;
  dir.write("ULinput", "2.0\n100.0\n2.0\n");
  auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.console, "");
  const std::string line =
      " 0.230259E+01 0.100000E+03    0               0               0 0.000000E+00 0.000000E+00\n";
  EXPECT_EQ(dir.read("ULoutput"), line);
  // A second run appends an identical line and keeps the first.
  r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("ULoutput"), line + line);
}

TEST(Driver, ScaleFactorMultipliesTheLimit) {
  ScratchDir dir;
  // The limit is 3.0/1.5 = 2 times 2.302585, printed as 0.460517E+01. PassValue is not scaled, and
  // its minus sign takes the column that is blank for a positive number, so the first two fields
  // touch.
  dir.write("ULinput", "  3.0\n  -1.5\n  1.5\n");  // scale 2, PassValue -1.5
  auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(dir.read("ULoutput"),
            " 0.460517E+01-0.150000E+01    0               0               0 0.000000E+00 0.000000E+00\n");
}

struct BadInput {
  const char* name;
  const char* ulinput;  // nullptr: no ULinput at all
  // The whole expected console text without its final newline, which the test adds.
  const char* message;
};

class DriverRejects : public ::testing::TestWithParam<BadInput> {};

TEST_P(DriverRejects, WithMessageStatusAndOutputIntact) {
  const BadInput& c = GetParam();
  ScratchDir dir;
  // A null pointer leaves the file absent, while "" creates an empty one; the two give different
  // messages.
  if (c.ulinput) dir.write("ULinput", c.ulinput);
  dir.write("ULoutput", kEarlier);
  auto r = dir.run(kProgram);
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.console, std::string(c.message) + "\n");
  EXPECT_EQ(dir.read("ULoutput"), kEarlier);  // earlier lines intact, nothing added
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DriverRejects,
    ::testing::Values(BadInput{"missing", nullptr, " ULinput: cannot open file: No such file or directory"},
                      BadInput{"empty", "", " ULinput, line 1: unexpected end of file (reading (E12.6))"},
                      BadInput{"two_lines", "1.0\n2.0\n", " ULinput, line 3: unexpected end of file (reading (E12.6))"},
                      BadInput{"bad_scale_num", "one\n1.0\n1.0\n",
                               " ULinput, line 1, field 1 (columns 1-12, E12.6): \"one\" is not a number"},
                      BadInput{"bad_pass_value", "1.0\n1.0.0\n1.0\n",
                               " ULinput, line 2, field 1 (columns 1-10, F10.6): \"1.0.0\" is not a number"},
                      BadInput{"bad_scale_den", "1.0\n1.0\n1.0E+0Z\n",
                               " ULinput, line 3, field 1 (columns 1-12, E12.6): \"1.0E+0Z\" is not a number"},
                      BadInput{"bad_event", "1.0\n1.0\n1.0\n0.25\n0,5\n",
                               " ULinput, line 5, field 1 (columns 1-12, E12.6): \"0,5\" is not a number"},
                      BadInput{
                          "zero_scale_den", "1.0\n1.0\n0.0\n",
                          " ULinput, line 3: ScaleDen = 0 gives a scale factor ScaleNum/ScaleDen that is not finite"}),
    [](const auto& p) { return std::string(p.param.name); });

// With no earlier ULoutput, a failed run leaves an empty file behind, not an absent one.
TEST(Driver, MissingInputStillCreatesAnEmptyOutput) {
  ScratchDir dir;
  auto r = dir.run(kProgram);
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(dir.exists("ULoutput"));
  EXPECT_EQ(dir.read("ULoutput"), "");
}

TEST(Driver, UnwritableOutputIsAFailureNotASilentSuccess) {
  ScratchDir dir;
  dir.write("ULinput", "1.0\n1.0\n1.0\n");
  // A directory of that name cannot be opened for writing, even by root, whom permission bits
  // would not stop. The input is valid, so the failure comes from the output.
  std::filesystem::create_directory(dir.path() / "ULoutput");
  auto r = dir.run(kProgram);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.console.find("ULoutput"), std::string::npos) << r.console;
}

}  // namespace

namespace {

// A file of more events than the search takes is refused when its reading
// passes that number (a file without end too), naming the line.
TEST(Driver, MoreEventsThanTheSearchTakesAreRefusedWhileReading) {
  ScratchDir dir;
  std::string text = "1.0\n0.0\n1.0\n";
  text.reserve(text.size() + 600000 * 9);
  for (int i = 1; i <= 600000; ++i) text += "0.500000\n";
  dir.write("ULinput", text);
  dir.write("ULoutput", kEarlier);
  auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.console,
            " ULinput, line 600003: the file goes on beyond the 3 header lines and 599999 events (one a "
            "line) it may hold; it was not read further\n");
  EXPECT_EQ(dir.read("ULoutput"), kEarlier);
}

// Events the limit cannot be computed from are refused, naming the line of
// the first, and nothing is appended.
TEST(Driver, EventsOutOfOrderOrRangeAreRefused) {
  ScratchDir dir;
  ul::testing::write_synthetic_tables(dir.path());
  struct {
    const char* events;
    const char* message;
  } cases[] = {
      {"0.2\n0.6\n0.4\n0.1\n",
       " ULinput, line 6: the event fraction 0.4 is below the 0.6 of line 5 (events must be in increasing order); "
       "nothing was appended to ULoutput\n"},
      {"0.2\n1.5\n-0.1\n",
       " ULinput, line 5: the event fraction 1.5 lies outside 0 to 1; nothing was appended to ULoutput\n"},
      {"0.2\n0.4\n\n",  // a trailing blank line is an event at 0
       " ULinput, line 6: the event fraction 0 is below the 0.4 of line 5 (events must be in increasing order); a "
       "blank last line reads as the fraction 0; nothing was appended to ULoutput\n"},
  };
  for (const auto& c : cases) {
    dir.write("ULinput", std::string("1.0\n0.0\n1.0\n") + c.events);
    dir.write("ULoutput", kEarlier);
    auto r = dir.run(kProgram);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.console, c.message);
    EXPECT_EQ(dir.read("ULoutput"), kEarlier);
  }
}

// A header that looks like three event fractions (a plain list of events
// given as ULinput) is read as the layout says, and what was read is said
// on standard error: the line is still appended.
TEST(Driver, AHeaderOfFractionsIsSaidInWords) {
  ScratchDir dir;
  ul::testing::write_synthetic_tables(dir.path());
  dir.write("ULinput", "0.05\n0.12\n0.2\n0.3\n0.4\n0.5\n");
  // Standard error apart: the console lines of the run stay on standard output.
  dir.write("run.sh", "exec '" + kProgram + "' 2>stderr.txt\n");
  auto r = dir.run("/bin/sh", "", {"run.sh"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, "");
  EXPECT_EQ(dir.read("stderr.txt"),
            "upperlim: note: ULinput was read as ScaleNum 0.05 (line 1), PassValue 0.12 (line 2) and ScaleDen 0.2 "
            "(line 3), a scale factor of 0.25, and 3 events from line 4 on. These header values look like event "
            "fractions: if the file is a plain list of events, put the three header lines (ScaleNum, PassValue, "
            "ScaleDen; 1.0, 0.0, 1.0 for none) before them.\n");
  const std::string out = dir.read("ULoutput");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  // Ordinary headers say nothing.
  for (const char* header : {"1.0\n0.0\n1.0\n", "0.5\n3.0\n2.0\n", "30.0\n0.5\n0.5\n"}) {
    dir.write("ULinput", std::string(header) + "0.3\n0.4\n");
    r = dir.run(kProgram);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.console, "") << header;
  }
}

// A scaled limit too large for a double is an error, not a line of Infinity.
TEST(Driver, AScaledLimitThatOverflowsIsRefused) {
  ScratchDir dir;
  ul::testing::write_synthetic_tables(dir.path());
  dir.write("ULinput", "1.0E308\n0.0\n1.0\n0.2\n0.6\n");
  dir.write("ULoutput", kEarlier);
  auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.console.find(" ULinput: the limit "), std::string::npos) << r.console;
  EXPECT_NE(r.console.find("times the scale factor ScaleNum/ScaleDen = 1e+308 is beyond the largest number a result "
                           "can hold; nothing was appended to ULoutput"),
            std::string::npos)
      << r.console;
  EXPECT_EQ(dir.read("ULoutput"), kEarlier);
  // A large scale whose product fits is written.
  dir.write("ULinput", "1.0E300\n0.0\n1.0\n");
  r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(dir.read("ULoutput"),
            kEarlier + " 0.230259+301 0.000000E+00    0               0               0 0.000000E+00 0.000000E+00\n");
}

// A search that fails on good input keeps its status word in the line and
// is said in words on standard error: tables whose critical value no CMax
// reaches leave the search without a crossing.
TEST(Driver, AFailedSearchIsSaidOnStandardError) {
  ScratchDir dir;
  ul::testing::SyntheticTables unreachable;
  unreachable.critical = [](double, double) { return 1.5; };
  ul::testing::write_synthetic_tables(dir.path(), unreachable);
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.2\n0.4\n0.7\n");
  dir.write("run.sh", "exec '" + kProgram + "' 2>stderr.txt\n");
  const auto r = dir.run("/bin/sh", "", {"run.sh"});
  EXPECT_EQ(r.status, 0);
  const std::string out = dir.read("ULoutput");
  ASSERT_EQ(out.size(), 90u) << out << r.console;
  const std::int64_t status = std::stoll(out.substr(26, 5));
  EXPECT_EQ(status & 64, 64) << out;
  EXPECT_NE(dir.read("stderr.txt")
                .find("upperlim: warning: the root search failed (status word " + std::to_string(status) +
                      "): the limit appended to ULoutput is not valid\n"),
            std::string::npos)
      << dir.read("stderr.txt");
}

}  // namespace
