// The one thread pool of the project and its one thread-count rule.
//
// A loop hands out the chunks of an index range in increasing order to a few
// threads (the calling thread among them); each thread is named by a worker
// index, for state of its own. Results go wherever the body writes them (one
// slot per index, or one accumulator per worker merged exactly), so they do
// not depend on the number of threads. When calls throw, nothing past the
// lowest failing index (or chunk) is started and the exception of the lowest
// one is rethrown after every thread has stopped, so the error reported does
// not depend on the scheduling either.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace ul {

/// The rule: the CPUs the process may run on and, inside a Slurm job, no more
/// than SLURM_CPUS_PER_TASK (when that is a positive integer); at least 1.
[[nodiscard]] int thread_rule(int affinity_cpus, const char* slurm_cpus_per_task) noexcept;

/// The rule applied now: the CPUs of this process's affinity mask
/// (sched_getaffinity) and the environment's SLURM_CPUS_PER_TASK.
[[nodiscard]] int available_threads() noexcept;

/// The threads a computation uses when asked for `requested`: that many when
/// it is above 0 (an explicit count from the user wins), otherwise
/// available_threads() as found at the first such call of the process.
[[nodiscard]] int thread_count(int requested = 0) noexcept;

namespace detail {

/// The lowest index (or chunk) whose call threw, and its exception.
class LowestFailure {
 public:
  /// Whether `i` lies past the lowest failure recorded so far.
  [[nodiscard]] bool past(std::uint64_t i) const noexcept { return i > at_.load(std::memory_order_relaxed); }
  /// Records the exception being handled as that of `i` when `i` is lower.
  void record(std::uint64_t i) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (i < at_.load(std::memory_order_relaxed)) {
      at_.store(i, std::memory_order_relaxed);
      error_ = std::current_exception();
    }
  }
  void rethrow() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::atomic<std::uint64_t> at_{std::numeric_limits<std::uint64_t>::max()};
  std::mutex lock_;
  std::exception_ptr error_;
};

}  // namespace detail

/// fn(begin, end, worker) for the chunks [b, b + chunk) of [first, last), on
/// thread_count(threads) threads at most (no more than there are chunks).
/// When calls throw, no chunk after the lowest failing one is started, and
/// that chunk's exception is rethrown once every thread has stopped.
template <class Fn>
void parallel_chunks(std::uint64_t first, std::uint64_t last, int threads, std::uint64_t chunk, Fn&& fn) {
  if (last <= first) return;
  chunk = std::max<std::uint64_t>(chunk, 1);
  const std::uint64_t n = last - first;
  const std::uint64_t chunks = n / chunk + (n % chunk != 0 ? 1 : 0);
  const auto workers =
      static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(thread_count(threads)), chunks));
  std::atomic<std::uint64_t> next{0};
  detail::LowestFailure failure;
  auto work = [&](int worker) {
    for (;;) {
      const std::uint64_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks || failure.past(c)) return;
      const std::uint64_t b = first + c * chunk;
      const std::uint64_t e = last - b > chunk ? b + chunk : last;
      try {
        fn(b, e, worker);
      } catch (...) {
        failure.record(c);
        return;
      }
    }
  };
  if (workers <= 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers - 1));
    for (int w = 1; w < workers; ++w) {
      try {
        pool.emplace_back(work, w);
      } catch (const std::system_error&) {
        break;  // no more threads to be had: those running take every chunk
      }
    }
    work(0);
    for (auto& t : pool) t.join();
  }
  failure.rethrow();
}

/// fn(i, worker) for every i in [0, n), handed out in chunks of `chunk`
/// indices, on thread_count(threads) threads at most. Indices past a failing
/// one are skipped; smaller ones still run, so the exception of the smallest
/// failing index is the one rethrown.
template <class Fn>
void parallel_for(std::size_t n, int threads, Fn&& fn, std::size_t chunk = 1) {
  detail::LowestFailure failure;
  parallel_chunks(0, n, threads, chunk, [&](std::uint64_t b, std::uint64_t e, int worker) {
    for (std::uint64_t i = b; i < e; ++i) {
      if (failure.past(i)) return;
      try {
        fn(static_cast<std::size_t>(i), static_cast<std::size_t>(worker));
      } catch (...) {
        failure.record(i);
        return;
      }
    }
  });
  failure.rethrow();
}

}  // namespace ul
