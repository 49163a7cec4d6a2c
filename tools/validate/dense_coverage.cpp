// Dense coverage on threads of one process, each with a search context of
// its own on the one set of loaded tables.
#include "validate/dense_coverage.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "base/interrupt.hpp"
#include "base/parallel.hpp"
#include "io/console.hpp"
#include "jobs/shard.hpp"
#include "search/upper_lim.hpp"
#include "statistic/cmax.hpp"
#include "statistic/context.hpp"
#include "statistic/fmin.hpp"
#include "tablegen/random_stream.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/lookups.hpp"
#include "upperlim/errors.hpp"
#include "upperlim/status.hpp"

namespace ul::validate {

namespace {

// Substreams of the validation stream keyed by the true mu (to 1e-3), above
// those of the other checks.
constexpr std::uint32_t kDenseSubstream = 1'000'000;
constexpr double kMucut = ul::tables::layout::kCMaxfLow.mu_served;

// Rounding keeps a product such as 2000.9999 from falling to the wrong key; mu = 12.25 gives
// 1012250. Values of mu that round to the same thousandth share their streams.
std::uint32_t substream(double mu) { return kDenseSubstream + static_cast<std::uint32_t>(std::lround(mu * 1000.0)); }

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A single write may take only part of the data, so the loop advances by what was accepted; a
    // call interrupted by a signal is repeated.
    const ssize_t w = ::write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    size -= static_cast<std::size_t>(w);
  }
  return true;
}

// One line per loss, appended in a single write (the threads share the file).
void record_loss(const std::string& file, double mu, const DenseCombo& c, std::uint64_t e, std::int64_t N,
                 const std::vector<double>& fc, double limit, std::int64_t status) {
  std::string line = std::to_string(mu) + ' ' + std::to_string(c.cl) + ' ' + std::to_string(c.ifmin) + ' ' +
                     std::to_string(e) + ' ' + std::to_string(N) + ' ';
  char buf[64];
  // 17 significant digits let the limit and the fractions be read back as exactly the same
  // doubles, so a loss can be replayed.
  std::snprintf(buf, sizeof buf, "%.17g %lld", limit, static_cast<long long>(status));
  line += buf;
  for (std::int64_t i = 1; i <= N; ++i) {
    std::snprintf(buf, sizeof buf, " %.17g", fc[static_cast<std::size_t>(i)]);
    line += buf;
  }
  line += '\n';
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  (void)write_all(fd, line.data(), line.size());
  ::close(fd);
}

// The work of one thread: experiments [range.begin, range.end) of every combo.
std::vector<DenseCounts> worker(const Tables& tables, double mu, std::span<const DenseCombo> combos, std::uint64_t seed,
                                ul::jobs::IndexRange range, const std::string& loss_file) {
  ul::detail::SearchContext ctx{Lookups(tables.store(), LookupSwitches{})};
  // The workers already fill the machine: the interval fractions of each on
  // its own thread.
  ctx.fraction_threads = 1;
  std::vector<DenseCounts> counts(combos.size());
  // The library's console lines of this thread's limits, counted, not shown.
  std::uint64_t messages = 0;
  const ul::io::ThreadConsole console([&](std::string_view) { ++messages; });
  std::vector<double> fc;
  std::vector<double> f;
  for (std::uint64_t e = range.begin; e < range.end; ++e) {
    ul::check_interrupt();  // Ctrl-C stops the run within one experiment
    // The events below mu of a unit-rate process, at fractions t/mu.
    ul::tablegen::RandomStream s(seed, ul::tablegen::StageId::validation, e, substream(mu));
    fc.assign(1, 0.0);
    for (double t = s.exponential(); t < mu; t += s.exponential()) fc.push_back(t / mu);
    const auto N = static_cast<std::int64_t>(fc.size()) - 1;
    fc.push_back(1.0);
    for (std::size_t k = 0; k < combos.size(); ++k) {
      const DenseCombo& c = combos[k];
      if (e >= c.experiments) continue;
      DenseCounts& n = counts[k];
      const std::uint64_t before = messages;
      std::int64_t status = 0;
      const double limit = ul::detail::upper_lim(ctx, c.cl, c.ifmin, N, fc.data(), 0.0, nullptr, status);
      // The statistic at the true mu, as fup computes it without a known
      // background, from the interval fractions the search computed (f(0) = 1
      // for no events).
      if (N == 0) {
        f.assign(1, 1.0);
      } else {
        f.assign(ctx.c.f.begin(), ctx.c.f.begin() + N + 1);
      }
      const double fmin = kFmin[static_cast<std::size_t>(c.ifmin)];
      double cmax = 0.0;
      cmax_signal(ctx.lookups, f.data(), N, mu, kMucut, std::span<const double>(&fmin, 1), std::span<double>(&cmax, 1));
      const bool excluded = cmax - ctx.lookups.CMaxinf(c.cl, c.ifmin, mu) > 0;
      ++n.experiments;
      if (limit >= mu) ++n.covered;
      if (!excluded) {
        ++n.not_excluded;
        if (limit < mu) {
          if (limit >= mu - 2.0 * (std::fabs(limit) + 1.0) * 1e-4) {
            ++n.losses_in_tolerance;
          } else {
            ++n.losses;
            if (!loss_file.empty()) record_loss(loss_file, mu, c, e, N, fc, limit, status);
          }
        }
      }
      if ((status & status::kMovedAboveLaterCrossing) != 0) ++n.moved;
      if ((status & status::kSearchFailed) != 0) ++n.failed;
      n.messages += messages - before;
    }
  }
  return counts;
}

}  // namespace

// Both boundaries belong to the lower table: mu = 12 uses n_third and mu = 54.5 uses n_low. For CL
// 0.9 and 250000 experiments the result is sqrt(0.09 / 250000) = 0.0006.
double table_error(double mu, double cl, std::uint64_t n_third, std::uint64_t n_low, std::uint64_t n_main) {
  const double n = static_cast<double>(mu <= 12.0 ? n_third : mu <= kMucut ? n_low : n_main);
  return std::sqrt(cl * (1.0 - cl) / n);
}

std::vector<double> dense_grid(const std::string& part) {
  std::vector<double> g;
  const bool all = part == "all";
  if (all || part == "log") {
    for (int k = 0; k < 40; ++k) g.push_back(2.0 * std::pow(500.0, k / 39.0));
  }
  if (all || part == "switch") {
    for (int k = 0; k <= 24; ++k) g.push_back(50.0 + 0.5 * k);
  }
  if (all || part == "twelve") {
    for (int k = 0; k <= 8; ++k) g.push_back(11.0 + 0.25 * k);
  }
  if (all || part == "rows") {
    for (int k = 0; k <= 96; ++k) g.push_back(2.0 + 0.5 * k);
  }
  if (g.empty())
    throw ul::ArgumentError("grid", "log, switch, twelve, rows or all",
                            "unknown grid \"" + part + "\" (log, switch, twelve, rows or all)");
  // Round to the 1e-3 that keys the streams, and drop repeats.
  for (double& x : g) x = std::round(x * 1000.0) / 1000.0;
  std::sort(g.begin(), g.end());
  g.erase(std::unique(g.begin(), g.end()), g.end());
  return g;
}

std::vector<DenseCounts> run_dense_point(const Tables& tables, double mu, std::span<const DenseCombo> combos,
                                         std::uint64_t seed, int workers, const std::string& loss_file) {
  std::uint64_t experiments = 0;
  for (const DenseCombo& c : combos) experiments = std::max(experiments, c.experiments);
  workers = std::max(1, ul::thread_count(workers));
  workers = static_cast<int>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(workers), std::max<std::uint64_t>(experiments, 1)));
  // Worker w takes shard w of the experiments; the counts are integers, so
  // their sum does not depend on the split.
  std::vector<std::vector<DenseCounts>> parts(static_cast<std::size_t>(workers));
  ul::parallel_for(static_cast<std::size_t>(workers), workers, [&](std::size_t w, std::size_t) {
    parts[w] =
        worker(tables, mu, combos, seed, ul::jobs::shard_range(experiments, static_cast<int>(w), workers), loss_file);
  });
  std::vector<DenseCounts> total(combos.size());
  for (const std::vector<DenseCounts>& counts : parts) {
    for (std::size_t k = 0; k < combos.size(); ++k) {
      DenseCounts& t = total[k];
      const DenseCounts& c = counts[k];
      t.experiments += c.experiments;
      t.covered += c.covered;
      t.not_excluded += c.not_excluded;
      t.losses += c.losses;
      t.losses_in_tolerance += c.losses_in_tolerance;
      t.moved += c.moved;
      t.failed += c.failed;
      t.messages += c.messages;
    }
  }
  return total;
}

}  // namespace ul::validate
