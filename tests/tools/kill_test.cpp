// The programs killed (SIGKILL) at random moments, many times over, and
// what they leave checked after every kill:
//  - the batch program's append to ULoutput, on an ordinary disk and on a
//    nearly full one: every line in the file is a whole result line, and
//    what a killed run may leave at the end (no newline, NUL bytes) never
//    reads as one; the next run removes it;
//  - a generation (upperlim-tablegen, stage cmax, three tables) and a merge
//    of shards (stage cltable) into a table directory: the directory holds
//    the old set (tables and MANIFEST.txt) or the new one, byte for byte,
//    or a switch half done, which the manifest check of a loaded table says
//    and `--recover` completes to the new set.
// A quarter of the kills fall anywhere in a run, the rest at its end, where
// the line is appended or the tables are switched: in the last fifth of the
// measured run time, right after the generator says that its stage is
// finished, or the moment the step is seen under way (the result file grew,
// the switch directory appeared). The number of kills and the outcomes are
// printed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"
#include "tables/layout/files.hpp"
#include "tables/manifest.hpp"
#include "tables/table_set_update.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ul::testing::ScratchDir;

// One run of a program in `dir`, standard output read through a pipe.
class Child {
 public:
  Child(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(out[0]);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::dup2(out[1], 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 2);
      ::dup2(null, 0);
      for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      wait();
    }
    if (out_ >= 0) ::close(out_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads standard output until `text` appears in it or the program ends.
  void read_until(const std::string& text) {
    char buf[4096];
    while (seen_.find(text) == std::string::npos) {
      const ssize_t n = ::read(out_, buf, sizeof buf);
      if (n <= 0) return;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  void kill() const { ::kill(pid_, SIGKILL); }
  // The exit status, or -signal.
  int wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string seen_;
};

int run_to_end(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  Child r(dir, argv, env);
  r.read_until("\x01never");
  return r.wait();
}

double seconds_of(const fs::path& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  const auto start = Clock::now();
  EXPECT_EQ(run_to_end(dir, argv, env), 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where a kill falls: anywhere in a run of `seconds`, near its end, right
// after the run says its last step begins (`marker` on its standard output),
// or the moment `begun` sees that step under way (polled every few
// microseconds: the file grew, the switch directory appeared).
struct KillPlan {
  std::mt19937_64 random{20261221};
  int anywhere = 0, near_end = 0, after_marker = 0, at_step = 0;

  void kill(Child& run, double seconds, const std::string& marker, const std::function<bool()>& begun) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const int mode = static_cast<int>(4.0 * u(random));
    if (mode == 0) {
      ++anywhere;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds * u(random)));
    } else if (mode == 1 || (mode == 2 && marker.empty())) {
      ++near_end;
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds * (0.8 + 0.25 * u(random))));
    } else if (mode == 2) {
      ++after_marker;
      run.read_until(marker);
      std::this_thread::sleep_for(std::chrono::duration<double>(0.02 * u(random)));  // the switch takes ms
    } else {
      ++at_step;
      const auto until = Clock::now() + std::chrono::duration<double>(3.0 * seconds + 1.0);
      while (!begun() && Clock::now() < until) {
      }
    }
    run.kill();
    (void)run.wait();
  }
};

// ---- The append --------------------------------------------------------

// A 64 KiB tmpfs for the result file, for the life of the object.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : mnt_(at) {
    fs::create_directory(mnt_);
    mounted_ = ::mount("tmpfs", mnt_.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(mnt_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  fs::path mnt_;
  bool mounted_ = false;
};

// Free pages on the small disk: the filler is cut to leave `pages` of them.
void leave_free_pages(const fs::path& dir, int pages) {
  const fs::path filler = dir / "filler";
  fs::remove(filler);
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const std::vector<char> block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
  }
  std::fclose(f);
  const auto size = fs::file_size(filler) / 4096 * 4096;
  fs::resize_file(filler, size - static_cast<std::uintmax_t>(pages) * 4096);
}

struct AppendState {
  std::size_t lines = 0;
  bool residue = false;
};

// The file is whole result lines, then at most the leftover of a killed
// run: no newline, NUL bytes, before them the start of a result line.
AppendState check_result_file(const std::string& text, const std::string& line, const std::string& context) {
  AppendState s;
  std::size_t pos = 0;
  for (std::size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
    const std::string got = text.substr(pos, nl + 1 - pos);
    EXPECT_EQ(got, line) << context << ": line " << s.lines + 1 << " is not a whole result line";
    ++s.lines;
  }
  const std::string tail = text.substr(pos);
  if (!tail.empty()) {
    s.residue = true;
    const std::size_t nul = tail.find('\0');
    EXPECT_NE(nul, std::string::npos) << context << ": text without a newline at the end that is not a leftover";
    EXPECT_EQ(tail.substr(0, nul), line.substr(0, std::min(nul, line.size()))) << context;
    EXPECT_EQ(tail.find_first_not_of('\0', nul), std::string::npos) << context;
  }
  return s;
}

struct AppendCase {
  const char* name;
  bool full_disk;
  int kills;
};

class KillAppend : public ::testing::TestWithParam<AppendCase> {};

TEST_P(KillAppend, LeavesWholeLinesOnly) {
  const AppendCase& c = GetParam();
  const ScratchDir scratch;
  fs::path dir = scratch.path() / "run";
  std::unique_ptr<SmallDisk> disk;
  if (c.full_disk) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    disk = std::make_unique<SmallDisk>(dir);
    if (!disk->mounted()) GTEST_SKIP() << "cannot mount tmpfs";
  } else {
    fs::create_directory(dir);
  }
  std::string input = "1.0\n7.0\n1.0\n";
  for (int i = 1; i <= 20; ++i) input += std::to_string(i / 21.0) + "\n";
  ul::testing::write_file(dir / "ULinput", input);
  const std::vector<std::string> env{"UPPERLIM_TABLES=" + std::string(UL_DATA_DIR)};
  const std::vector<std::string> argv{UL_PROGRAM};
  // The line of one run, measured unkilled.
  const double seconds = seconds_of(dir, argv, env);
  const std::string line = ul::testing::read_file(dir / "ULoutput");
  ASSERT_EQ(line.size(), 90u) << line;
  // On the small disk the file ends near the end of a page, so that the
  // next line needs a new one, and the free pages change between runs.
  std::string start = line;
  while (c.full_disk && start.size() % 4096 < 4096 - 45) start += line;
  ul::testing::write_file(dir / "ULoutput", start);

  KillPlan plan;
  std::size_t before = start.size() / line.size();
  int appended = 0, absent = 0, leftovers = 0, refused = 0;
  bool pending = false;  // a leftover for the next run to remove
  for (int i = 0; i < c.kills; ++i) {
    if (c.full_disk) {
      leave_free_pages(dir, i % 3 == 0 ? 0 : 1);
      if (!pending) {
        // Back to the end of a page: every append needs a new one.
        ul::testing::write_file(dir / "ULoutput", start);
        before = start.size() / line.size();
      }
    }
    {
      const auto size = fs::file_size(dir / "ULoutput");
      Child run(dir, argv, env);
      plan.kill(run, seconds, "", [&] {
        std::error_code ec;
        return fs::file_size(dir / "ULoutput", ec) != size;
      });
    }
    const std::string context = std::string(c.name) + ", kill " + std::to_string(i);
    const AppendState s = check_result_file(ul::testing::read_file(dir / "ULoutput"), line, context);
    if (::testing::Test::HasFailure()) return;
    ASSERT_GE(s.lines, before) << context;
    ASSERT_LE(s.lines, before + 1) << context;
    if (s.lines > before) ++appended;
    else ++absent;
    if (s.residue) ++leftovers;
    before = s.lines;
    pending = s.residue;
    // Now and then a run to its end: the leftover goes, the line is whole
    // (or, on a full disk, refused with nothing left behind).
    if (i % 10 == 9) {
      const int status = run_to_end(dir, argv, env);
      const AppendState after = check_result_file(ul::testing::read_file(dir / "ULoutput"), line, context + " + a run");
      EXPECT_FALSE(after.residue) << context;
      if (status == 0) {
        EXPECT_EQ(after.lines, before + 1) << context;
      } else {
        EXPECT_EQ(status, 2) << context;
        EXPECT_EQ(after.lines, before) << context;
        ++refused;
      }
      before = after.lines;
      pending = false;
    }
  }
  if (c.full_disk) leave_free_pages(dir, 4);
  ASSERT_EQ(run_to_end(dir, argv, env), 0);
  std::string expected;
  for (std::size_t k = 0; k <= before; ++k) expected += line;
  EXPECT_EQ(ul::testing::read_file(dir / "ULoutput"), expected);
  std::printf(
      "[ kills    ] %s: %d kills (%d anywhere, %d near the end, %d as the file grew) in runs of %.3f s: "
      "line appended %d, absent %d, a leftover at the end %d times; %d full-disk refusals of the runs to their "
      "end\n",
      c.name, c.kills, plan.anywhere, plan.near_end, plan.at_step, seconds, appended, absent, leftovers, refused);
}

INSTANTIATE_TEST_SUITE_P(Disks, KillAppend,
                         ::testing::Values(AppendCase{"ordinary_disk", false, 300}, AppendCase{"full_disk", true, 150}),
                         [](const ::testing::TestParamInfo<AppendCase>& i) { return std::string(i.param.name); });

// ---- Generation and merge ------------------------------------------------

using TableSet = std::map<std::string, std::string>;

std::vector<std::string> set_files() {
  std::vector<std::string> names(ul::tables::layout::kTableFiles.begin(), ul::tables::layout::kTableFiles.end());
  names.emplace_back(ul::tables::kManifestName);
  return names;
}

TableSet read_set(const fs::path& dir) {
  TableSet s;
  for (const auto& f : set_files()) s[f] = ul::testing::read_file(dir / f);
  return s;
}

// The files of `have` that differ from `want`.
std::string differences(const TableSet& have, const TableSet& want) {
  std::string d;
  for (const auto& [f, bytes] : want) {
    if (have.at(f) != bytes) d += " " + f;
  }
  return d;
}

// Nothing but the set, its shards and (after a kill) the writer's own
// directories; no temporary file in the directory itself.
void expect_only_the_set(const fs::path& dir, const std::string& context) {
  const auto names = set_files();
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    const bool known = std::find(names.begin(), names.end(), n) != names.end() || n == "shards" ||
                       n == ul::tables::kStagingDirName || n == ul::tables::kSwitchDirName;
    EXPECT_TRUE(known) << context << ": " << n;
  }
}

struct SetCase {
  const char* name;
  // The run that makes set `seed` in `dir`; `shards` is a directory of the
  // scratch space for its inputs.
  std::vector<std::string> (*command)(const fs::path& dir, int seed, const fs::path& shards);
  // Prepares the inputs of the runs of both seeds (shards to merge).
  void (*prepare)(const fs::path& base, const fs::path& shards);
  int kills;
};

std::vector<std::string> generation(const fs::path& dir, int seed, const fs::path&) {
  return {UL_TABLEGEN_PROGRAM,  "--out",     dir.string(), "--stage",      "cmax", "--experiments", "5", "--seed",
          std::to_string(seed), "--threads", "2",          "--no-progress"};
}

std::vector<std::string> merge(const fs::path& dir, int seed, const fs::path& shards) {
  return {UL_TABLEGEN_PROGRAM,
          "--out",
          dir.string(),
          "--stage",
          "cltable",
          "--quick",
          "--seed",
          std::to_string(seed),
          "--merge",
          "--shard-dir",
          (shards / std::to_string(seed)).string(),
          "--no-progress"};
}

void no_inputs(const fs::path&, const fs::path&) {}

void cltable_shards(const fs::path& base, const fs::path& shards) {
  for (int seed : {1, 2}) {
    for (const char* k : {"1/2", "2/2"}) {
      ASSERT_EQ(run_to_end(base, {UL_TABLEGEN_PROGRAM, "--out", base.string(), "--stage", "cltable", "--quick",
                                  "--seed", std::to_string(seed), "--shard", k, "--shard-dir",
                                  (shards / std::to_string(seed)).string(), "--no-progress", "--threads", "2"}),
                0);
    }
  }
}

class KillTableSet : public ::testing::TestWithParam<SetCase> {};

TEST_P(KillTableSet, LeavesTheOldOrTheNewSet) {
  const SetCase& c = GetParam();
  const ScratchDir scratch;
  const fs::path base = scratch.path() / "base";
  const fs::path shards = scratch.path() / "shards";
  ul::testing::write_synthetic_tables(base);
  c.prepare(base, shards);
  // The two sets, each made by one run to its end.
  std::map<int, TableSet> sets;
  double seconds = 0.0;
  for (int seed : {1, 2}) {
    const fs::path d = scratch.path() / ("set" + std::to_string(seed));
    fs::copy(base, d);
    seconds = std::max(seconds, seconds_of(scratch.path(), c.command(d, seed, shards)));
    sets[seed] = read_set(d);
  }
  ASSERT_NE(differences(sets[1], sets[2]), "");
  const fs::path dir = scratch.path() / "tables";
  fs::copy(scratch.path() / "set1", dir);
  int state = 1;
  KillPlan plan;
  int old_set = 0, new_set = 0, half = 0, staged = 0;
  for (int i = 0; i < c.kills; ++i) {
    const int target = 3 - state;
    {
      Child run(scratch.path(), c.command(dir, target, shards));
      plan.kill(run, seconds, " finished in", [&] { return fs::exists(dir / ul::tables::kSwitchDirName); });
    }
    const std::string context = std::string(c.name) + ", kill " + std::to_string(i);
    expect_only_the_set(dir, context);
    if (fs::exists(dir / ul::tables::kSwitchDirName)) {
      // Half switched: a program loading these tables is told so.
      ++half;
      const auto warning = ul::tables::provenance_check(dir / "CLtable.txt");
      ASSERT_TRUE(warning.has_value()) << context;
      EXPECT_EQ(warning->kind, ul::Warning::Kind::HalfSwitchedTables) << context << ": " << warning->message;
      EXPECT_NE(warning->message.find("are half switched to a new set"), std::string::npos) << context;
      ASSERT_EQ(run_to_end(scratch.path(), {UL_TABLEGEN_PROGRAM, "--out", dir.string(), "--recover"}), 0) << context;
      ASSERT_EQ(differences(read_set(dir), sets[target]), "") << context << ": not the new set after --recover";
      EXPECT_FALSE(fs::exists(dir / ul::tables::kSwitchDirName)) << context;
      state = target;
      continue;
    }
    if (fs::exists(dir / ul::tables::kStagingDirName)) ++staged;
    const TableSet now = read_set(dir);
    if (differences(now, sets[state]).empty()) {
      ++old_set;
    } else if (differences(now, sets[target]).empty()) {
      ++new_set;
      state = target;
    } else {
      FAIL() << context << ": neither set: differs from the old one in" << differences(now, sets[state])
             << " and from the new one in" << differences(now, sets[target]);
    }
    // The manifest check has nothing to say about a whole set.
    const auto whole = ul::tables::provenance_check(dir / "CLtable.txt");
    EXPECT_FALSE(whole && whole->kind == ul::Warning::Kind::HalfSwitchedTables) << context << ": " << whole->message;
  }
  // A run to its end after all that: the other set, and nothing else left.
  ASSERT_EQ(run_to_end(scratch.path(), c.command(dir, 3 - state, shards)), 0);
  EXPECT_EQ(differences(read_set(dir), sets[3 - state]), "");
  EXPECT_FALSE(fs::exists(dir / ul::tables::kStagingDirName));
  EXPECT_FALSE(fs::exists(dir / ul::tables::kSwitchDirName));
  std::printf(
      "[ kills    ] %s: %d kills (%d anywhere, %d near the end, %d right after the stage finished, %d as the "
      "switch began) in runs of %.2f s: old set %d (%d with the staging left), new set %d, half switched and "
      "completed %d\n",
      c.name, c.kills, plan.anywhere, plan.near_end, plan.after_marker, plan.at_step, seconds, old_set, staged, new_set,
      half);
}

INSTANTIATE_TEST_SUITE_P(Runs, KillTableSet,
                         ::testing::Values(SetCase{"generation", &generation, &no_inputs, 30},
                                           SetCase{"merge", &merge, &cltable_shards, 40}),
                         [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

}  // namespace
