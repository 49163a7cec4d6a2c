// The batch program end to end: fixture files in a scratch directory, the
// result line compared byte for byte, and ULoutput checked after every failure.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "run_program.hpp"

namespace {

using ul::testing::ScratchDir;

const std::string kProgram = UL_PROGRAM;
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
  dir.write("ULinput", "  3.0\n  -1.5\n  1.5\n");  // scale 2, PassValue -1.5
  auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(dir.read("ULoutput"),
            " 0.460517E+01-0.150000E+01    0               0               0 0.000000E+00 0.000000E+00\n");
}

struct BadInput {
  const char* name;
  const char* ulinput;  // nullptr: no ULinput at all
  const char* message;
};

class DriverRejects : public ::testing::TestWithParam<BadInput> {};

TEST_P(DriverRejects, WithMessageStatusAndOutputIntact) {
  const BadInput& c = GetParam();
  ScratchDir dir;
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
        BadInput{"bad_event", "1.0\n1.0\n1.0\n0.25\n0,5\n",
                 " ULinput, line 5, field 1 (columns 1-12, E12.6): \"0,5\" is not a number"},
        BadInput{"zero_scale_den", "1.0\n1.0\n0.0\n",
                 " ULinput, line 3: ScaleDen = 0 gives a scale factor ScaleNum/ScaleDen that is not finite"}),
    [](const auto& p) { return std::string(p.param.name); });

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
  std::filesystem::create_directory(dir.path() / "ULoutput");
  auto r = dir.run(kProgram);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.console.find("ULoutput"), std::string::npos) << r.console;
}

}  // namespace
