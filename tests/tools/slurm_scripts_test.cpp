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
#include <map>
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

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison and not as an exception. Binary mode keeps the bytes as written.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What bash makes of a quoted word: the reference for shell_quote.
std::string through_bash(const std::string& word) {
  // Two shells take part: popen's shell removes the outer quoting and hands bash the printf
  // command as one argument, then bash parses the word itself. printf %s adds no newline, so the
  // output can be compared exactly. Without quotes, "two words" would reach printf as two
  // arguments and come back as "twowords".
  const std::string command = "bash -c " + slurm::shell_quote("printf %s " + word);
  FILE* p = ::popen(command.c_str(), "r");
  std::string out;
  char buf[256];
  // If the pipe could not be opened the loop is skipped and the result is empty, which matches
  // none of the words tested. Otherwise it reads until fread returns 0, so the length of the word
  // does not depend on the buffer.
  while (p != nullptr) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, p);
    if (n == 0) break;
    out.append(buf, n);
  }
  if (p != nullptr) ::pclose(p);
  return out;
}

class ShellQuote : public ::testing::TestWithParam<std::string> {};

TEST_P(ShellQuote, BashReadsBackTheWord) { EXPECT_EQ(through_bash(slurm::shell_quote(GetParam())), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Words, ShellQuote,
                         ::testing::Values("plain", "/dir/with-dash_and.dots", "two words", "it's", "$HOME", "a\"b",
                                           "back\\slash", "*?[x]", "semi;colon", "--opt=a b"));

// Were the empty word not written as a pair of quotes, it would vanish from the command line and
// the arguments after it would move up by one.
TEST(ShellQuote, PlainWordsStayUnquotedAndTheEmptyWordIsKept) {
  EXPECT_EQ(slurm::shell_quote("--stage=cmax"), "--stage=cmax");
  EXPECT_EQ(slurm::shell_quote(""), "''");
}

struct TimeCase {
  double core_seconds;
  int cpus;
  const char* expected;  // 2 x core_seconds / cpus + 180 s, rounded up to whole minutes
};

class JobTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(JobTime, TwiceTheEstimatePlusThreeMinutes) {
  EXPECT_EQ(slurm::time_for(GetParam().core_seconds, GetParam().cpus), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Estimates, JobTime,
                         ::testing::Values(TimeCase{0.0, 1, "00:03:00"}, TimeCase{3600.0, 4, "00:33:00"},
                                           TimeCase{30.0, 1, "00:04:00"}, TimeCase{43200.0, 1, "1-00:03:00"},
                                           TimeCase{1.0e6, 1, "23-03:37:00"}));

TEST(JobMemory, HalfAgainTheEstimateInUnitsOf64MbAndAtLeastHalfAGb) {
  EXPECT_EQ(slurm::memory_mb_for(0.0), 512);
  EXPECT_EQ(slurm::memory_mb_for(1000.0), 1536);  // 1500 -> 24 x 64
  EXPECT_EQ(slurm::memory_mb_for(740.0), 1152);   // 1110 -> 18 x 64
}

// Slurm's time forms (sbatch --time, MaxTime), in minutes rounded up.
TEST(SlurmTime, MinutesOfEveryForm) {
  const std::pair<const char*, long> cases[] = {
      {"10", 10},           {"10:30", 11},     {"02:00:00", 120}, {"1-00", 1440}, {"1-02:30", 1590},
      {"2-00:00:01", 2881}, {"UNLIMITED", -1}, {"INFINITE", -1},  {"", -2},       {"ten", -2},
      {"1:2:3:4", -2},      {"-5", -2},        {"1-", -2}};
  for (const auto& [text, minutes] : cases) EXPECT_EQ(slurm::minutes_of(text), minutes) << text;
}

TEST(SlurmTools, AreTakenFromBesideTheSubmissionCommand) {
  slurm::SiteOptions site;
  EXPECT_EQ(slurm::sibling_command(site, "squeue"), "squeue");
  site.sbatch = "/opt/slurm/bin/sbatch";
  EXPECT_EQ(slurm::sibling_command(site, "scancel"), "/opt/slurm/bin/scancel");
  site.sbatch = "/tmp/x/fake-sbatch";
  EXPECT_EQ(slurm::sibling_command(site, "scontrol"), "/tmp/x/fake-scontrol");
  site.sbatch = "/usr/local/bin/submit-wrapper";
  EXPECT_EQ(slurm::sibling_command(site, "squeue"), "squeue");
}

// The step shared by the script and submission tests. It has two shard stages, so a task counts as
// complete only with two files, and an output path with a blank, so a command written without
// quoting would break apart.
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
  for (const char* line :
       {"#SBATCH --array=1-7\n", "#SBATCH --cpus-per-task=8\n", "#SBATCH --partition=long\n",
        "#SBATCH --account=phys\n", "#SBATCH --constraint=avx2\n", "#SBATCH --time=00:18:00\n", "#SBATCH --mem=1088M\n",
        "#SBATCH --output=/scratch/run/logs/cmax-%A_%a.out\n",
        "--shard \"${SLURM_ARRAY_TASK_ID}/7\" --shard-dir /scratch/run/shards", "'/data/my tables'"}) {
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
  // The shell options come before the cd, so a missing directory stops the job instead of letting
  // the program run elsewhere. exec makes the program's exit status that of the task.
  EXPECT_NE(a.find("set -euo pipefail\ncd '/home/me/my study'\nexec /opt/bin/gen"), std::string::npos) << a;
  const std::string m = slurm::merge_script(plan, plan.steps[0], {});
  EXPECT_NE(m.find("cd '/home/me/my study'\n/opt/bin/gen"), std::string::npos) << m;
  // The temporary name carries the job id, or the shell's process id when the script is run by
  // hand, so two merges do not write to the same file. It lies beside the result, so mv is a
  // rename, and the merge is reported only after it.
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
    for (const char* st : {"part-a", "part-b"})
      std::ofstream(ul::jobs::shard_file(dir.path() / "shards", st, k, 7)) << "x";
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

slurm::StepState state(bool done, std::vector<int> missing, std::map<int, std::string> queued = {},
                       std::string merge = "") {
  slurm::StepState st;
  st.done = done;
  st.missing_tasks = std::move(missing);
  st.queued_tasks = std::move(queued);
  st.queued_merge = std::move(merge);
  return st;
}

slurm::Plan three_steps(const fs::path& dir) {
  slurm::Step first = two_part_step();
  first.name = "first";
  slurm::Step second = two_part_step();
  second.name = "second-step";
  slurm::Step third;
  third.name = "third";
  third.merge_command = {"/opt/bin/gen"};
  return {dir, {first, second, third}};
}

TEST(JobScripts, SubmitScriptSubmitsWhatIsLeftWithItsDependencies) {
  const slurm::Plan plan = three_steps("/scratch/run");
  const std::string s = slurm::submit_script(plan, {state(true, {}), state(false, {2, 5, 6, 7}), state(false, {})}, {});
  EXPECT_NE(s.find("# first: done"), std::string::npos) << s;
  EXPECT_EQ(s.find("first.array.sbatch"), std::string::npos) << s;
  EXPECT_NE(s.find("job second_step_array --array=2,5-7 /scratch/run/second-step.array.sbatch\n"), std::string::npos)
      << s;
  EXPECT_NE(s.find("job second_step_merge --dependency=afterok:$second_step_array --kill-on-invalid-dep=yes "
                   "/scratch/run/second-step.merge.sbatch\n"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("job third_merge --dependency=afterok:$second_step_merge --kill-on-invalid-dep=yes "
                   "/scratch/run/third.merge.sbatch\n"),
            std::string::npos)
      << s;
}

// What squeue shows pending or running is left alone: a step whose merge is
// queued and waits for nothing new is not submitted again, and the next step
// waits for that merge; a failed task is submitted alone, and its new merge
// waits for the new task and for the old tasks still queued; what comes
// after a step submitted again is submitted again (its queued jobs wait for
// a merge that never comes).
TEST(JobScripts, ResubmissionLeavesQueuedJobsAlone) {
  const slurm::Plan plan = three_steps("/scratch/run");
  // First step queued as a whole (tasks 6 and 7 still running, merge 40 pending).
  std::string s = slurm::submit_script(
      plan,
      {state(false, {6, 7}, {{6, "33_6"}, {7, "33_7"}}, "40"), state(false, {1, 2, 3, 4, 5, 6, 7}), state(false, {})},
      {});
  EXPECT_NE(s.find("# first: still queued or running (merge job 40): left alone\n"), std::string::npos) << s;
  EXPECT_EQ(s.find("first.array.sbatch"), std::string::npos) << s;
  EXPECT_EQ(s.find("first.merge.sbatch"), std::string::npos) << s;
  EXPECT_NE(s.find("job second_step_array --dependency=afterok:40 --kill-on-invalid-dep=yes --array=1-7 "),
            std::string::npos)
      << s;
  // Task 3 failed; 6 and 7 still run; the old merge waits in vain.
  s = slurm::submit_script(plan,
                           {state(false, {3, 6, 7}, {{6, "33_6"}, {7, "33_7"}}, "40"),
                            state(false, {1, 2, 3, 4, 5, 6, 7}, {{1, "41_1"}}, "42"), state(false, {}, {}, "43")},
                           {});
  EXPECT_NE(s.find("job first_array --array=3 /scratch/run/first.array.sbatch\n"), std::string::npos) << s;
  EXPECT_NE(s.find("job first_merge --dependency=afterok:33_6:33_7:$first_array --kill-on-invalid-dep=yes "),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("job second_step_array --dependency=afterok:$first_merge --kill-on-invalid-dep=yes --array=1-7 "),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("job third_merge --dependency=afterok:$second_step_merge "), std::string::npos) << s;
  // Every task there or queued, the merge failed: a merge after the queued tasks.
  s = slurm::submit_script(
      plan, {state(false, {7}, {{7, "33_7"}}), state(false, {1, 2, 3, 4, 5, 6, 7}), state(false, {})}, {});
  EXPECT_NE(
      s.find("job first_merge --dependency=afterok:33_7 --kill-on-invalid-dep=yes /scratch/run/first.merge.sbatch\n"),
      std::string::npos)
      << s;
  // Everything queued: nothing to do.
  s = slurm::submit_script(plan, {state(true, {}), state(true, {}), state(false, {}, {}, "43")}, {});
  EXPECT_EQ(s.find("\njob "), std::string::npos) << s;
  EXPECT_NE(s.find("nothing to submit: the rest of the run is still queued or running"), std::string::npos) << s;
}

// Stand-ins for sbatch, squeue, scontrol and scancel, side by side (the
// program finds the others beside sbatch). sbatch records each call's
// arguments and prints job ids 101, 102, ... in the --parsable form
// "id;cluster", or fails at the call number in the file fail_at with a
// message of its own; squeue prints the file queue; scontrol prints the files
// config and partitions (and fails without them); scancel records its arguments.
fs::path fake_sbatch(const fs::path& dir) {
  const std::string d = dir.string();
  const auto script = [&](const char* name, const std::string& body) {
    const fs::path p = dir / name;
    std::ofstream(p) << "#!/bin/bash\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  };
  script("fake-sbatch",
         "n=$(( $(cat " + d +
             "/count 2>/dev/null || echo 100) + 1 ))\n"
             "if [[ -f " +
             d + "/fail_at && $n == $(cat " + d +
             "/fail_at) ]]; then\n"
             "  echo 'sbatch: error: Batch job submission failed: Invalid partition name specified' >&2\n"
             "  exit 1\n"
             "fi\n"
             "echo $n > " +
             d +
             "/count\n"
             "echo \"$n $*\" >> " +
             d +
             "/calls\n"
             "echo \"$n;test\"\n");
  script("fake-squeue", "echo \"$*\" > " + d + "/squeue_args\ncat " + d + "/queue 2>/dev/null || true\n");
  script("fake-scontrol",
         "case \"$*\" in\n"
         "  'show config') cat " +
             d +
             "/config ;;\n"
             "  'show partition --oneliner') cat " +
             d +
             "/partitions ;;\n"
             "  *) exit 1 ;;\n"
             "esac\n");
  script("fake-scancel", "echo \"$*\" >> " + d + "/cancelled\n");
  return dir / "fake-sbatch";
}

TEST(JobScripts, SubmissionAndResubmissionThroughSbatch) {
  const ScratchDir dir;
  slurm::SiteOptions site;
  site.sbatch = fake_sbatch(dir.path()).string();
  slurm::Plan plan{dir.path() / "run", {two_part_step()}};
  const std::string array = (plan.dir / "cmax.array.sbatch").string();
  const std::string merge = (plan.dir / "cmax.merge.sbatch").string();
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::submit), 0);
  EXPECT_EQ(read(dir.path() / "calls"), "101 --parsable --array=1-7 " + array +
                                            "\n"
                                            "102 --parsable --dependency=afterok:101 --kill-on-invalid-dep=yes " +
                                            merge + "\n");
  EXPECT_EQ(read(plan.dir / "jobs.txt"), "cmax: array job 101, merge job 102\n");
  // Submitting the same run again is refused; so is another run in the directory.
  EXPECT_THROW((void)slurm::run_plan(plan, site, slurm::Action::submit), ul::FatalError);
  slurm::Plan other = plan;
  other.steps[0].tasks = 5;
  EXPECT_THROW((void)slurm::run_plan(other, site, slurm::Action::resubmit), ul::FatalError);
  // Tasks 1, 2, 4..7 wrote their partial results: the resubmission runs task 3 alone.
  for (int k : {0, 1, 3, 4, 5, 6}) {
    for (const char* st : {"part-a", "part-b"})
      std::ofstream(ul::jobs::shard_file(plan.dir / "shards", st, k, 7)) << "x";
  }
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::resubmit), 0);
  EXPECT_EQ(read(dir.path() / "squeue_args"), "-h -r -o %i|%j|%T|%Z\n");
  EXPECT_NE(read(dir.path() / "calls")
                .find("103 --parsable --array=3 " + array +
                      "\n"
                      "104 --parsable --dependency=afterok:103 --kill-on-invalid-dep=yes " +
                      merge + "\n"),
            std::string::npos)
      << read(dir.path() / "calls");
  // While that task runs and its merge waits, a resubmission submits nothing.
  std::ofstream(dir.path() / "queue") << "103_3|ul-cmax|RUNNING|" << plan.dir.string() << "\n"
                                      << "104|ul-cmax-merge|PENDING|" << plan.dir.string() << "\n"
                                      << "99_3|ul-cmax|RUNNING|/another/run\n";
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::resubmit), 0);
  EXPECT_EQ(read(dir.path() / "count"), "104\n");
  // Once merged, nothing is left to submit.
  fs::remove(dir.path() / "queue");
  std::ofstream(plan.dir / "cmax.done") << "merged";
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::resubmit), 0);
  EXPECT_EQ(read(dir.path() / "count"), "104\n");
}

// A failed sbatch stops the submission with its own message and a non-zero
// status: no later job is submitted, no empty job id is used, what was
// submitted before is cancelled and jobs.txt is not written.
TEST(JobScripts, AFailedSubmissionStopsTheRun) {
  const ScratchDir dir;
  slurm::SiteOptions site;
  site.sbatch = fake_sbatch(dir.path()).string();
  std::ofstream(dir.path() / "fail_at") << "102\n";  // the merge of the first step
  const slurm::Plan plan = three_steps(dir.path() / "run");
  testing::internal::CaptureStderr();
  try {
    (void)slurm::run_plan(plan, site, slurm::Action::submit);
    ADD_FAILURE() << "a failed submission was reported as a success";
  } catch (const ul::FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("submission failed"), std::string::npos) << e.what();
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sbatch: error: Batch job submission failed: Invalid partition name specified\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("submit.sh: cancelling the jobs submitted before: 101"), std::string::npos) << err;
  EXPECT_EQ(read(dir.path() / "calls"),
            "101 --parsable --array=1-7 " + (plan.dir / "first.array.sbatch").string() + "\n");
  EXPECT_EQ(read(dir.path() / "cancelled"), "101\n");
  EXPECT_FALSE(fs::exists(plan.dir / "jobs.txt"));
  // Once the cause is gone, the same submission goes through.
  fs::remove(dir.path() / "fail_at");
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::submit), 0);
  EXPECT_EQ(read(plan.dir / "jobs.txt"),
            "first: array job 102, merge job 103\nsecond-step: array job 104, merge job 105\nthird: job 106\n");
}

TEST(JobScripts, PrintWritesTheScriptsThenTheSameCommandSubmitsThem) {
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
  ASSERT_EQ(slurm::run_plan(plan, site, slurm::Action::submit), 0);
  EXPECT_EQ(read(plan.dir / "jobs.txt"), "cmax: array job 101, merge job 102\n");
}

// What the cluster would never run is refused before anything is written:
// an array beyond MaxArraySize, a time beyond the partition's MaxTime (the
// jobs would pend for ever); --time-limit lowers the time.
TEST(JobScripts, TheClustersLimitsAreCheckedFirst) {
  const ScratchDir dir;
  slurm::SiteOptions site;
  site.sbatch = fake_sbatch(dir.path()).string();
  std::ofstream(dir.path() / "config") << "Configuration data as of 2026-01-01T00:00:00\nMaxArraySize            = 11\n"
                                          "MaxJobCount             = 10000\n";
  std::ofstream(dir.path() / "partitions")
      << "PartitionName=short AllowGroups=ALL Default=YES MaxTime=00:10:00 State=UP\n"
         "PartitionName=long Default=NO MaxTime=UNLIMITED State=UP\n";
  EXPECT_EQ(slurm::max_array_tasks(site), 10);
  const slurm::ClusterLimits limits = slurm::cluster_limits(site);
  EXPECT_EQ(limits.default_partition, "short");
  EXPECT_EQ(limits.max_minutes.at("short"), 10);
  EXPECT_EQ(limits.max_minutes.at("long"), -1);

  slurm::Step small = two_part_step();
  small.task_core_seconds = 60.0;  // 00:04:00 on 4 cpus
  small.merge_core_seconds = 60.0;
  small.tasks = 11;
  const auto refused = [&](const slurm::Plan& plan, const std::string& part) {
    try {
      (void)slurm::run_plan(plan, site, slurm::Action::submit);
      ADD_FAILURE() << "submitted";
    } catch (const ul::FatalError& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(plan.dir)) << "written before the refusal";
    EXPECT_FALSE(fs::exists(dir.path() / "calls"));
  };
  refused({dir.path() / "run1", {small}},
          "step cmax: 11 array tasks, more than this cluster takes in one array (MaxArraySize=11: task numbers up "
          "to 10); give --tasks 10 or fewer");
  small.tasks = 10;
  slurm::Step big = small;
  big.task_core_seconds = 3600.0;  // 00:33:00
  refused({dir.path() / "run2", {big}},
          "step cmax: its array tasks ask --time=00:33:00 (twice the estimated time at --cpus-per-task 4, plus 3 "
          "minutes), more than partition short allows (MaxTime=10 minutes); they would never start: give "
          "--time-limit 10 or less");
  site.time_limit = "11";
  refused({dir.path() / "run3", {small}}, "its array tasks ask --time=11, more than partition short allows");
  site.time_limit = "10";
  EXPECT_EQ(slurm::run_plan({dir.path() / "run4", {big}}, site, slurm::Action::submit), 0);
  site.time_limit.clear();
  EXPECT_EQ(slurm::run_plan({dir.path() / "run5", {small}}, site, slurm::Action::submit), 0);
  site.partition = "long";
  EXPECT_EQ(slurm::run_plan({dir.path() / "run6", {big}}, site, slurm::Action::submit), 0);
}

}  // namespace
