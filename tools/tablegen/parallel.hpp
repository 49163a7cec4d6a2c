// Parallel loops over experiment indices whose results do not depend on the
// number of threads.
//
// The index range is cut into fixed chunks that threads take in turn. Two
// ways of combining give thread-independent results:
//  - parallel_accumulate: each thread fills its own accumulator, and the
//    accumulators are merged at the end. The merge must be exact and
//    order-free (sums of integer counts, histograms), never floating sums.
//  - parallel_map: one result per index, returned in index order.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/shard.hpp"
#include "tablegen/progress.hpp"

namespace ul::tablegen {

using jobs::IndexRange;

/// Number of worker threads for a request (0: every core the system reports).
inline int resolve_threads(int requested) {
  if (requested > 0) return requested;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw > 0 ? static_cast<int>(hw) : 1;
}

namespace detail {

/// Runs chunk(begin, end, thread) over `range` in chunks of `chunk_size`
/// indices on `threads` threads; the first exception thrown is rethrown.
template <class Chunk>
void for_each_chunk(IndexRange range, int threads, std::uint64_t chunk_size, Chunk&& chunk,
                    Progress* progress) {
  const std::uint64_t n = range.size();
  if (n == 0) return;
  chunk_size = std::max<std::uint64_t>(chunk_size, 1);
  const std::uint64_t chunks = (n + chunk_size - 1) / chunk_size;
  const int workers = static_cast<int>(std::min<std::uint64_t>(
      static_cast<std::uint64_t>(std::max(threads, 1)), chunks));
  std::atomic<std::uint64_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr error;
  std::mutex error_mutex;
  auto work = [&](int thread) {
    try {
      for (;;) {
        if (failed.load(std::memory_order_relaxed)) return;
        const std::uint64_t c = next.fetch_add(1, std::memory_order_relaxed);
        if (c >= chunks) return;
        const std::uint64_t b = range.begin + c * chunk_size;
        const std::uint64_t e = std::min(range.end, b + chunk_size);
        chunk(b, e, thread);
        if (progress != nullptr) progress->add(e - b);
      }
    } catch (...) {
      std::lock_guard lock(error_mutex);
      if (!error) error = std::current_exception();
      failed = true;
    }
  };
  if (workers == 1) {
    work(0);
  } else {
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(workers));
    for (int t = 0; t < workers; ++t) pool.emplace_back(work, t);
    for (auto& th : pool) th.join();
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace detail

/// Accumulates body(i, acc) over the range with one accumulator per thread
/// (made by make()), then merges them with merge(total, part). The merge must
/// be exact and independent of order for the result not to depend on the
/// thread count.
template <class MakeAcc, class Body, class Merge>
auto parallel_accumulate(IndexRange range, int threads, MakeAcc&& make, Body&& body, Merge&& merge,
                         Progress* progress = nullptr, std::uint64_t chunk_size = 256) {
  using Acc = decltype(make());
  const int workers = std::max(1, resolve_threads(threads));
  std::vector<Acc> accs;
  accs.reserve(static_cast<std::size_t>(workers));
  for (int t = 0; t < workers; ++t) accs.push_back(make());
  detail::for_each_chunk(
      range, workers, chunk_size,
      [&](std::uint64_t b, std::uint64_t e, int thread) {
        Acc& acc = accs[static_cast<std::size_t>(thread)];
        for (std::uint64_t i = b; i < e; ++i) body(i, acc);
      },
      progress);
  Acc total = std::move(accs.front());
  for (std::size_t t = 1; t < accs.size(); ++t) merge(total, std::move(accs[t]));
  return total;
}

/// fn(i) for every index of the range, returned in index order.
template <class Fn>
auto parallel_map(IndexRange range, int threads, Fn&& fn, Progress* progress = nullptr,
                  std::uint64_t chunk_size = 64) {
  using T = decltype(fn(std::uint64_t{0}));
  std::vector<T> out(static_cast<std::size_t>(range.size()));
  detail::for_each_chunk(
      range, resolve_threads(threads), chunk_size,
      [&](std::uint64_t b, std::uint64_t e, int) {
        for (std::uint64_t i = b; i < e; ++i) out[static_cast<std::size_t>(i - range.begin)] = fn(i);
      },
      progress);
  return out;
}

}  // namespace ul::tablegen
