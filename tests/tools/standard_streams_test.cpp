// Every program with a standard descriptor closed, and with its standard
// output on a full device.
//
// Closed: a program that opened a file first would get descriptor 0, 1 or 2
// for it, and its console text would land in that file (ULoutput, a table, a
// picture, a shard). Each program is run once as usual and once with the
// descriptor closed, in two scratch directories alike: the files it writes
// must be the same bytes.
//
// Full (/dev/full): a result that could not be written is said on standard
// error, with a non-zero exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"

namespace {

namespace fs = std::filesystem;
using ul::testing::ScratchDir;

// Runs `command` in `dir` through the shell; its exit status.
int shell(const ScratchDir& dir, const std::string& command) {
  const int rc = std::system(("cd '" + dir.path().string() + "' && " + command).c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string q(const std::string& s) { return "'" + s + "'"; }

// Ten events under a header that looks like event fractions (ScaleNum and
// ScaleDen 0.5): the batch program says what it read on standard error.
const char* const kInput = "0.5\n3.0\n0.5\n0.05\n0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n0.7\n0.8\n0.9\n";
const char* const kEvents = "0.05\n0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n0.7\n0.8\n0.9\n";

struct ClosedCase {
  const char* name;
  std::string program;
  std::string args;                // shell words after the program
  std::string env;                 // assignments before it
  std::string redirect;            // the descriptor closed, e.g. ">&-"
  std::vector<std::string> files;  // what it writes, compared with the usual run's
  bool synthetic_tables = false;   // tables/ holds the synthetic set
};

void prepare(const ScratchDir& dir, const ClosedCase& c) {
  dir.write("ULinput", kInput);
  dir.write("ev.txt", kEvents);
  if (c.synthetic_tables) ul::testing::write_synthetic_tables(dir.path() / "tables");
}

class ClosedDescriptor : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptor, NoConsoleTextInTheFilesItWrites) {
  const ClosedCase& c = GetParam();
  const ScratchDir usual;
  const ScratchDir closed;
  prepare(usual, c);
  prepare(closed, c);
  const std::string run = c.env + " " + q(c.program) + " " + c.args;
  ASSERT_EQ(shell(usual, run + " > console 2>&1 < /dev/null"), 0) << usual.read("console");
  // Whichever descriptor is closed, the others are captured.
  const std::string capture = c.redirect == ">&-"    ? " 2> console < /dev/null"
                              : c.redirect == "2>&-" ? " > console < /dev/null"
                                                     : " > console 2>&1";
  EXPECT_EQ(shell(closed, run + capture + " " + c.redirect), 0) << closed.read("console");
  for (const auto& f : c.files) {
    ASSERT_TRUE(usual.exists(f)) << f;
    EXPECT_EQ(closed.read(f), usual.read(f)) << f;
  }
}

std::vector<ClosedCase> closed_cases() {
  const std::string upperlim = UL_PROGRAM;
  const std::string cli = UL_CLI_PROGRAM;
  const std::string tablegen = UL_TABLEGEN_PROGRAM;
  const std::string validate = UL_VALIDATE_PROGRAM;
  const std::string shipped = q(UL_DATA_DIR);
  const std::string tables = "UPPERLIM_TABLES=" + shipped;
  const std::string svg = "--tables " + shipped + " --events-format list --picture pic.svg ev.txt";
  const std::string gen = "--out tables --stage y_vs_clf --quick";
  const std::string cov = "--tables " + shipped +
                          " --no-checks --coverage --quick --coverage-experiments 200 --background-experiments 100 "
                          "--threads 1 --shard 1/1 --shard-dir shards";
  return {
      {"batch_stdout", upperlim, "", tables, ">&-", {"ULoutput"}},
      {"batch_stderr_verbose", upperlim, "", tables + " UPPERLIM_VERBOSE=1", "2>&-", {"ULoutput"}},
      {"batch_stdin", upperlim, "", tables, "<&-", {"ULoutput"}},
      {"cli_stdout", cli, svg, "", ">&-", {"pic.svg"}},
      {"cli_stderr_verbose", cli, svg, "UPPERLIM_VERBOSE=1", "2>&-", {"pic.svg"}},
      {"cli_stdin", cli, svg, "", "<&-", {"pic.svg"}},
      {"tablegen_stdout",
       tablegen,
       gen + " --no-progress",
       "",
       ">&-",
       {"tables/y_vs_CLf.txt", "tables/MANIFEST.txt"},
       true},
      {"tablegen_stderr",
       tablegen,
       gen,
       "UPPERLIM_VERBOSE=1",
       "2>&-",
       {"tables/y_vs_CLf.txt", "tables/MANIFEST.txt"},
       true},
      {"validate_stdout", validate, cov, "", ">&-", {"shards/coverage.shard-1-of-1.bin"}},
      {"validate_stderr", validate, cov, "UPPERLIM_VERBOSE=1", "2>&-", {"shards/coverage.shard-1-of-1.bin"}},
  };
}

INSTANTIATE_TEST_SUITE_P(Programs, ClosedDescriptor, ::testing::ValuesIn(closed_cases()),
                         [](const ::testing::TestParamInfo<ClosedCase>& i) { return std::string(i.param.name); });

struct FullCase {
  const char* name;
  std::string program;
  std::string args;
};

class FullOutput : public ::testing::TestWithParam<FullCase> {};

TEST_P(FullOutput, IsSaidWithANonZeroExit) {
  const FullCase& c = GetParam();
  const ScratchDir dir;
  dir.write("ev.txt", kEvents);
  const int status = shell(dir, q(c.program) + " " + c.args + " > /dev/full 2> console < /dev/null");
  EXPECT_EQ(status, 2);
  const std::string name = fs::path(c.program).filename().string();
  // The reason is known where the program's own flush failed first (a
  // stream flushed earlier by a library keeps no record of why).
  const std::string said = dir.read("console");
  const std::string tail = "; what the program printed there is incomplete\n";
  EXPECT_TRUE(said == name + ": cannot write to standard output: No space left on device" + tail ||
              said == name + ": cannot write to standard output" + tail)
      << said;
}

std::vector<FullCase> full_cases() {
  const std::string shipped = q(UL_DATA_DIR);
  return {
      {"batch_version", UL_PROGRAM, "--version"},
      {"batch_help", UL_PROGRAM, "--help"},
      {"cli_line", UL_CLI_PROGRAM, "--tables " + shipped + " --events-format list --output line ev.txt"},
      {"cli_json", UL_CLI_PROGRAM, "--tables " + shipped + " --events-format list --output json ev.txt"},
      {"cli_text", UL_CLI_PROGRAM, "--tables " + shipped + " --events-format list ev.txt"},
      {"cli_many", UL_CLI_PROGRAM, "--tables " + shipped + " --events-format list ev.txt ev.txt"},
      {"cli_toys", UL_CLI_PROGRAM, "--tables " + shipped + " --toys 50 --background-model 3 --seed 1"},
      {"cli_help", UL_CLI_PROGRAM, "--help"},
      {"tablegen_print", UL_TABLEGEN_PROGRAM, "--out tables --stage y_vs_clf --slurm run --slurm-print"},
      {"tablegen_version", UL_TABLEGEN_PROGRAM, "--version"},
      {"validate_version", UL_VALIDATE_PROGRAM, "--version"},
  };
}

INSTANTIATE_TEST_SUITE_P(Programs, FullOutput, ::testing::ValuesIn(full_cases()),
                         [](const ::testing::TestParamInfo<FullCase>& i) { return std::string(i.param.name); });

// The batch program's result is its line in ULoutput: with its console on a
// full device (warnings lost), the line is still appended and the run is a
// success.
TEST(FullOutput, TheBatchRunStillAppendsItsLine) {
  const ScratchDir dir;
  dir.write("ULinput", kInput);
  EXPECT_EQ(shell(dir, "UPPERLIM_TABLES=" + q(UL_DATA_DIR) + " " + q(UL_PROGRAM) + " > /dev/full 2> console"), 0);
  EXPECT_EQ(dir.read("ULoutput").size(), 90u) << dir.read("ULoutput");
}

}  // namespace
