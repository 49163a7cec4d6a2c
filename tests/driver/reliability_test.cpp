// What batch users meet: a full disk, a result file they may not write, and
// many copies of the program at once. Each failure must be loud and must
// leave ULoutput exactly as it was.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"

namespace {

using ul::testing::ScratchDir;

const std::string kProgram = UL_PROGRAM;
const std::string kZeroEventInput = "1.0\n7.0\n1.0\n";
const std::string kZeroEventLine =
    " 0.230259E+01 0.700000E+01    0               0               0 0.000000E+00 0.000000E+00\n";

TEST(Reliability, FullDiskIsAFailureAndTheFileIsUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  ScratchDir dir;
  const std::filesystem::path mnt = dir.path() / "disk";
  std::filesystem::create_directory(mnt);
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount tmpfs: " << std::strerror(errno);
  }
  // Earlier content that fills its page exactly, so the new line needs a page of its own.
  std::string earlier;
  while (earlier.size() < 4096) earlier += std::string(63, 'x') + "\n";
  {
    std::ofstream(mnt / "ULinput") << kZeroEventInput;
    std::ofstream(mnt / "ULoutput", std::ios::binary) << earlier;
    std::FILE* filler = std::fopen((mnt / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
  }
  const std::string cmd = "cd '" + mnt.string() + "' && '" + kProgram + "' > '" + (dir.path() / "console").string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string console = dir.read("console");
  std::ifstream in(mnt / "ULoutput", std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::umount2(mnt.c_str(), MNT_DETACH);
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) != 0) << console;
  EXPECT_EQ(console, " ULoutput: cannot append the result line: No space left on device\n");
  EXPECT_EQ(after, earlier);
}

TEST(Reliability, ResultFileWithoutWritePermission) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
  if (std::system("command -v setpriv > /dev/null") != 0) GTEST_SKIP() << "setpriv missing";
  ScratchDir dir;
  std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
  dir.write("ULinput", kZeroEventInput);
  dir.write("ULoutput", kZeroEventLine);
  std::filesystem::permissions(dir.path() / "ULoutput", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
  auto r = dir.run(kProgram, "setpriv --reuid=65534 --regid=65534 --clear-groups");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.console, " ULoutput: cannot open for appending: Permission denied\n");
  EXPECT_EQ(dir.read("ULoutput"), kZeroEventLine);
}

TEST(Reliability, ConcurrentRunsAppendWholeLines) {
  ScratchDir shared;
  shared.write("ULinput", kZeroEventInput);
  constexpr int kRuns = 24;
  // Many copies on one ULoutput, and as many again each in a directory of its own.
  std::string script;
  std::vector<std::unique_ptr<ScratchDir>> own;
  for (int i = 0; i < kRuns; ++i) {
    own.push_back(std::make_unique<ScratchDir>());
    own.back()->write("ULinput", kZeroEventInput);
    script += "(cd '" + shared.path().string() + "' && '" + kProgram + "') &\n";
    script += "(cd '" + own.back()->path().string() + "' && '" + kProgram + "') &\n";
  }
  script += "wait\n";
  shared.write("runs.sh", script);
  ASSERT_EQ(std::system(("bash '" + (shared.path() / "runs.sh").string() + "'").c_str()), 0);
  std::string expected;
  for (int i = 0; i < kRuns; ++i) expected += kZeroEventLine;
  EXPECT_EQ(shared.read("ULoutput"), expected);
  for (const auto& d : own) EXPECT_EQ(d->read("ULoutput"), kZeroEventLine);
}

}  // namespace
