// Coverage runs in forked worker processes.
#include "tools/validate/coverage.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "io/console.hpp"
#include "search/upper_lim.hpp"
#include "tools/tablegen/parallel.hpp"
#include "tools/tablegen/random_stream.hpp"
#include "tools/tablegen/shard.hpp"

namespace ul::validate {

namespace detail {

constexpr std::uint32_t kCoverageSubstream = 300;

struct Counts {
  std::uint64_t covered = 0;
  std::uint64_t failed = 0;
  std::uint64_t messages = 0;
  std::uint64_t ok = 0;  // 1 when the worker finished
};

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t w = ::write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t r = ::read(fd, p, size);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    size -= static_cast<std::size_t>(r);
  }
  return true;
}

// The work of one worker process: experiments [range.begin, range.end).
Counts worker(const CoverageCase& c, std::uint64_t seed, std::uint32_t case_id, ul::tablegen::IndexRange range) {
#ifdef _OPENMP
  omp_set_num_threads(1);  // the workers already fill the machine
#endif
  Counts counts;
  // The library's console lines (e.g. of the starting estimate) are counted, not shown.
  ul::io::set_console_sink([&](std::string_view) { ++counts.messages; });
  std::vector<double> fc;
  for (std::uint64_t e = range.begin; e < range.end; ++e) {
    std::int64_t status = 0;
    const double limit = coverage_limit(c, seed, case_id, e, fc, status);
    if (limit >= c.mu) ++counts.covered;
    if ((status & status_bits::kSearchFailed) != 0) ++counts.failed;
  }
  counts.ok = 1;
  return counts;
}

}  // namespace detail

double CoverageResult::sigma() const {
  if (experiments == 0) return 0.0;
  const double p = coverage();
  return std::sqrt(p * (1.0 - p) / static_cast<double>(experiments));
}

double CoverageResult::sigma_nominal() const {
  if (experiments == 0) return 0.0;
  return std::sqrt(0.9 * 0.1 / static_cast<double>(experiments));
}

double coverage_limit(const CoverageCase& c, std::uint64_t seed, std::uint32_t case_id, std::uint64_t e,
                      std::vector<double>& fc, std::int64_t& status) {
  using ul::tablegen::RandomStream;
  using ul::tablegen::StageId;
  // Signal: the events below mu of a unit-rate process, at fractions t/mu.
  RandomStream signal(seed, StageId::validation, e, detail::kCoverageSubstream + 2 * case_id);
  fc.assign(1, 0.0);
  for (double t = signal.exponential(); t < c.mu; t += signal.exponential()) fc.push_back(t / c.mu);
  // Background: Poisson(background) events uniform in [bg_from, bg_to).
  if (c.background > 0.0) {
    RandomStream bg(seed, StageId::validation, e, detail::kCoverageSubstream + 2 * case_id + 1);
    for (double t = bg.exponential(); t < c.background; t += bg.exponential()) {
      fc.push_back(c.bg_from + (c.bg_to - c.bg_from) * (t / c.background));
    }
    std::sort(fc.begin() + 1, fc.end());
  }
  const auto N = static_cast<std::int64_t>(fc.size()) - 1;
  fc.push_back(1.0);
  status = 0;
  return UpperLim(0.9, 1, N, fc.data(), 0.0, nullptr, status);
}

CoverageResult run_coverage(const CoverageCase& c, std::uint64_t experiments, std::uint64_t seed,
                            std::uint32_t case_id, int workers) {
  return run_coverage_range(c, {0, experiments}, seed, case_id, workers);
}

CoverageResult run_coverage_range(const CoverageCase& c, ul::tablegen::IndexRange range, std::uint64_t seed,
                                  std::uint32_t case_id, int workers) {
  const std::uint64_t experiments = range.size();
  workers = std::max(1, ul::tablegen::resolve_threads(workers));
  workers = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), std::max<std::uint64_t>(experiments, 1)));
  struct Child {
    pid_t pid;
    int fd;
  };
  std::vector<Child> children;
  for (int w = 0; w < workers; ++w) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
      ::close(fds[0]);
      detail::Counts counts;
      try {
        const ul::tablegen::IndexRange part = ul::tablegen::shard_range(experiments, w, workers);
        counts = detail::worker(c, seed, case_id, {range.begin + part.begin, range.begin + part.end});
      } catch (...) {
        counts.ok = 0;
      }
      const bool written = detail::write_all(fds[1], &counts, sizeof counts);
      ::_exit(written && counts.ok == 1 ? 0 : 1);
    }
    ::close(fds[1]);
    children.push_back({pid, fds[0]});
  }
  CoverageResult result;
  result.c = c;
  result.experiments = experiments;
  bool all_ok = true;
  for (const Child& ch : children) {
    detail::Counts counts;
    const bool got = detail::read_all(ch.fd, &counts, sizeof counts);
    ::close(ch.fd);
    int wstatus = 0;
    while (::waitpid(ch.pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!got || counts.ok != 1 || !WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
      all_ok = false;
      continue;
    }
    result.covered += counts.covered;
    result.search_failed += counts.failed;
    result.messages += counts.messages;
  }
  if (!all_ok) throw std::runtime_error("a coverage worker failed");
  return result;
}

}  // namespace ul::validate
