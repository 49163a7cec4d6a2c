// A whole run of the program: fork and exec the real `upperlim` binary in a
// scratch directory holding a generated ULinput and the seven tables with
// their manifest, as a user runs it, and read the child's resource use with
// wait4.
//
//   WholeRun/threads:<t>/N:<N>   wall time of one run (manual time), and
//     maxrss_MB   peak resident memory of the child (ru_maxrss)
//     records_MB  what the run's data need: the event arrays FC and FB and the
//                 fractions f (N+2 doubles each), and the seven tables as held
//     ratio       maxrss_MB / records_MB
//
// N:0 is the floor: the program and its libraries, no table loaded (the
// limit for no events needs none).
// WholeRunVsEmpty/N:<N>  runs of N events and of an empty ULinput in turn:
//                        a_ms, b_ms (medians) and ratio (median of the pairs)
// WholeRunVsB/N:<N>      runs of this program and of $UL_BENCH_PROGRAM_B (say
//                        the build before a change) in turn on N events
// threads:<t> sets OMP_NUM_THREADS for the child (all: not set). The program
// run is $UL_BENCH_PROGRAM when set (to compare another build, such as the
// one before a change), else the upperlim of this build. The events are
// sorted uniform fractions from a fixed seed; the result line the run appends
// to ULoutput is shown as the label, so that two builds can be compared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_context.hpp"
#include "bench_inputs.hpp"
#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "tables/layout/files.hpp"

namespace {

namespace fs = std::filesystem;

std::string program() {
  const char* env = std::getenv("UL_BENCH_PROGRAM");
  return env != nullptr && *env != '\0' ? env : UL_PROGRAM;
}

const ul::bench::BenchTables& tables() {
  static const ul::bench::BenchTables t("whole-run-tables");
  return t;
}

// Bytes the tables take as the loaders hold them (doubles, and the
// single-precision staging arrays of the files read in single precision).
double table_bytes() {
  const double d = 8.0;
  const double f = 4.0;
  const double cmax = d * (40 * 7 * 50 + 40 * 7 * 730 + 80 * 840 + 2 * 40 * 7);
  const double cltab = d * (51 * 22 * 41) + 8.0 * 51 * 41;
  const double cltabnew = (d + f) * (6 * 44 * 51) + 8.0 * 6 * 51;
  const double cinf = (d + f) * (2000 * 100);
  const double yvs = (d + f) * (425 * 100);
  return cmax + cltab + cltabnew + cinf + yvs;
}

// A scratch directory for N events: ULinput and copies of the tables.
const fs::path& scratch(std::int64_t N) {
  static std::map<std::int64_t, std::unique_ptr<ul::testing::ScratchDir>> dirs;
  auto& slot = dirs[N];
  if (!slot) {
    slot = std::make_unique<ul::testing::ScratchDir>();
    const fs::path& dir = slot->path();
    // The tables in the working directory, with the manifest beside them
    // (the check of every file against it is part of a user's run).
    for (std::string_view name : ul::tables::layout::kTableFiles) {
      fs::copy_file(tables().dir() / name, dir / name, fs::copy_options::overwrite_existing);
    }
    if (fs::exists(tables().dir() / "MANIFEST.txt")) {
      fs::copy_file(tables().dir() / "MANIFEST.txt", dir / "MANIFEST.txt", fs::copy_options::overwrite_existing);
    }
    static const ul::io::Format e("(E12.6)");
    static const ul::io::Format f("(F10.6)");
    std::string text;
    ul::io::format_record(text, e, {1.0});    // ScaleNum
    ul::io::format_record(text, f, {100.0});  // PassValue
    ul::io::format_record(text, e, {1.0});    // ScaleDen
    const auto FC = ul::bench::sorted_events(N);
    for (std::int64_t i = 1; i <= N; ++i) ul::io::format_record(text, e, {FC[static_cast<std::size_t>(i)]});
    std::ofstream(dir / "ULinput", std::ios::binary) << text;
  }
  return slot->path();
}

struct RunResult {
  double seconds;
  long maxrss_kb;
  int status;
};

RunResult run_once(const fs::path& dir, int threads, const char* other = nullptr) {
  const std::string prog = other != nullptr ? std::string(other) : program();
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    if (threads > 0) ::setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    ::execl(prog.c_str(), prog.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage ru {};
  ::wait4(pid, &status, 0, &ru);
  const auto t1 = std::chrono::steady_clock::now();
  return {std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
}

std::string last_line(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  std::string last;
  while (std::getline(in, line)) last = line;
  return last;
}

void whole_run(benchmark::State& state, int threads, std::int64_t N) {
  const fs::path& dir = scratch(N);
  long maxrss = 0;
  for (auto _ : state) {
    const RunResult r = run_once(dir, threads);
    if (r.status != 0) {
      state.SkipWithError(("exit status " + std::to_string(r.status)).c_str());
      return;
    }
    state.SetIterationTime(r.seconds);
    maxrss = std::max(maxrss, r.maxrss_kb);
  }
  const double records = 3.0 * 8.0 * static_cast<double>(N + 2) + table_bytes();
  state.counters["maxrss_MB"] = static_cast<double>(maxrss) / 1024.0;
  state.counters["records_MB"] = records / (1024.0 * 1024.0);
  state.counters["ratio"] = static_cast<double>(maxrss) * 1024.0 / records;
  state.counters["load1"] = ul::bench::load_average();
  state.SetLabel(last_line(dir / "ULoutput"));
}

// Runs of N events and of a second command in turn, each pair under the same
// load: the medians and the median of the ratios of the pairs. Against N = 0
// (the same program on an empty ULinput: what a run costs beyond starting
// the program) and against $UL_BENCH_PROGRAM_B (another build, on N events).
void side_by_side(benchmark::State& state, std::int64_t N, bool against_empty) {
  const fs::path& dir = scratch(N);
  const fs::path& empty = scratch(0);
  const char* other = std::getenv("UL_BENCH_PROGRAM_B");
  if (!against_empty && (other == nullptr || *other == '\0')) {
    state.SkipWithError("UL_BENCH_PROGRAM_B names no program");
    return;
  }
  std::vector<double> a;
  std::vector<double> b;
  std::vector<double> ratio;
  for (auto _ : state) {
    const RunResult ra = run_once(dir, 1);
    const RunResult rb = against_empty ? run_once(empty, 1) : run_once(dir, 1, other);
    if (ra.status != 0 || rb.status != 0) {
      state.SkipWithError("a run failed");
      return;
    }
    state.SetIterationTime(ra.seconds + rb.seconds);
    a.push_back(ra.seconds);
    b.push_back(rb.seconds);
    ratio.push_back(ra.seconds / rb.seconds);
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["a_ms"] = 1e3 * median(a);
  state.counters["b_ms"] = 1e3 * median(b);
  state.counters["ratio"] = median(ratio);
  state.counters["load1"] = ul::bench::load_average();
  state.SetLabel(last_line(dir / "ULoutput"));
}

void register_all() {
  for (std::int64_t N : {10, 1000, 100000}) {
    benchmark::RegisterBenchmark(("WholeRunVsEmpty/N:" + std::to_string(N)).c_str(),
                                 [=](benchmark::State& s) { side_by_side(s, N, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (std::int64_t N : {0, 10, 1000, 100000}) {
    benchmark::RegisterBenchmark(("WholeRunVsB/N:" + std::to_string(N)).c_str(),
                                 [=](benchmark::State& s) { side_by_side(s, N, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (std::int64_t N : {0, 10, 100, 1000, 10000, 100000, 499999}) {
    for (int threads : {1, 2, 0}) {
      const std::string name = "WholeRun/threads:" + (threads == 0 ? std::string("all") : std::to_string(threads)) +
                               "/N:" + std::to_string(N);
      benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { whole_run(s, threads, N); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Apply(ul::bench::with_min);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ul::bench::add_machine_context();
  benchmark::AddCustomContext("program", program());
  benchmark::AddCustomContext("tables", tables().origin());
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
