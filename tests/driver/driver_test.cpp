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
// A complete result line already in ULoutput before a run. Comparing the file with it byte for
// byte afterwards catches truncation, rewriting and a stray appended line alike.
const std::string kEarlier = " 0.100000E+01 0.000000E+00    0               0               1 0.000000E+00 0.000000E+00\n";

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
    ::testing::Values(
        BadInput{"missing", nullptr, " ULinput: cannot open file: No such file or directory"},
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
        BadInput{"zero_scale_den", "1.0\n1.0\n0.0\n",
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

TEST(Driver, MoreEventsThanTheSearchTakesStopWithItsMessage) {
  ScratchDir dir;
  std::string text = "1.0\n0.0\n1.0\n";
  // Each event line is 9 bytes, newline included.
  text.reserve(text.size() + 600000 * 9);
  // One event more than the maximum of 599999. Equal fractions inside 0..1 are neither out of
  // order nor out of range, so no warning precedes the expected message.
  for (int i = 1; i <= 600000; ++i) text += "0.500000\n";
  dir.write("ULinput", text);
  dir.write("ULoutput", kEarlier);
  auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0);  // an argument error of the search stops the run with status 0
  EXPECT_EQ(r.console, " 600000 , the number of events, is above  599999\n");
  // The status is 0 here, so the unchanged file is what shows that no result was written.
  EXPECT_EQ(dir.read("ULoutput"), kEarlier);
}

TEST(Driver, EventsOutOfOrderOrRangeGetOneWarning) {
  ScratchDir dir;
  ul::testing::write_synthetic_tables(dir.path());
  struct {
    const char* events;
    const char* warning;
  } cases[] = {
      {"0.2\n0.6\n0.4\n0.1\n",
       " Warning: ULinput, line 6: the event fraction 0.4 is below the event before it (events must be in "
       "increasing order); the limit is computed all the same\n"},
      {"0.2\n1.5\n-0.1\n",
       " Warning: ULinput, line 5: the event fraction 1.5 lies outside 0..1; the limit is computed all the same\n"},
      {"0.2\n0.4\n\n",  // a trailing blank line is an event at 0
       " Warning: ULinput, line 6: the event fraction 0 is below the event before it (events must be in "
       "increasing order); the limit is computed all the same\n"},
  };
  for (const auto& c : cases) {
    dir.write("ULinput", std::string("1.0\n0.0\n1.0\n") + c.events);
    // Runs append to ULoutput, so without this the line count below would grow from case to case.
    std::filesystem::remove(dir.path() / "ULoutput");
    auto r = dir.run(kProgram);
    EXPECT_EQ(r.status, 0);
    // The warning comes first and only once; the search may add lines of its own for such input.
    EXPECT_EQ(r.console.substr(0, std::string(c.warning).size()), c.warning);
    // The expected warning has its word at index 1, so a search from index 10 finds only a second
    // one.
    EXPECT_EQ(r.console.find("Warning", 10), std::string::npos);
    const std::string out = dir.read("ULoutput");
    // Exactly one result line: the warning does not stop the limit from being written.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
}

}  // namespace
