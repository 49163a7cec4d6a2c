// Loading the seven table files at their full sizes: each routine's loader on
// its own, and all seven as one run does.
//
// The tables are the shipped ones (data/ of the source tree) when all seven
// are there; otherwise full-size synthetic tables in the exact layouts are
// written into a temporary directory first (values are placeholders on the
// right grids; loading time does not depend on them).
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
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "tables/cinf.hpp"
#include "tables/cmaxinf.hpp"
#include "tables/conf_lev.hpp"
#include "tables/conf_lev_new.hpp"
#include "tables/table_files.hpp"
#include "tables/y_vs_clf.hpp"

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

const char* const kFiles[] = {"CMaxf.txt",   "CMaxfLow.txt",  "CMaxflowNew.txt", "CLtable.txt",
                              "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt"};

class Writer {
 public:
  explicit Writer(const fs::path& p) : out_(p) {}
  void field(const char* conversion, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, conversion, v);
    out_ << buf;
    if (++on_line_ == per_line_) newline();
  }
  void integer(const char* conversion, int v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, conversion, v);
    out_ << buf;
  }
  void per_line(int n) { per_line_ = n; on_line_ = 0; }
  void newline() {
    out_ << '\n';
    on_line_ = 0;
  }
  void end_statement() {
    if (on_line_ != 0) newline();
  }

 private:
  std::ofstream out_;
  int per_line_ = 1000000;
  int on_line_ = 0;
};

double low_mu(int n) { return n <= 177 ? (n + 63) / 40.0 : n <= 297 ? (n - 57) / 20.0 : (n - 177) / 10.0; }

void write_synthetic(const fs::path& dir) {
  {  // CMaxf.txt: 40 CL points, 7 columns, 49 mu blocks and the asymptotic block.
    Writer w(dir / "CMaxf.txt");
    w.integer("%4d", 40);
    w.integer("%4d", 7);
    w.newline();
    for (int k = 1; k <= 40; ++k) w.field("%6.3f", 0.795 + 0.005 * k);
    for (int j = 1; j <= 7; ++j) w.field("%6.3f", 0.01 * (j - 1));
    w.newline();
    for (int n = 1; n <= 49; ++n) {
      w.per_line(1000000);
      w.field("%9.3f", 50.0 * std::pow(1.2, n - 1));
      w.newline();
      w.per_line(10);
      for (int j = 1; j <= 7; ++j) {
        for (int k = 1; k <= 40; ++k) w.field("%9.5f", 0.8 + 0.005 * k + 0.001 * j);
        w.end_statement();
      }
    }
    w.per_line(1000000);
    w.field("%9.3f", 0.0);
    w.newline();
    w.per_line(10);
    for (int p = 0; p < 2 * 40 * 7; ++p) w.field("%9.5f", p % 2 == 0 ? 0.9 : 0.1);
    w.end_statement();
  }
  {  // CMaxfLow.txt: 730 blocks of 7 columns.
    Writer w(dir / "CMaxfLow.txt");
    for (int n = 1; n <= 730; ++n) {
      w.per_line(1000000);
      w.field("%9.3f", low_mu(n));
      w.newline();
      w.per_line(10);
      for (int j = 1; j <= 7; ++j) {
        for (int k = 1; k <= 40; ++k) w.field("%9.5f", 0.8 + 0.005 * k + 0.0001 * n);
        w.end_statement();
      }
    }
  }
  {  // CMaxflowNew.txt: 80 CL points, 840 blocks.
    Writer w(dir / "CMaxflowNew.txt");
    w.per_line(10);
    for (int k = 1; k <= 80; ++k) w.field("%9.5f", 0.7975 + 0.0025 * k);
    w.end_statement();
    for (int n = 1; n <= 840; ++n) {
      w.field("%9.5f", (n + 127) / 80.0);
      for (int k = 1; k <= 80; ++k) w.field("%9.5f", 0.8 + 0.0025 * k);
      w.end_statement();
    }
  }
  {  // CLtable.txt: 22 levels, 41 rows, m = 0..50 with all 22 levels.
    Writer w(dir / "CLtable.txt");
    for (int line = 0; line < 2; ++line) {
      for (int h = 0; h < 70; ++h) w.field("%8.4f", 0.01 * h);
      w.newline();
    }
    for (int k = 1; k <= 22; ++k) w.field("%8.5f", 0.5 + 0.02 * k);
    w.newline();
    for (int i = 1; i <= 41; ++i) {
      const double mu = std::exp((i - 1) / 10.0);
      w.field("%9.5f", mu);
      for (int m = 0; m <= 50; ++m) w.integer("%3d", 22);
      w.newline();
      for (int m = 0; m <= 50; ++m) {
        for (int k = 1; k <= 22; ++k) w.field("%9.5f", mu * (0.1 + 0.04 * k));
        w.newline();
      }
    }
  }
  {  // CLtableNew.txt: 44 levels, 51 rows, m = 0..5 with all 44 levels.
    Writer w(dir / "CLtableNew.txt");
    w.per_line(10);
    for (int k = 1; k <= 44; ++k) w.field("%9.5f", 0.5 + 0.01 * k);
    w.end_statement();
    for (int i = 1; i <= 51; ++i) {
      const double mu = std::exp((i - 1) / 20.0);
      w.per_line(1000000);
      w.field("%9.5f", mu);
      for (int m = 0; m <= 5; ++m) w.integer("%4d", 44);
      w.newline();
      w.per_line(10);
      for (int m = 0; m <= 5; ++m) {
        for (int k = 1; k <= 44; ++k) w.field("%9.5f", mu * (0.05 + 0.02 * k));
        w.end_statement();
      }
    }
  }
  {  // ymintable.txt: 100 rows of 2000 points.
    Writer w(dir / "ymintable.txt");
    w.field("%9.5f", -5.0);
    w.field("%9.5f", 15.0);
    w.integer("%5d", 0);
    w.integer("%5d", 100);
    w.integer("%5d", 2000);
    w.integer("%9d", 0);
    w.newline();
    w.per_line(10);
    for (int i = 1; i <= 100; ++i) {
      for (int j = 1; j <= 2000; ++j) w.field("%9.6f", 1.0 - j / 2001.0);
      w.end_statement();
    }
  }
  {  // y_vs_CLf.txt: 100 columns of 425 values.
    Writer w(dir / "y_vs_CLf.txt");
    w.field("%9.5f", 0.0);
    w.field("%9.5f", 0.0);
    w.integer("%5d", 0);
    w.integer("%5d", 100);
    w.integer("%5d", 0);
    w.integer("%9d", 0);
    w.newline();
    w.per_line(10);
    for (int i = 1; i <= 100; ++i) {
      for (int k = 1; k <= 425; ++k) w.field("%9.5f", 1.0 + 0.01 * k);
      w.end_statement();
    }
  }
}

struct TableDir {
  fs::path dir;
  bool synthetic = false;
  TableDir() {
    const fs::path shipped = fs::path(UL_SOURCE_DIR) / "data";
    bool all = true;
    for (const char* f : kFiles) all = all && fs::is_regular_file(shipped / f);
    if (all) {
      dir = shipped;
      return;
    }
    std::string templ = (fs::temp_directory_path() / "ul_tables_bench_XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    synthetic = true;
    write_synthetic(dir);
  }
  ~TableDir() {
    if (synthetic) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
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

// Runs `load` once per iteration on freshly reset tables.
template <class Load>
void run(benchmark::State& state, std::initializer_list<const char*> files, Load load) {
  const auto& t = tables();
  ul::tables::set_table_directory(t.dir);
  long allocs = 0;
  for (auto _ : state) {
    ul::tables::reset_tables();
    const long before = g_allocations.load(std::memory_order_relaxed);
    benchmark::DoNotOptimize(load());
    allocs = g_allocations.load(std::memory_order_relaxed) - before;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * t.bytes(files));
  state.counters["allocs"] = static_cast<double>(allocs);
  state.SetLabel(t.synthetic ? "synthetic full-size tables" : "shipped tables");
}

void BM_LoadCMaxinf(benchmark::State& state) {
  run(state, {"CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt"}, [] { return ul::CMaxinf(0.9, 1, 20.0); });
}
void BM_LoadConfLev(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"CLtable.txt"}, [&s] { return ul::ConfLev(0, 5.0, 20.0, s); });
}
void BM_LoadConfLevNew(benchmark::State& state) {
  std::int64_t s = 0;
  ul::usenewconfl(true);
  run(state, {"CLtableNew.txt"}, [&s] { return ul::ConfLevNew(0, 1.0, 5.0, s); });
}
void BM_LoadCinf(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"ymintable.txt"}, [&s] { return ul::Cinf(0.5, 0.5, s); });
}
void BM_LoadYvsCLf(benchmark::State& state) {
  std::int64_t s = 0;
  run(state, {"y_vs_CLf.txt"}, [&s] { return ul::y_vs_CLf(0.9, 0.5, s); });
}
void BM_LoadAllSeven(benchmark::State& state) {
  std::int64_t s = 0;
  run(state,
      {"CMaxf.txt", "CMaxfLow.txt", "CMaxflowNew.txt", "CLtable.txt", "CLtableNew.txt", "ymintable.txt",
       "y_vs_CLf.txt"},
      [&s] {
        // ConfLevNew with mu above 12 loads CLtableNew.txt and hands on to
        // ConfLev, which loads CLtable.txt.
        return ul::CMaxinf(0.9, 1, 20.0) + ul::ConfLevNew(0, 5.0, 20.0, s) + ul::Cinf(0.5, 0.5, s) +
               ul::y_vs_CLf(0.9, 0.5, s);
      });
}

BENCHMARK(BM_LoadCMaxinf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConfLev)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadConfLevNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCinf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadYvsCLf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAllSeven)->Unit(benchmark::kMillisecond);

}  // namespace
