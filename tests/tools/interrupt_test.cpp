// Ctrl-C (SIGINT) sent to the generator and the validator once a long run is
// under way: each stops with exit 130 and a message on standard error that
// says what was and was not written, and leaves its outputs whole — the
// table directory byte for byte as before (no staging directory left), no
// shard file, only whole lines in the dense-coverage file — and a merge
// interrupted at any moment leaves the old set or the new one. The time to
// stop is bounded generously (a guard against a run that goes on, not a
// measure of speed). And the generator's progress on a terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ul::testing::ScratchDir;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every regular file under `dir` (hidden ones included) and its bytes.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    out[fs::relative(e.path(), dir).string()] = e.is_regular_file() ? read(e.path()) : std::string("<dir>");
  }
  return out;
}

struct Stopped {
  int status = -1;         // exit status, or -1 when not a normal exit
  double seconds = 0.0;    // from SIGINT to the end of the process
  bool signalled = false;  // SIGINT was sent (the run had not ended before)
  std::string err;
};

// Runs argv in `dir` (standard output to out.txt, error to err.txt), waits
// until started(dir) says the run is under way, sends SIGINT and waits.
Stopped interrupt(const fs::path& dir, const std::vector<std::string>& argv,
                  const std::function<bool(const fs::path&)>& started) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::dup2(null, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  Stopped r;
  int status = 0;
  const auto limit = Clock::now() + std::chrono::seconds(60);
  while (!started(dir) && Clock::now() < limit) {
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      r.err = read(dir / "err.txt");
      return r;  // ended before it was seen under way
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto t0 = Clock::now();
  ::kill(pid, SIGINT);
  r.signalled = true;
  // A hang guard: a run still going after 20 s is killed, and the test fails.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (Clock::now() - t0 > std::chrono::seconds(20)) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = read(dir / "err.txt");
  return r;
}

bool output_has(const fs::path& dir, const std::string& text) {
  return read(dir / "out.txt").find(text) != std::string::npos;
}

std::string last_line(const std::string& s) {
  const auto end = s.size() > 0 && s.back() == '\n' ? s.size() - 1 : s.size();
  const auto start = s.rfind('\n', end == 0 ? 0 : end - 1);
  return s.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

int run(const fs::path& dir, const std::string& command) {
  return std::system(("cd '" + dir.string() + "' && " + command + " > /dev/null 2>&1").c_str());
}

const std::string kTablegen = UL_TABLEGEN_PROGRAM;
const std::string kValidate = UL_VALIDATE_PROGRAM;
const std::string kData = UL_DATA_DIR;

// A generation over a complete set (made first by a quick run): the set stays
// as it was, byte for byte, and no staging directory is left.
TEST(Interrupt, GenerationLeavesTheOldSet) {
  ScratchDir dir;
  ASSERT_EQ(run(dir.path(), "'" + kTablegen + "' --out t --stage cltable --quick --no-progress"), 0);
  const auto before = snapshot(dir.path() / "t");
  ASSERT_TRUE(before.count("CLtable.txt") == 1 && before.count("MANIFEST.txt") == 1);
  const Stopped r = interrupt(
      dir.path(),
      {kTablegen, "--out", "t", "--stage", "cltable", "--experiments", "50000000", "--threads", "2", "--no-progress"},
      [](const fs::path& d) { return output_has(d, "stage cltable"); });
  ASSERT_TRUE(r.signalled) << r.err;
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_LT(r.seconds, 5.0);
  EXPECT_EQ(last_line(r.err),
            "upperlim-tablegen: interrupted (Ctrl-C): the run stopped before switching in its tables; nothing was "
            "written: the tables in t and their manifest are as they were");
  EXPECT_EQ(snapshot(dir.path() / "t"), before);
}

// A shard run writes no partial result.
TEST(Interrupt, ShardWritesNoPartialResult) {
  ScratchDir dir;
  const Stopped r = interrupt(dir.path(),
                              {kTablegen, "--out", "t", "--stage", "cltable", "--experiments", "50000000", "--shard",
                               "1/2", "--shard-dir", "shards", "--threads", "2", "--no-progress"},
                              [](const fs::path& d) { return output_has(d, "stage cltable"); });
  ASSERT_TRUE(r.signalled) << r.err;
  EXPECT_EQ(r.status, 130) << r.err;
  EXPECT_LT(r.seconds, 5.0);
  EXPECT_EQ(last_line(r.err),
            "upperlim-tablegen: interrupted (Ctrl-C): the shard stopped before writing its partial result; no "
            "shard file was written to shards");
  EXPECT_TRUE(snapshot(dir.path() / "shards").empty());
  EXPECT_TRUE(snapshot(dir.path() / "t").empty());
}

// A merge interrupted at moments spread over (and past) its run time: either it
// stopped (130, the old set) or it had passed its last point of return and
// finished (0, the new set); never anything between.
TEST(Interrupt, MergeIsDoneOrNot) {
  ScratchDir dir;
  const std::string shard = "'" + kTablegen + "' --out t --stage cltable --quick --no-progress --shard-dir s --shard ";
  ASSERT_EQ(run(dir.path(), shard + "1/2"), 0);
  ASSERT_EQ(run(dir.path(), shard + "2/2"), 0);
  ASSERT_EQ(run(dir.path(), "'" + kTablegen + "' --out old --stage cltable --quick --no-progress --seed 7"), 0);
  const auto m0 = Clock::now();
  ASSERT_EQ(
      run(dir.path(), "'" + kTablegen + "' --out new --stage cltable --quick --no-progress --merge --shard-dir s"), 0);
  const double merge_ms = std::chrono::duration<double, std::milli>(Clock::now() - m0).count();
  const auto old_set = snapshot(dir.path() / "old");
  const auto new_set = snapshot(dir.path() / "new");
  ASSERT_NE(old_set, new_set);
  int stopped = 0, finished = 0;
  for (double part : {0.1, 0.4, 0.7, 0.9, 1.3}) {
    const int delay_ms = std::max(30, static_cast<int>(part * merge_ms));
    fs::remove_all(dir.path() / "t");
    fs::copy(dir.path() / "old", dir.path() / "t");
    const auto t0 = Clock::now();
    const Stopped r = interrupt(
        dir.path(),
        {kTablegen, "--out", "t", "--stage", "cltable", "--quick", "--no-progress", "--merge", "--shard-dir", "s"},
        [&](const fs::path&) { return Clock::now() - t0 > std::chrono::milliseconds(delay_ms); });
    const auto now = snapshot(dir.path() / "t");
    std::printf("SIGINT after %d ms: exit %d\n", delay_ms, r.status);
    if (r.status == 130) {
      ++stopped;
      EXPECT_NE(r.err.find("interrupted (Ctrl-C)"), std::string::npos) << r.err;
      EXPECT_EQ(now, old_set) << "after " << delay_ms << " ms";
    } else {
      ++finished;
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(now, new_set) << "after " << delay_ms << " ms";
    }
    EXPECT_LT(r.seconds, 5.0);
  }
  std::printf("merge interrupted: %d stopped, %d finished\n", stopped, finished);
}

// The validator's dense coverage, interrupted after its first point: the
// file of results holds its header and whole lines only, one per finished
// point; a coverage shard writes no counts.
TEST(Interrupt, ValidatorLeavesWholeLinesAndNoShard) {
  ScratchDir dir;
  const Stopped dense = interrupt(dir.path(),
                                  {kValidate, "--tables", kData, "--no-checks", "--dense-coverage", "--dense-mu",
                                   "3,5,8,13,20,30,50,80,130,200,300,500,800", "--dense-combos", "0.9:0",
                                   "--dense-experiments", "50000", "--threads", "2", "--dense-out", "dense.txt"},
                                  [](const fs::path& d) {
                                    const std::string s = read(d / "dense.txt");
                                    return std::count(s.begin(), s.end(), '\n') >= 2;
                                  });
  ASSERT_TRUE(dense.signalled) << dense.err;
  EXPECT_EQ(dense.status, 130) << dense.err;
  EXPECT_LT(dense.seconds, 5.0);
  EXPECT_EQ(last_line(dense.err),
            "upperlim-validate: interrupted (Ctrl-C): the run stopped; the results printed above are those of the "
            "checks that finished; the others did not run; dense.txt holds whole lines of the points that finished "
            "only");
  const std::string lines = read(dir.path() / "dense.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), '\n');
  const auto n = std::count(lines.begin(), lines.end(), '\n');
  EXPECT_GE(n, 2);
  EXPECT_LT(n, 14);  // not every point ran

  const auto t0 = Clock::now();
  const Stopped shard = interrupt(dir.path(),
                                  {kValidate, "--tables", kData, "--coverage", "--coverage-experiments", "100000000",
                                   "--shard", "1/2", "--shard-dir", "shards", "--threads", "2"},
                                  [&](const fs::path&) { return Clock::now() - t0 > std::chrono::seconds(1); });
  ASSERT_TRUE(shard.signalled) << shard.err;
  EXPECT_EQ(shard.status, 130) << shard.err;
  EXPECT_LT(shard.seconds, 5.0);
  EXPECT_NE(shard.err.find("no shard file was written to shards"), std::string::npos) << shard.err;
  EXPECT_TRUE(snapshot(dir.path() / "shards").empty());
}

}  // namespace

namespace {

// On a terminal the generator shows a stage's progress on the programs'
// shared line, and its last state as a line of its own.
TEST(TablegenProgress, ShownOnATerminal) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script (bsdutils) is not installed";
  ScratchDir dir;
  ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && script -qfc \"'" + kTablegen +
                         "' --out t --stage cltable --experiments 400000 --threads 2\" /dev/null > tty.txt 2>&1")
                            .c_str()),
            0);
  const std::string tty = read(dir.path() / "tty.txt");
  EXPECT_NE(tty.find("\rupperlim-tablegen: "), std::string::npos) << tty;
  EXPECT_NE(tty.find(" of 400000 steps of the cltable Monte Carlo ("), std::string::npos) << tty;
  EXPECT_NE(tty.find("[cltable Monte Carlo] 400000/400000 done in"), std::string::npos) << tty;
}

}  // namespace
