// A directory where a program expects a file to read: every reader names the
// file and says what is wrong (never a library's own "basic_filebuf::underflow
// error", never read as an empty file or a truncated one), with exit status 2.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using ul::testing::ScratchDir;

struct DirectoryCase {
  const char* name;
  std::string program;
  std::string args;
  const char* directory;  // made a directory in the scratch directory
  std::string message;    // the whole console (standard output and error)
};

class DirectoryInput : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryInput, IsNamedForWhatItIs) {
  const DirectoryCase& c = GetParam();
  const ScratchDir dir;
  dir.write("ev.txt", "0.1\n0.5\n0.7\n");
  fs::create_directories(dir / "tables");
  for (const auto& e : fs::directory_iterator(UL_DATA_DIR))
    fs::copy_file(e.path(), dir / "tables" / e.path().filename());
  fs::remove(dir / c.directory);
  fs::create_directories(dir / c.directory);
  const std::string cmd =
      "cd '" + dir.path().string() + "' && '" + c.program + "' " + c.args + " > console 2>&1 < /dev/null";
  const int rc = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc;
  EXPECT_EQ(dir.read("console"), c.message);
}

std::vector<DirectoryCase> directory_cases() {
  const std::string cli = UL_CLI_PROGRAM;
  const std::string toys = "--tables tables --toys 30 --background-model 2 --seed 1";
  return {
      {"batch_input", UL_PROGRAM, "", "ULinput", " ULinput: cannot read file: Is a directory\n"},
      {"cli_events", cli, "--tables tables --events-format list ev.txt", "ev.txt",
       "upperlim-cli: ev.txt: is a directory, not a file\n"},
      {"cli_hypotheses", cli, "--tables tables --events-format list --hypotheses hyp.txt ev.txt", "hyp.txt",
       "upperlim-cli: hyp.txt: is a directory, not a file\n"},
      {"cli_toy_shape", cli, toys + " --background-model-shape shape.txt", "shape.txt",
       "upperlim-cli: shape.txt: is a directory, not a file\n"},
      {"cli_toy_shard", cli, toys + " --merge --shard-dir shards", "shards/toys.shard-1-of-1.bin",
       "upperlim-cli: partial-result file shards/toys.shard-1-of-1.bin: is a directory, not a file\n"},
      {"tablegen_shard", UL_TABLEGEN_PROGRAM, "--out gen --stage cltable --quick --merge --shard-dir shards",
       "shards/cltable.shard-1-of-1.bin",
       " stage cltable (CLtable.txt)\n"
       "upperlim-tablegen: partial-result file shards/cltable.shard-1-of-1.bin: is a directory, not a file\n"},
      {"validate_table", UL_VALIDATE_PROGRAM, "--tables tables --coverage --no-checks --quick", "tables/CLtable.txt",
       "upperlim-validate: tables/CLtable.txt: is a directory, not a file\n"},
  };
}

INSTANTIATE_TEST_SUITE_P(Readers, DirectoryInput, ::testing::ValuesIn(directory_cases()),
                         [](const ::testing::TestParamInfo<DirectoryCase>& i) { return std::string(i.param.name); });

}  // namespace
