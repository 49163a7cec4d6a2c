// The batch program's command line: --help and --version answer and do
// nothing else; every other argument is refused with a usage line and exit
// status 2. In every case ULoutput is neither created nor changed, although a
// valid ULinput is there to be read.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace {

using ul::testing::ScratchDir;

const std::string kProgram = UL_PROGRAM;
const std::string kUsage = "usage: upperlim [--help | --version]\n";
const std::string kEarlier =
    " 0.100000E+01 0.000000E+00    0               0               1 0.000000E+00 0.000000E+00\n";

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string console;  // exact, or (help) the text it starts with
  bool prefix_only = false;
  friend void PrintTo(const ArgumentCase& c, std::ostream* os) { *os << c.name; }
};

std::string unknown(const std::string& arg) {
  return "upperlim: unknown argument \"" + arg + "\" (the program reads ULinput and takes no arguments)\n" + kUsage;
}

class BatchArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(BatchArguments, AnswerOrRefuseAndLeaveULoutputAlone) {
  const ArgumentCase& c = GetParam();
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "ULoutput with an earlier line" : "no ULoutput");
    ScratchDir dir;
    dir.write("ULinput", "1.0\n7.0\n1.0\n0.5\n");
    if (earlier) dir.write("ULoutput", kEarlier);
    const auto r = dir.run(kProgram, "", c.args);
    EXPECT_EQ(r.status, c.status);
    if (c.prefix_only) {
      EXPECT_EQ(r.console.substr(0, c.console.size()), c.console);
    } else {
      EXPECT_EQ(r.console, c.console);
    }
    if (earlier) {
      EXPECT_EQ(dir.read("ULoutput"), kEarlier);
    } else {
      EXPECT_FALSE(dir.exists("ULoutput"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchArguments,
    ::testing::Values(
        ArgumentCase{"help", {"--help"}, 0, kUsage + "\nReads the events from ULinput", true},
        ArgumentCase{"version", {"--version"}, 0, std::string("upperlim ") + UL_PROJECT_VERSION + "\n"},
        ArgumentCase{"unknown_option", {"--bogus"}, 2, unknown("--bogus")},
        ArgumentCase{"short_help", {"-h"}, 2, unknown("-h")},
        ArgumentCase{"file_name", {"ULinput"}, 2, unknown("ULinput")}, ArgumentCase{"dash", {"-"}, 2, unknown("-")},
        ArgumentCase{"empty", {""}, 2, unknown("")},
        ArgumentCase{
            "help_and_more", {"--help", "ULinput"}, 2, "upperlim: --help takes no further argument\n" + kUsage},
        ArgumentCase{
            "version_and_help", {"--version", "--help"}, 2, "upperlim: --version takes no further argument\n" + kUsage},
        ArgumentCase{"option_after_bad", {"--bogus", "--help"}, 2, unknown("--bogus")}),
    [](const auto& p) { return std::string(p.param.name); });

// The help names what the program reads and writes, and every way out.
TEST(BatchArgumentsHelp, DescribesFilesTablesAndExitStatus) {
  ScratchDir dir;
  const auto r = dir.run(kProgram, "", {"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* part : {"ULinput", "ULoutput", "(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)", "$UPPERLIM_TABLES",
                           "--version", "Exit status"}) {
    EXPECT_NE(r.console.find(part), std::string::npos) << part;
  }
}

}  // namespace
