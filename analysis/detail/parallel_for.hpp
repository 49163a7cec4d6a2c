// fn(i, worker) for every i in [0, n) on a few threads, each index handed
// out once in small chunks; worker (0 .. threads-1) names the thread, for
// state of its own. Results go wherever fn writes them (one slot per index), so
// they do not depend on the number of threads. When calls throw, the
// exception of the smallest failing index is rethrown after every thread has
// stopped, so the error reported does not depend on the scheduling either.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace ul::analysis::detail {

/// Threads for a request: 0 or less means every core the system reports.
inline int resolve_threads(int requested) noexcept {
  if (requested > 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

template <class Fn>
void parallel_for(std::size_t n, int threads, Fn&& fn, std::size_t chunk = 1) {
  if (n == 0) return;
  chunk = std::max<std::size_t>(chunk, 1);
  const std::size_t chunks = (n + chunk - 1) / chunk;
  const auto workers = static_cast<std::size_t>(std::min<std::size_t>(
      static_cast<std::size_t>(std::max(threads, 1)), chunks));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failure{std::numeric_limits<std::size_t>::max()};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&](std::size_t worker) {
    for (;;) {
      const std::size_t c = next.fetch_add(1, std::memory_order_relaxed);
      if (c >= chunks) return;
      const std::size_t b = c * chunk;
      const std::size_t e = std::min(n, b + chunk);
      for (std::size_t i = b; i < e; ++i) {
        // Indices past a failure are skipped; smaller ones still run, so the
        // smallest failing index is the one reported.
        if (i > first_failure.load(std::memory_order_relaxed)) return;
        try {
          fn(i, worker);
        } catch (...) {
          std::lock_guard lock(error_mutex);
          if (i < first_failure.load()) {
            first_failure = i;
            error = std::current_exception();
          }
          return;
        }
      }
    }
  };
  if (workers <= 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (std::size_t t = 0; t < workers; ++t) pool.emplace_back(work, t);
    for (auto& th : pool) th.join();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace ul::analysis::detail
