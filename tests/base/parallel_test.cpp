// The one thread pool and its thread-count rule: every index once, the
// smallest failure reported whatever the scheduling, chunks to the end of the
// index range, and the rule (affinity mask, SLURM_CPUS_PER_TASK, an explicit
// count winning) against a table of cases and the process's own mask.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/parallel.hpp"

namespace {

// ---------------------------------------------------------------------------
// Parallel loop.

class ParallelFor : public ::testing::TestWithParam<int> {};

TEST_P(ParallelFor, RunsEveryIndexOnceAndReportsTheSmallestFailure) {
  const int threads = GetParam();
  std::vector<std::atomic<int>> hits(1000);
  std::vector<std::atomic<int>> workers(static_cast<std::size_t>(threads));
  ul::parallel_for(
      hits.size(), threads,
      [&](std::size_t i, std::size_t worker) {
        hits[i]++;
        workers.at(worker)++;
      },
      7);
  for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
  int total = 0;
  for (const auto& w : workers) total += w.load();
  EXPECT_EQ(total, 1000);

  // Indices 300, 500 and 900 fail: whatever the scheduling, 300 is reported.
  for (int repeat = 0; repeat < 20; ++repeat) {
    try {
      ul::parallel_for(1000, threads, [](std::size_t i, std::size_t) {
        if (i == 300 || i == 500 || i == 900) throw std::runtime_error(std::to_string(i));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      ASSERT_STREQ(e.what(), "300");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Concurrency, ParallelFor, ::testing::Values(1, 2, 8),
                         [](const auto& param_info) { return "threads_" + std::to_string(param_info.param); });

// The chunks of a range that ends at the largest index: each index once, no
// wrap-around, the lowest failing chunk reported.
TEST(ParallelChunks, CoverTheRangeToItsLastIndex) {
  constexpr std::uint64_t kLast = std::numeric_limits<std::uint64_t>::max();
  std::vector<std::atomic<int>> hits(1003);
  ul::parallel_chunks(kLast - 1003, kLast, 4, 10, [&](std::uint64_t b, std::uint64_t e, int) {
    ASSERT_LE(b, e);
    ASSERT_LE(e - b, 10u);
    for (std::uint64_t i = b; i < e; ++i) hits[static_cast<std::size_t>(i - (kLast - 1003))]++;
  });
  for (const auto& h : hits) ASSERT_EQ(h.load(), 1);
  for (int repeat = 0; repeat < 20; ++repeat) {
    try {
      ul::parallel_chunks(0, 1000, 8, 10, [](std::uint64_t b, std::uint64_t, int) {
        if (b == 310 || b == 700) throw std::runtime_error(std::to_string(b));
      });
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      ASSERT_STREQ(e.what(), "310");
    }
  }
}

// Two callers at once share nothing: each gets every index of its own loop.
TEST(ParallelFor, TwoCallersAtOnce) {
  auto loop = [] {
    std::vector<std::atomic<int>> hits(5000);
    ul::parallel_for(
        hits.size(), 4, [&](std::size_t i, std::size_t) { hits[i]++; }, 3);
    for (const auto& h : hits) {
      if (h.load() != 1) return false;
    }
    return true;
  };
  bool a = false;
  bool b = false;
  std::thread other([&] { a = loop(); });
  b = loop();
  other.join();
  EXPECT_TRUE(a);
  EXPECT_TRUE(b);
}

struct RuleCase {
  const char* name;
  int affinity_cpus;
  const char* slurm;  // SLURM_CPUS_PER_TASK, or null when unset
  int expected;
};

class ThreadRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ThreadRule, AffinityCappedBySlurm) {
  const RuleCase& c = GetParam();
  EXPECT_EQ(ul::thread_rule(c.affinity_cpus, c.slurm), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThreadRule,
    ::testing::Values(RuleCase{"affinity_alone", 8, nullptr, 8}, RuleCase{"slurm_fewer", 8, "4", 4},
                      RuleCase{"slurm_more_never_more", 8, "16", 8}, RuleCase{"slurm_zero_ignored", 8, "0", 8},
                      RuleCase{"slurm_not_a_number", 8, "four", 8}, RuleCase{"slurm_trailing_text", 8, "3x", 8},
                      RuleCase{"slurm_empty", 8, "", 8}, RuleCase{"no_cpus_is_one", 0, nullptr, 1},
                      RuleCase{"one_cpu", 1, "4", 1}),
    [](const auto& i) { return std::string(i.param.name); });

// The environment variable, restored on exit.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// The rule on this process: its affinity mask, narrowed to one CPU and back,
// and Slurm's allocation; an explicit count always wins.
TEST(ThreadRule, FollowsTheProcessMaskAndSlurm) {
  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int cpus = CPU_COUNT(&all);
  {
    const EnvVar no_slurm("SLURM_CPUS_PER_TASK", nullptr);
    EXPECT_EQ(ul::available_threads(), cpus);
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(ul::available_threads(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(ul::available_threads(), cpus);
  }
  {
    const EnvVar slurm("SLURM_CPUS_PER_TASK", "1");
    EXPECT_EQ(ul::available_threads(), 1);
  }
  EXPECT_EQ(ul::thread_count(5), 5);
  EXPECT_EQ(ul::thread_count(1), 1);
  EXPECT_GE(ul::thread_count(0), 1);
}

}  // namespace
