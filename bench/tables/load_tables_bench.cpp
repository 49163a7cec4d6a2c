// Loading the seven table files at their full sizes: each routine's loader on
// its own, and all seven as one run does, each iteration on a fresh store of
// tables.
//
// The tables are the shipped ones (data/ of the source tree) when all seven
// are there; otherwise the full-size synthetic tables of the tests are
// written into a scratch directory first (loading time does not depend on
// the values).
//
// Counters: bytes/s of table text, and `allocs`, the heap allocations made by
// one load, which stay a small constant per file (no allocation per field).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <optional>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"
#include "tables/layout/files.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {
std::atomic<long> g_allocations{0};
}

// Counting replacements of the global allocation functions. (GCC flags the
// malloc/free pair inside replaced operators as mismatched; it is not.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

namespace fs = std::filesystem;

constexpr const auto& kFiles = ul::tables::layout::kTableFiles;

struct TableDir {
  fs::path dir;
  std::unique_ptr<ul::testing::ScratchDir> scratch;  // synthetic tables, when data/ is incomplete
  TableDir() {
    const fs::path shipped = fs::path(UL_SOURCE_DIR) / "data";
    bool all = true;
    for (std::string_view f : kFiles) all = all && fs::is_regular_file(shipped / f);
    if (all) {
      dir = shipped;
      return;
    }
    scratch = std::make_unique<ul::testing::ScratchDir>();
    dir = scratch->path();
    ul::testing::write_synthetic_tables(dir);
  }
  [[nodiscard]] std::int64_t bytes(std::initializer_list<const char*> files) const {
    std::int64_t total = 0;
    for (const char* f : files) total += static_cast<std::int64_t>(fs::file_size(dir / f));
    return total;
  }
};

const TableDir& tables() {
  static const TableDir t;
  return t;
}

// Runs `load` (lookups that load the files) once per iteration on a fresh
// store of the tables.
template <class Load>
void run(benchmark::State& state, std::initializer_list<const char*> files, Load load) {
  const auto& t = tables();
  long allocs = 0;
  std::optional<ul::detail::TableStore> store;
  for (auto _ : state) {
    store.emplace(ul::tables::detail::TableSource{t.dir});
    const ul::Lookups lookups(*store, ul::LookupSwitches{});
    const long before = g_allocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(load(lookups));
    allocs = g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * t.bytes(files));
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetLabel(t.scratch ? "synthetic full-size tables" : "shipped tables");
}

// CMaxinf loads the main table first, the low one at a mu from 12 to 54.5 and
// the third one at a mu up to 12.
double cmax_all_three(const ul::Lookups& l) { return l.CMaxinf(0.9, 1, 20.0) + l.CMaxinf(0.9, 1, 5.0); }

void BM_LoadCMaxinf(benchmark::State& state) {
  run(state, {"CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt"}, cmax_all_three);
}
void BM_LoadConfLev(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"CLtable.txt"}, [&s](const ul::Lookups& l) { return l.ConfLev(0, 5.0, 20.0, s); });
}
void BM_LoadConfLevNew(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"CLtableNew.txt"}, [&s](const ul::Lookups& l) { return l.ConfLevNew(0, 1.0, 5.0, s); });
}
void BM_LoadCinf(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"ymintable.txt"}, [&s](const ul::Lookups& l) { return l.Cinf(0.5, 0.5, s); });
}
void BM_LoadYvsCLf(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"y_vs_CLf.txt"}, [&s](const ul::Lookups& l) { return l.y_vs_CLf(0.9, 0.5, s); });
}
void BM_LoadAllSeven(benchmark::State& state) {
  std::int64_t s = 0;
  run(state,
      {"CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt", "CLtable.txt", "CLtableNew.txt", "ymintable.txt",
       "y_vs_CLf.txt"},
      [&s](const ul::Lookups& l) {
        // ConfLevNew with mu above 12 loads CLtableNew.txt and hands on to
        // ConfLev, which loads CLtable.txt.
        return cmax_all_three(l) + l.ConfLevNew(0, 5.0, 20.0, s) + l.Cinf(0.5, 0.5, s) + l.y_vs_CLf(0.9, 0.5, s);
      });
}

BENCHMARK(BM_LoadCMaxinf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConfLev)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConfLevNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCinf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadYvsCLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAllSeven)->Unit(benchmark::kMillisecond);

}  // namespace
