// Every program answers --version with its name and the project version, on
// standard output, with exit status 0 and nothing else done.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "scratch_dir.hpp"

namespace {

using ul::testing::ScratchDir;

struct ProgramCase {
  const char* name;     // the program's own name, as --version prints it
  const char* program;  // its path in the build tree
  friend void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }
};

class ProgramVersion : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramVersion, PrintsNameAndProjectVersionAndDoesNothingElse) {
  const ScratchDir dir;
  const ScratchDir::Result r = dir.run(std::string(GetParam().program), "", {"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console, std::string(GetParam().name) + " " + UL_PROJECT_VERSION + "\n");
  // Nothing written in the working directory (no table, no ULoutput).
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramVersion,
                         ::testing::Values(ProgramCase{"upperlim", UL_PROGRAM},
                                           ProgramCase{"upperlim-cli", UL_CLI_PROGRAM},
                                           ProgramCase{"upperlim-tablegen", UL_TABLEGEN_PROGRAM},
                                           ProgramCase{"upperlim-validate", UL_VALIDATE_PROGRAM}),
                         [](const auto& p) {
                           std::string n = p.param.name;
                           for (char& c : n) c = c == '-' ? '_' : c;
                           return n;
                         });

}  // namespace
