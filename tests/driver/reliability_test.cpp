// What batch users meet: a full disk, a result file they may not write, and
// many copies of the program at once. Each failure must be loud and must
// leave ULoutput exactly as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"

namespace {

using ul::testing::ScratchDir;

const std::string kProgram = UL_PROGRAM;
const std::string kZeroEventInput = "1.0\n7.0\n1.0\n";
const std::string kZeroEventLine =
    " 0.230259E+01 0.700000E+01    0               0               0 0.000000E+00 0.000000E+00\n";

// A 64 KiB tmpfs mounted in a scratch directory for the life of the object.
class SmallDisk {
 public:
  SmallDisk() : mnt_(dir_.path() / "disk") {
    std::filesystem::create_directory(mnt_);
    mounted_ = ::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  [[nodiscard]] bool mounted() const { return mounted_; }
  [[nodiscard]] const std::string& why() const { return why_; }
  [[nodiscard]] const std::filesystem::path& path() const { return mnt_; }
  [[nodiscard]] const ScratchDir& scratch() const { return dir_; }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(mnt_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Fills the disk with a file of whole pages, leaving `free_pages` pages free.
  void fill_leaving(int free_pages) const {
    std::FILE* filler = std::fopen((mnt_ / "filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::vector<char> block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    std::fclose(filler);
    std::filesystem::resize_file(mnt_ / "filler", std::filesystem::file_size(mnt_ / "filler") / 4096 * 4096 -
                                                      static_cast<std::uintmax_t>(free_pages) * 4096);
  }

 private:
  ScratchDir dir_;
  std::filesystem::path mnt_;
  bool mounted_ = false;
  std::string why_;
};

TEST(Reliability, FullDiskIsAFailureAndTheFileIsUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount tmpfs: " << disk.why();
  const ScratchDir& dir = disk.scratch();
  const std::filesystem::path& mnt = disk.path();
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
  const std::string cmd =
      "cd '" + mnt.string() + "' && '" + kProgram + "' > '" + (dir.path() / "console").string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  std::string console = dir.read("console");
  const std::string after = disk.read("ULoutput");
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

// Many runs appending to one ULoutput on a disk that is full, while another
// process takes and gives back the last free page again and again: lines
// fail to fit, some only in part, and are taken back while other runs are
// appending. Afterwards the file holds exactly one whole line for each run
// that reported success, and nothing else; every other run reported the full
// disk.
TEST(Reliability, ConcurrentRunsOnAFullDiskLeaveOnlyWholeLines) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  SmallDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount tmpfs: " << disk.why();
  const ScratchDir& logs = disk.scratch();
  const std::string mnt = disk.path().string();
  { std::ofstream(disk.path() / "ULinput") << kZeroEventInput; }
  { std::ofstream(disk.path() / "ULoutput"); }
  // ULoutput gets one page for certain and shares the second with the churner;
  // 120 lines need three.
  disk.fill_leaving(2);
  constexpr int kRuns = 120;
  std::string script = "(while [ ! -e '" + logs.path().string() + "/stop' ]; do rm -f '" + mnt + "/churn'; " +
                       "head -c 4096 /dev/zero > '" + mnt + "/churn' 2> /dev/null; done) &\n" + "pids=()\n";
  for (int i = 0; i < kRuns; ++i) {
    const std::string log = logs.path().string() + "/run" + std::to_string(i);
    script += "(cd '" + mnt + "' && '" + kProgram + "' > '" + log + ".console' 2>&1; echo $? > '" + log +
              ".status') &\npids+=($!)\n";
  }
  script += "wait \"${pids[@]}\"\ntouch '" + logs.path().string() + "/stop'\nwait\n";
  logs.write("runs.sh", script);
  ASSERT_EQ(std::system(("bash '" + (logs.path() / "runs.sh").string() + "'").c_str()), 0);

  int succeeded = 0;
  for (int i = 0; i < kRuns; ++i) {
    const std::string status = logs.read("run" + std::to_string(i) + ".status");
    const std::string console = logs.read("run" + std::to_string(i) + ".console");
    if (status == "0\n") {
      ++succeeded;
      EXPECT_EQ(console, "") << "run " << i;
    } else {
      EXPECT_EQ(status, "2\n") << "run " << i;
      EXPECT_EQ(console, " ULoutput: cannot append the result line: No space left on device\n") << "run " << i;
    }
  }
  std::string expected;
  for (int i = 0; i < succeeded; ++i) expected += kZeroEventLine;
  EXPECT_EQ(disk.read("ULoutput"), expected);
  EXPECT_GT(succeeded, 0);
  EXPECT_LT(succeeded, kRuns);  // the disk was full for some
}

// Whatever ULoutput ends in, the new line starts on a line of its own: text
// of another writer without its newline gets one, and what a killed run left
// (its reserved space, NUL bytes, with or without the start of its line) is
// removed, so that no line reads as whole that is not.
struct EndCase {
  const char* name;
  std::string before;
  std::string after;  // without the new line
};

class ResultFileEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(ResultFileEnd, NewLineStartsOnALineOfItsOwn) {
  ScratchDir dir;
  dir.write("ULinput", kZeroEventInput);
  dir.write("ULoutput", GetParam().before);
  const auto r = dir.run(kProgram);
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(dir.read("ULoutput"), GetParam().after + kZeroEventLine);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ResultFileEnd,
    ::testing::Values(EndCase{"empty", "", ""}, EndCase{"whole_line", kZeroEventLine, kZeroEventLine},
                      EndCase{"text_without_newline", "a note without its newline", "a note without its newline\n"},
                      EndCase{"reserved_only", std::string(90, '\0'), ""},
                      EndCase{"reserved_after_a_line", kZeroEventLine + std::string(90, '\0'), kZeroEventLine},
                      EndCase{"torn_line", kZeroEventLine + kZeroEventLine.substr(0, 46) + std::string(44, '\0'),
                              kZeroEventLine},
                      EndCase{"torn_line_after_text", "note\n" + kZeroEventLine.substr(0, 89) + '\0', "note\n"}),
    [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

// ULoutput may be a pipe or a terminal (a link to /dev/stdout): the line is
// written there.
TEST(Reliability, ResultFileOnAPipe) {
  ScratchDir dir;
  dir.write("ULinput", kZeroEventInput);
  std::filesystem::create_symlink("/dev/stdout", dir / "ULoutput");
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + kProgram + "' | cat > piped";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(dir.read("piped"), kZeroEventLine);
}

// Every run takes an exclusive lock on ULoutput for its append: while another
// process holds it, a run computes its limit but appends nothing; once the
// lock is released, its line follows.
TEST(Reliability, AppendWaitsForTheLockOnTheResultFile) {
  ScratchDir dir;
  dir.write("ULinput", kZeroEventInput);
  dir.write("ULoutput", kZeroEventLine);
  const int fd = ::open((dir.path() / "ULoutput").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  const std::string cmd = "cd '" + dir.path().string() + "' && exec '" + kProgram + "' > .console 2>&1";
  const char* argv[] = {"sh", "-c", cmd.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
  // Long enough for a run to finish many times over; it must still be waiting.
  int status = 0;
  bool exited = false;
  for (int i = 0; i < 40 && !exited; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    exited = ::waitpid(pid, &status, WNOHANG) == pid;
  }
  EXPECT_FALSE(exited) << "the run finished while another process held the lock";
  EXPECT_EQ(dir.read("ULoutput"), kZeroEventLine);

  ::close(fd);  // releases the lock
  if (!exited) {
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dir.read(".console");
  EXPECT_EQ(dir.read("ULoutput"), std::string(kZeroEventLine) + kZeroEventLine);
}

}  // namespace
