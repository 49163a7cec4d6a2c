// Progress reports and cancellation of long computations (toy studies,
// exclusion curves, expected limits).
//
// A caller makes a Progress with a callback and a StopToken and passes it to
// the computation; the computation states how much work it will do
// (expect), counts what it has done (advance) and asks often whether to stop
// (check). The callback receives (done, total) at most once per interval
// (and once more when the computation ends), never from two threads at once;
// a stop requested from any thread, or from the callback itself, makes the
// next check throw ul::Cancelled, so a run stops within about the time of one
// unit of its work. Copies share one state: any number of threads may
// advance, check and request a stop at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "upperlim/errors.hpp"

namespace ul {

/// A stop flag shared by its copies: request_stop() from any thread (a
/// signal handler included: it only stores an atomic flag) stops every
/// computation that was given a copy.
class StopToken {
 public:
  StopToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}
  void request_stop() const noexcept { flag_->store(true, std::memory_order_relaxed); }
  [[nodiscard]] bool stop_requested() const noexcept { return flag_->load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

/// How far a computation has come, for a callback, and whether it is to stop.
/// A default Progress reports nothing and never stops; its operations cost
/// one test of a null pointer.
class Progress {
 public:
  /// done units of work out of total; total may grow while a run goes on
  /// (each stage adds its own work when it starts).
  using Callback = std::function<void(std::uint64_t done, std::uint64_t total)>;

  Progress() = default;
  /// Reports through `callback` (may be empty: stop only) at most once per
  /// `interval`; stops when `stop` is requested.
  explicit Progress(Callback callback, StopToken stop = {},
                    std::chrono::steady_clock::duration interval = std::chrono::milliseconds(100));

  /// Adds n units to the total the callback is told.
  void expect(std::uint64_t n) const noexcept;
  /// Counts n units done; calls the callback when the interval has passed
  /// since its last call (not waiting when another thread is calling it).
  /// An exception the callback throws propagates (and stops the run).
  void advance(std::uint64_t n = 1) const;
  /// Throws ul::Cancelled when a stop was requested.
  void check() const;
  /// Whether a stop was requested (for loops that stop on their own).
  [[nodiscard]] bool stop_requested() const noexcept;
  /// Calls the callback with the present counts now (the last report of a
  /// finished run).
  void report() const;

  [[nodiscard]] std::uint64_t done() const noexcept;
  [[nodiscard]] std::uint64_t total() const noexcept;
  /// The token this Progress stops on (a fresh one for a default Progress).
  [[nodiscard]] StopToken token() const;

 private:
  struct State {
    Callback callback;
    StopToken stop;
    std::chrono::steady_clock::duration interval;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};
    std::atomic<std::int64_t> last_report{0};  // steady_clock ticks of the last call
    std::mutex calling;                        // one callback at a time
  };
  std::shared_ptr<State> state_;
  void call(State& s) const;
};

}  // namespace ul
