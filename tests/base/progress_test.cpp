// Progress reports and stops shared by threads: every unit counted once, the
// callback never entered by two threads at once and called at a bounded
// rate, a stop requested from another thread seen by every thread's check.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "base/parallel.hpp"
#include "base/progress.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Progress, TwoThreadsCountEveryUnitAndNeverCallTheCallbackTogether) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<std::uint64_t> calls{0};
  std::atomic<std::uint64_t> last_done{0};
  const ul::Progress p(
      [&](std::uint64_t done, std::uint64_t total) {
        if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
        EXPECT_EQ(total, 400000u);
        EXPECT_LE(done, total);
        last_done.store(done);
        calls.fetch_add(1);
        std::this_thread::sleep_for(1ms);  // widen the window in which two calls could meet
        inside.fetch_sub(1);
      },
      ul::StopToken{}, 2ms);
  p.expect(400000);
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    for (int i = 0; i < 200000; ++i) p.advance(1);
  };
  std::thread other(work);
  work();
  other.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(p.done(), 400000u);
  EXPECT_EQ(overlaps.load(), 0);
  // At most one call per interval (and the first).
  EXPECT_LE(calls.load(), static_cast<std::uint64_t>(elapsed / 2ms) + 1);
  p.report();
  EXPECT_EQ(last_done.load(), 400000u);
}

TEST(Progress, AStopFromAnotherThreadEndsAParallelLoop) {
  const ul::StopToken stop;
  const ul::Progress p({}, stop);
  std::atomic<std::uint64_t> ran{0};
  std::thread stopper([&] {
    while (ran.load() < 100) std::this_thread::yield();
    stop.request_stop();
  });
  constexpr std::size_t n = 100'000'000;
  EXPECT_THROW(ul::parallel_for(
                   n, 4,
                   [&](std::size_t, std::size_t) {
                     p.check();
                     ran.fetch_add(1);
                     std::this_thread::sleep_for(10us);
                   },
                   16),
               ul::Cancelled);
  stopper.join();
  EXPECT_LT(ran.load(), n);
  EXPECT_TRUE(p.stop_requested());
  // The error a front end catches along with every other failure.
  try {
    p.check();
  } catch (const ul::Error& e) {
    EXPECT_NE(std::string(e.what()).find("stopped"), std::string::npos);
  }
}

TEST(Progress, ADefaultOneCountsNothingAndNeverStops) {
  const ul::Progress p;
  p.expect(5);
  p.advance(3);
  EXPECT_NO_THROW(p.check());
  EXPECT_NO_THROW(p.report());
  EXPECT_EQ(p.done(), 0u);
  EXPECT_FALSE(p.stop_requested());
}

}  // namespace
