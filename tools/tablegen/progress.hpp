// Progress display for long stages, on standard error.
//
// Worker threads report finished work with add(). On a terminal the
// programs' shared line shows it in place, twice a second, with the time
// left (io/progress_display.hpp); otherwise one line every ten seconds is
// drawn by whichever thread reports first after the interval. The last state
// is drawn once, as a line of its own. Nothing here affects results.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include <unistd.h>

#include "base/interrupt.hpp"
#include "base/progress.hpp"
#include "io/progress_display.hpp"

namespace ul::tablegen {

class Progress {
 public:
  Progress(std::string label, std::uint64_t total, bool enabled)
      : label_(std::move(label)),
        total_(total),
        enabled_(enabled),
        tty_(enabled && isatty(STDERR_FILENO) != 0),
        start_(Clock::now()),
        last_(start_) {
    if (tty_) {
      line_ = ::ul::Progress(io::terminal_progress("upperlim-tablegen", "steps of the " + label_),
                             ::ul::interrupt_token(), std::chrono::milliseconds(500));
      line_.expect(total_);
    }
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { finish(); }

  /// Reports n more units of work done (thread-safe).
  void add(std::uint64_t n) {
    const std::uint64_t now_done = done_.fetch_add(n, std::memory_order_relaxed) + n;
    if (!enabled_) return;
    if (tty_) {
      line_.advance(n);
      return;
    }
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || finished_) return;
    const auto now = Clock::now();
    const auto interval = tty_ ? std::chrono::milliseconds(500) : std::chrono::milliseconds(10000);
    if (now - last_ < interval) return;
    last_ = now;
    draw(now_done, now, false);
  }

  /// Draws the final state once (also done by the destructor).
  void finish() {
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    if (tty_) io::clear_terminal_progress();
    draw(done_.load(), Clock::now(), true);
  }

  [[nodiscard]] double elapsed_seconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;

  void draw(std::uint64_t done, Clock::time_point now, bool last) const {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const double fraction = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
    char line[160];
    if (last) {
      std::snprintf(line, sizeof line, "[%s] %llu/%llu done in %.1f s", label_.c_str(),
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_), elapsed);
    } else {
      const double left = fraction > 0.0 ? elapsed * (1.0 - fraction) / fraction : 0.0;
      std::snprintf(line, sizeof line, "[%s] %5.1f%%  %.0f s elapsed, about %.0f s left", label_.c_str(),
                    100.0 * fraction, elapsed, left);
    }
    if (tty_) {
      std::fprintf(stderr, "\r%-78s%s", line, last ? "\n" : "");
    } else {
      std::fprintf(stderr, "%s\n", line);
    }
    std::fflush(stderr);
  }

  std::string label_;
  std::uint64_t total_;
  bool enabled_;
  bool tty_;
  Clock::time_point start_;
  Clock::time_point last_;
  std::atomic<std::uint64_t> done_{0};
  std::mutex mutex_;
  bool finished_ = false;
  ::ul::Progress line_;  // the shared line, on a terminal
};

}  // namespace ul::tablegen
