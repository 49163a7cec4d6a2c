// Parallel loops over experiment indices whose results do not depend on the
// number of threads, on the project's one pool (base/parallel.hpp).
//
// The index range is cut into fixed chunks that threads take in turn. Two
// ways of combining give thread-independent results:
//  - parallel_accumulate: each thread fills its own accumulator, and the
//    accumulators are merged at the end. The merge must be exact and
//    order-free (sums of integer counts, histograms), never floating sums.
//  - parallel_map: one result per index, returned in index order.
// Each chunk starts by checking for Ctrl-C (ul::check_interrupt), so a long
// loop stops within about the time of one chunk once one was pressed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "jobs/shard.hpp"
#include "tablegen/progress.hpp"

namespace ul::tablegen {

using jobs::IndexRange;

/// Accumulates body(i, acc) over the range with one accumulator per thread
/// (made by make()), then merges them with merge(total, part). The merge must
/// be exact and independent of order for the result not to depend on the
/// thread count. `threads` 0: the project's rule (thread_count).
template <class MakeAcc, class Body, class Merge>
auto parallel_accumulate(IndexRange range, int threads, MakeAcc&& make, Body&& body, Merge&& merge,
                         Progress* progress = nullptr, std::uint64_t chunk_size = 256) {
  using Acc = decltype(make());
  const int workers = std::max(1, thread_count(threads));
  std::vector<Acc> accs;
  accs.reserve(static_cast<std::size_t>(workers));
  for (int t = 0; t < workers; ++t) accs.push_back(make());
  parallel_chunks(range.begin, range.end, workers, chunk_size, [&](std::uint64_t b, std::uint64_t e, int thread) {
    ul::check_interrupt();
    Acc& acc = accs[static_cast<std::size_t>(thread)];
    for (std::uint64_t i = b; i < e; ++i) body(i, acc);
    if (progress != nullptr) progress->add(e - b);
  });
  Acc total = std::move(accs.front());
  for (std::size_t t = 1; t < accs.size(); ++t) merge(total, std::move(accs[t]));
  return total;
}

/// fn(i) for every index of the range, returned in index order.
template <class Fn>
auto parallel_map(IndexRange range, int threads, Fn&& fn, Progress* progress = nullptr, std::uint64_t chunk_size = 64) {
  using T = decltype(fn(std::uint64_t{0}));
  std::vector<T> out(static_cast<std::size_t>(range.size()));
  parallel_chunks(range.begin, range.end, threads, chunk_size, [&](std::uint64_t b, std::uint64_t e, int) {
    ul::check_interrupt();
    for (std::uint64_t i = b; i < e; ++i) out[static_cast<std::size_t>(i - range.begin)] = fn(i);
    if (progress != nullptr) progress->add(e - b);
  });
  return out;
}

}  // namespace ul::tablegen
