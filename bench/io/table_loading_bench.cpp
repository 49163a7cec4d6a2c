// Loading all seven full-size tables: the library's loaders (the fixed-column
// reader: whole file in memory, fields parsed in place with fast_float)
// against a conventional formatted reader written here for comparison, which
// reads each line with fgets and converts each field on its own with strtod
// (or sscanf), the way a formatted read of a runtime library does it.
//
//   LoadTables/library              reset, then one call of each table routine (all seven files)
//   LoadTables/conventional_strtod  the same files and layouts, one strtod / strtol per field
//   LoadTables/conventional_sscanf  the same, one sscanf per field
//   LoadTables/side_by_side_<conv>  the library and a conventional reader in turn in each
//                                   iteration: best time of each and their ratio
//
// The tables are those of data/ in the source tree, with its manifest, where
// it holds all seven; otherwise every missing one is written in its exact
// full-size layout by the synthetic-table writer of the tests. The context
// line "tables" says which were used.
// Counters: fields and bytes of table text per load.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_context.hpp"
#include "bench_inputs.hpp"
#include "synthetic_tables.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {

namespace fs = std::filesystem;

// The seven tables: data/ itself with its manifest where it holds them all
// (every load then checks each file against the manifest, as a user's run
// does), otherwise a scratch directory with synthetic ones for the missing.
const ul::bench::BenchTables& tables() {
  static const ul::bench::BenchTables t("table-loading");
  return t;
}

// ---- The conventional reader. ----

// One parsed format literal, reduced to what a read needs: the width of each
// field, whether it is an integer, and the implied decimals of a real.
struct Field {
  int width;
  bool integer;
  int digits;
};
using Layout = std::vector<Field>;

Layout reals(int count, int width, int digits) {
  return Layout(static_cast<std::size_t>(count), Field{width, false, digits});
}
Layout ints(int count, int width) { return Layout(static_cast<std::size_t>(count), Field{width, true, 0}); }
Layout operator+(Layout a, const Layout& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

enum class Conversion { Strtod, Sscanf };

class ConventionalReader {
 public:
  ConventionalReader(const fs::path& path, Conversion conv) : conv_(conv), file_(std::fopen(path.c_str(), "r")) {
    if (file_ == nullptr) throw std::runtime_error("cannot open " + path.string());
  }
  ~ConventionalReader() { std::fclose(file_); }
  ConventionalReader(const ConventionalReader&) = delete;
  ConventionalReader& operator=(const ConventionalReader&) = delete;

  /// One read statement of `count` values; false at end of file before or
  /// within the statement.
  bool read(const Layout& layout, double* out, std::size_t count) {
    if (!next_line()) return false;
    std::size_t item = 0;
    std::size_t col = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (item == layout.size()) {
        if (!next_line()) return false;
        item = 0;
        col = 0;
      }
      const Field& fd = layout[item++];
      out[k] = convert(fd, col);
      col += static_cast<std::size_t>(fd.width);
    }
    return true;
  }
  double read1(const Layout& layout, bool& ok) {
    double v = 0.0;
    ok = read(layout, &v, 1);
    return v;
  }
  std::size_t fields() const { return fields_; }

 private:
  bool next_line() {
    if (std::fgets(line_, sizeof line_, file_) == nullptr) return false;
    len_ = std::strlen(line_);
    while (len_ > 0 && (line_[len_ - 1] == '\n' || line_[len_ - 1] == '\r')) line_[--len_] = '\0';
    return true;
  }
  double convert(const Field& fd, std::size_t col) {
    ++fields_;
    char buf[64];
    const std::size_t n = col >= len_ ? 0 : std::min(len_ - col, static_cast<std::size_t>(fd.width));
    std::memcpy(buf, line_ + col, n);
    buf[n] = '\0';
    if (fd.integer) {
      if (conv_ == Conversion::Sscanf) {
        long v = 0;
        return std::sscanf(buf, "%ld", &v) == 1 ? static_cast<double>(v) : 0.0;
      }
      return static_cast<double>(std::strtol(buf, nullptr, 10));
    }
    double v = 0.0;
    if (conv_ == Conversion::Sscanf) {
      if (std::sscanf(buf, "%lf", &v) != 1) v = 0.0;
    } else {
      v = std::strtod(buf, nullptr);
    }
    // Implied decimals when the field has no point.
    if (fd.digits > 0 && std::strchr(buf, '.') == nullptr) {
      for (int d = 0; d < fd.digits; ++d) v /= 10.0;
    }
    return v;
  }

  Conversion conv_;
  std::FILE* file_;
  char line_[4096];
  std::size_t len_ = 0;
  std::size_t fields_ = 0;
};

// The layouts of the seven files, walked as the loaders walk them. Values go
// into one scratch buffer (the conversion is what is measured).
std::size_t load_conventional(const fs::path& dir, Conversion conv) {
  static std::vector<double> v(4096);
  std::size_t fields = 0;
  bool ok = true;
  const Layout f10_95 = reals(10, 9, 5);
  int ncl = 0;
  int nf = 0;
  {  // CMaxf.txt
    ConventionalReader r(dir / "CMaxf.txt", conv);
    r.read(ints(2, 4), v.data(), 2);
    ncl = static_cast<int>(v[0]);
    nf = static_cast<int>(v[1]);
    r.read(reals(47, 6, 3), v.data(), static_cast<std::size_t>(ncl + nf));
    for (;;) {
      const double mu = r.read1(reals(1, 9, 3), ok);
      if (!ok) break;
      if (mu == 0.0) {
        r.read(f10_95, v.data(), static_cast<std::size_t>(2 * ncl * nf));
        break;
      }
      for (int j = 0; j < nf; ++j) r.read(f10_95, v.data(), static_cast<std::size_t>(ncl));
    }
    fields += r.fields();
  }
  {  // CMaxfLow.txt
    ConventionalReader r(dir / "CMaxfLow.txt", conv);
    for (;;) {
      r.read1(reals(1, 9, 3), ok);
      if (!ok) break;
      for (int j = 0; j < nf; ++j) r.read(f10_95, v.data(), static_cast<std::size_t>(ncl));
    }
    fields += r.fields();
  }
  {  // CMaxflowNew.txt
    ConventionalReader r(dir / "CMaxflowNew.txt", conv);
    r.read(f10_95, v.data(), 80);
    while (r.read(f10_95, v.data(), 81)) {
    }
    fields += r.fields();
  }
  {  // CLtable.txt
    ConventionalReader r(dir / "CLtable.txt", conv);
    r.read(reals(70, 8, 4), v.data(), 70);
    r.read(reals(70, 8, 4), v.data(), 70);
    r.read(reals(22, 8, 5), v.data(), 22);
    double npts[51];
    for (int i = 1; i <= 41; ++i) {
      r.read(reals(1, 9, 5) + ints(51, 3), v.data(), 52);
      for (int m = 0; m <= 50; ++m) npts[m] = v[static_cast<std::size_t>(m + 1)];
      for (int m = 0; m <= 50; ++m) {
        if (npts[m] > 0) r.read(reals(22, 9, 5), v.data(), static_cast<std::size_t>(npts[m]));
      }
    }
    fields += r.fields();
  }
  {  // CLtableNew.txt
    ConventionalReader r(dir / "CLtableNew.txt", conv);
    r.read(f10_95, v.data(), 44);
    double npts[6];
    for (int i = 1; i <= 51; ++i) {
      r.read(reals(1, 9, 5) + ints(6, 4), v.data(), 7);
      for (int m = 0; m <= 5; ++m) npts[m] = v[static_cast<std::size_t>(m + 1)];
      for (int m = 0; m <= 5; ++m) {
        if (npts[m] > 0) r.read(f10_95, v.data(), static_cast<std::size_t>(npts[m]));
      }
    }
    fields += r.fields();
  }
  const Layout header = reals(2, 9, 5) + ints(3, 5) + ints(1, 9);
  {  // ymintable.txt
    ConventionalReader r(dir / "ymintable.txt", conv);
    r.read(header, v.data(), 6);
    const auto rows = static_cast<int>(v[3]);
    const auto points = static_cast<std::size_t>(v[4]);
    for (int i = 0; i < rows; ++i) r.read(reals(10, 9, 6), v.data(), points);
    fields += r.fields();
  }
  {  // y_vs_CLf.txt
    ConventionalReader r(dir / "y_vs_CLf.txt", conv);
    r.read(header, v.data(), 6);
    const auto columns = static_cast<int>(v[3]);
    for (int i = 0; i < columns; ++i) r.read(f10_95, v.data(), 425);
    fields += r.fields();
  }
  return fields;
}

// ---- The library's loaders: one call of each routine on a fresh store. ----
void load_library(const fs::path& dir) {
  const ul::detail::TableStore store{ul::tables::detail::TableSource{dir}};
  const ul::Lookups l(store, ul::LookupSwitches{});
  std::int64_t status = 0;
  benchmark::DoNotOptimize(l.CMaxinf(0.9, 1, 20.0));            // CMaxf, CMaxfLow
  benchmark::DoNotOptimize(l.CMaxinf(0.9, 1, 5.0));             // CMaxflowNew
  benchmark::DoNotOptimize(l.ConfLevNew(0, 1.0, 2.0, status));  // CLtableNew
  benchmark::DoNotOptimize(l.ConfLev(0, 10.0, 20.0, status));   // CLtable
  benchmark::DoNotOptimize(l.Cinf(0.0, 0.5, status));           // ymintable
  benchmark::DoNotOptimize(l.y_vs_CLf(0.9, 0.5, status));       // y_vs_CLf
}

void counters(benchmark::State& state, std::size_t fields) {
  state.counters["fields"] = static_cast<double>(fields);
  state.counters["bytes"] = static_cast<double>(tables().bytes());
  state.counters["fields_per_s"] =
      benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["load1"] = ul::bench::load_average();
}

// Fields per load, counted by the conventional reader's walk of the layouts.
std::size_t field_count() {
  static const std::size_t n = load_conventional(tables().dir(), Conversion::Strtod);
  return n;
}

void BM_Library(benchmark::State& state) {
  for (auto _ : state) load_library(tables().dir());
  counters(state, field_count());
}

void BM_Conventional(benchmark::State& state, Conversion conv) {
  std::size_t fields = 0;
  for (auto _ : state) fields = load_conventional(tables().dir(), conv);
  counters(state, fields);
}

// Both readers in turn in every iteration, so that both see the same load
// of the shared machine: the best time of each and their ratio.
void BM_SideBySide(benchmark::State& state, Conversion conv) {
  using clock = std::chrono::steady_clock;
  double best_library = 1e300;
  double best_conventional = 1e300;
  for (auto _ : state) {
    const auto t0 = clock::now();
    load_library(tables().dir());
    const auto t1 = clock::now();
    load_conventional(tables().dir(), conv);
    const auto t2 = clock::now();
    best_library = std::min(best_library, std::chrono::duration<double, std::milli>(t1 - t0).count());
    best_conventional = std::min(best_conventional, std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  state.counters["library_ms"] = best_library;
  state.counters["conventional_ms"] = best_conventional;
  state.counters["ratio"] = best_conventional / best_library;
  state.counters["load1"] = ul::bench::load_average();
}

BENCHMARK_CAPTURE(BM_SideBySide, strtod, Conversion::Strtod)
    ->Name("LoadTables/side_by_side_strtod")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK_CAPTURE(BM_SideBySide, sscanf, Conversion::Sscanf)
    ->Name("LoadTables/side_by_side_sscanf")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

BENCHMARK(BM_Library)->Name("LoadTables/library")->Unit(benchmark::kMillisecond)->Apply(ul::bench::with_min);
BENCHMARK_CAPTURE(BM_Conventional, strtod, Conversion::Strtod)
    ->Name("LoadTables/conventional_strtod")
    ->Unit(benchmark::kMillisecond)
    ->Apply(ul::bench::with_min);
BENCHMARK_CAPTURE(BM_Conventional, sscanf, Conversion::Sscanf)
    ->Name("LoadTables/conventional_sscanf")
    ->Unit(benchmark::kMillisecond)
    ->Apply(ul::bench::with_min);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ul::bench::add_machine_context();
  benchmark::AddCustomContext("tables", tables().origin());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
