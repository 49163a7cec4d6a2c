// The job scripts of a Slurm run: shell quoting (checked by the shell
// itself), resources, the array and merge scripts, which tasks are missing,
// and the submission with its dependencies through a stand-in sbatch that
// records its arguments (the real cluster is exercised by
// tests/slurm/run_slurm_test.sh).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "io/errors.hpp"
#include "jobs/shard.hpp"
#include "jobs/slurm.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace slurm = ul::jobs::slurm;
using ul::testing::ScratchDir;

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What bash makes of a quoted word: the reference for shell_quote.
std::string through_bash(const std::string& word) {
  const std::string command = "bash -c " + slurm::shell_quote("printf %s " + word);
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  while (p != nullptr) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, p);
    if (n == 0) break;
    out.append(buf, n);
  }
  if (p != nullptr) ::pclose(p);
  return out;
}

class ShellQuote : public ::testing::TestWithParam<std::string> {};

TEST_P(ShellQuote, BashReadsBackTheWord) {
  EXPECT_EQ(through_bash(slurm::shell_quote(GetParam())), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Words, ShellQuote,
                         ::testing::Values("plain", "/dir/with-dash_and.dots", "two words", "it's", "$HOME",
                                           "a\"b", "back\\slash", "*?[x]", "semi;colon", "--opt=a b"));

TEST(ShellQuote, PlainWordsStayUnquotedAndTheEmptyWordIsKept) {
  EXPECT_EQ(slurm::shell_quote("--stage=cmax"), "--stage=cmax");
  EXPECT_EQ(slurm::shell_quote(""), "''");
}

struct TimeCase {
  double core_seconds;
  int cpus;
  const char* expected;  // 2 x core_seconds / cpus + 600 s, rounded up to whole minutes
};

class JobTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(JobTime, TwiceTheEstimatePlusTenMinutes) {
  EXPECT_EQ(slurm::time_for(GetParam().core_seconds, GetParam().cpus), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Estimates, JobTime,
                         ::testing::Values(TimeCase{0.0, 1, "00:10:00"}, TimeCase{3600.0, 4, "00:40:00"},
                                           TimeCase{30.0, 1, "00:11:00"}, TimeCase{43200.0, 1, "1-00:10:00"},
                                           TimeCase{1.0e6, 1, "23-03:44:00"}));

TEST(JobMemory, HalfAgainTheEstimateInUnitsOf64MbAndAtLeastOneGb) {
  EXPECT_EQ(slurm::memory_mb_for(0.0), 1024);
  EXPECT_EQ(slurm::memory_mb_for(1000.0), 1536);  // 1500 -> 24 x 64
  EXPECT_EQ(slurm::memory_mb_for(740.0), 1152);   // 1110 -> 18 x 64
}

slurm::Step two_part_step() {
  slurm::Step s;
  s.name = "cmax";
  s.tasks = 7;
  s.shard_stages = {"part-a", "part-b"};
  s.task_command = {"/opt/bin/gen", "--out", "/data/my tables", "--stage", "cmax"};
  s.merge_command = {"/opt/bin/gen", "--out", "/data/my tables", "--stage", "cmax", "--merge"};
  s.task_core_seconds = 3600.0;
  s.task_memory_mb = 700.0;
  return s;
}

TEST(JobScripts, ArrayScriptRunsOneShardPerTaskWithTheSiteOptions) {
  slurm::Plan plan{"/scratch/run", {two_part_step()}};
  slurm::SiteOptions site;
  site.cpus_per_task = 8;
  site.partition = "long";
  site.account = "phys";
  site.extra = {"--constraint=avx2"};
  const std::string a = slurm::array_script(plan, plan.steps[0], site);
  for (const char* line : {"#SBATCH --array=1-7\n", "#SBATCH --cpus-per-task=8\n", "#SBATCH --partition=long\n",
                           "#SBATCH --account=phys\n", "#SBATCH --constraint=avx2\n", "#SBATCH --time=00:25:00\n",
                           "#SBATCH --mem=1088M\n", "#SBATCH --output=/scratch/run/logs/cmax-%A_%a.out\n",
                           "--shard \"${SLURM_ARRAY_TASK_ID}/7\" --shard-dir /scratch/run/shards",
                           "'/data/my tables'"}) {
    EXPECT_NE(a.find(line), std::string::npos) << line << "\n" << a;
  }
  site.time_limit = "2-00:00:00";
  const std::string m = slurm::merge_script(plan, plan.steps[0], site);
  EXPECT_NE(m.find("#SBATCH --time=2-00:00:00\n"), std::string::npos) << m;
  EXPECT_EQ(m.find("--array"), std::string::npos) << m;
  EXPECT_NE(m.find("> /scratch/run/cmax.done"), std::string::npos) << m;
}

// A step whose result is what its merge prints (the option program's toys):
// its jobs run where the run was submitted, and the merge's output reaches
// the result file only whole, under a temporary name first.
TEST(JobScripts, WorkingDirectoryAndResultFile) {
  slurm::Step s = two_part_step();
  s.workdir = "/home/me/my study";
  s.result_file = "/scratch/run/toys.json";
  slurm::Plan plan{"/scratch/run", {s}};
  const std::string a = slurm::array_script(plan, plan.steps[0], {});
  EXPECT_NE(a.find("set -euo pipefail\ncd '/home/me/my study'\nexec /opt/bin/gen"), std::string::npos) << a;
  const std::string m = slurm::merge_script(plan, plan.steps[0], {});
  EXPECT_NE(m.find("cd '/home/me/my study'\n/opt/bin/gen"), std::string::npos) << m;
  EXPECT_NE(m.find(" > /scratch/run/toys.json.tmp.\"${SLURM_JOB_ID:-$$}\"\n"
                   "mv -f /scratch/run/toys.json.tmp.\"${SLURM_JOB_ID:-$$}\" /scratch/run/toys.json\n"
                   "echo \"merged by job"),
            std::string::npos)
      << m;
}

TEST(JobScripts, MissingTasksAreThoseWithoutEveryPartialResult) {
  const ScratchDir dir;
  slurm::Plan plan{dir.path(), {two_part_step()}};
  fs::create_directories(dir.path() / "shards");
  // Task 1 and 4 complete, task 5 has one of its two files.
  for (int k : {0, 3}) {
    for (const char* st : {"part-a", "part-b"}) std::ofstream(ul::jobs::shard_file(dir.path() / "shards", st, k, 7)) << "x";
  }
  std::ofstream(ul::jobs::shard_file(dir.path() / "shards", "part-b", 4, 7)) << "x";
  // A partial result of another split does not count.
  std::ofstream(ul::jobs::shard_file(dir.path() / "shards", "part-a", 1, 6)) << "x";
  const slurm::StepState st = slurm::step_state(plan, plan.steps[0]);
  EXPECT_FALSE(st.done);
  EXPECT_EQ(st.missing_tasks, (std::vector<int>{2, 3, 5, 6, 7}));
  std::ofstream(dir.path() / "cmax.done") << "merged";
  EXPECT_TRUE(slurm::step_state(plan, plan.steps[0]).done);
}

TEST(JobScripts, SubmitScriptSubmitsWhatIsLeftWithItsDependencies) {
  slurm::Step first = two_part_step();
  first.name = "first";
  slurm::Step second = two_part_step();
  second.name = "second-step";
  slurm::Step third;
  third.name = "third";
  third.merge_command = {"/opt/bin/gen"};
  const slurm::Plan plan{"/scratch/run", {first, second, third}};
  const std::string s = slurm::submit_script(plan, {{true, {}}, {false, {2, 5, 6, 7}}, {false, {}}}, {});
  EXPECT_NE(s.find("# first: done"), std::string::npos) << s;
  EXPECT_EQ(s.find("first.array.sbatch"), std::string::npos) << s;
  EXPECT_NE(s.find("second_step_array=$(submit --array=2,5-7 second-step.array.sbatch)"), std::string::npos) << s;
  EXPECT_NE(s.find("second_step_merge=$(submit --dependency=afterok:$second_step_array --kill-on-invalid-dep=yes "
                   "second-step.merge.sbatch)"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("third_merge=$(submit --dependency=afterok:$second_step_merge --kill-on-invalid-dep=yes "
                   "third.merge.sbatch)"),
            std::string::npos)
      << s;
}

// A stand-in for sbatch: records each call's arguments and prints job ids
// 101, 102, ... in the --parsable form "id;cluster".
fs::path fake_sbatch(const fs::path& dir) {
  const fs::path p = dir / "fake-sbatch";
  std::ofstream(p) << "#!/bin/bash\n"
                      "n=$(( $(cat " << (dir / "count").string() << " 2>/dev/null || echo 100) + 1 ))\n"
                      "echo $n > " << (dir / "count").string() << "\n"
                      "echo \"$n $*\" >> " << (dir / "calls").string() << "\n"
                      "echo \"$n;test\"\n";
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(JobScripts, SubmissionAndResubmissionThroughSbatch) {
  const ScratchDir dir;
  slurm::SiteOptions site;
  site.sbatch = fake_sbatch(dir.path()).string();
  slurm::Plan plan{dir.path() / "run", {two_part_step()}};
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::submit), 0);
  EXPECT_EQ(read(dir.path() / "calls"),
            "101 --parsable --array=1-7 cmax.array.sbatch\n"
            "102 --parsable --dependency=afterok:101 --kill-on-invalid-dep=yes cmax.merge.sbatch\n");
  EXPECT_EQ(read(plan.dir / "jobs.txt"), "cmax: array job 101, merge job 102\n");
  // Submitting the same run again is refused; so is another run in the directory.
  EXPECT_THROW((void)slurm::run_plan(plan, site, slurm::Action::submit), ul::FatalError);
  slurm::Plan other = plan;
  other.steps[0].tasks = 5;
  EXPECT_THROW((void)slurm::run_plan(other, site, slurm::Action::resubmit), ul::FatalError);
  // Tasks 1, 2, 4..7 wrote their partial results: the resubmission runs task 3 alone.
  for (int k : {0, 1, 3, 4, 5, 6}) {
    for (const char* st : {"part-a", "part-b"}) std::ofstream(ul::jobs::shard_file(plan.dir / "shards", st, k, 7)) << "x";
  }
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::resubmit), 0);
  EXPECT_NE(read(dir.path() / "calls").find("103 --parsable --array=3 cmax.array.sbatch\n"
                                            "104 --parsable --dependency=afterok:103 --kill-on-invalid-dep=yes "
                                            "cmax.merge.sbatch\n"),
            std::string::npos)
      << read(dir.path() / "calls");
  // Once merged, nothing is left to submit.
  std::ofstream(plan.dir / "cmax.done") << "merged";
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::resubmit), 0);
  EXPECT_EQ(read(dir.path() / "count"), "104\n");
}

TEST(JobScripts, PrintWritesTheScriptsAndSubmitsNothing) {
  const ScratchDir dir;
  slurm::SiteOptions site;
  site.sbatch = fake_sbatch(dir.path()).string();
  slurm::Plan plan{dir.path() / "run", {two_part_step()}};
  testing::internal::CaptureStdout();
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::print), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fs::exists(dir.path() / "calls"));
  for (const char* f : {"cmax.array.sbatch", "cmax.merge.sbatch", "submit.sh", "run.txt"}) {
    EXPECT_TRUE(fs::exists(plan.dir / f)) << f;
  }
  EXPECT_NE(out.find("#SBATCH --array=1-7"), std::string::npos);
  EXPECT_NE(out.find("not submitted; to submit: bash"), std::string::npos);
}

}  // namespace
