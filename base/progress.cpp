// Progress reports at a bounded rate, and the stop flag's check.
#include "base/progress.hpp"

#include <utility>

namespace ul {

Progress::Progress(Callback callback, StopToken stop, std::chrono::steady_clock::duration interval)
    : state_(std::make_shared<State>()) {
  state_->callback = std::move(callback);
  state_->stop = std::move(stop);
  state_->interval = interval;
  state_->last_report.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void Progress::expect(std::uint64_t n) const noexcept {
  if (state_) state_->total.fetch_add(n, std::memory_order_relaxed);
}

void Progress::call(State& s) const {
  const std::unique_lock<std::mutex> hold(s.calling);
  s.last_report.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
  s.callback(s.done.load(std::memory_order_relaxed), s.total.load(std::memory_order_relaxed));
}

void Progress::advance(std::uint64_t n) const {
  if (!state_) return;
  State& s = *state_;
  s.done.fetch_add(n, std::memory_order_relaxed);
  if (!s.callback) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::int64_t last = s.last_report.load(std::memory_order_relaxed);
  if (now - last < s.interval.count()) return;
  // The thread that moves the time of the last report on makes the call; the
  // others go on with their work.
  if (!s.last_report.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> hold(s.calling, std::try_to_lock);
  if (!hold.owns_lock()) return;
  s.callback(s.done.load(std::memory_order_relaxed), s.total.load(std::memory_order_relaxed));
}

bool Progress::stop_requested() const noexcept { return state_ && state_->stop.stop_requested(); }

void Progress::check() const {
  if (stop_requested()) throw Cancelled("the computation was stopped before it finished; no result was kept");
}

void Progress::report() const {
  if (state_ && state_->callback) call(*state_);
}

std::uint64_t Progress::done() const noexcept { return state_ ? state_->done.load(std::memory_order_relaxed) : 0; }
std::uint64_t Progress::total() const noexcept { return state_ ? state_->total.load(std::memory_order_relaxed) : 0; }
StopToken Progress::token() const { return state_ ? state_->stop : StopToken{}; }

}  // namespace ul
