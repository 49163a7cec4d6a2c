// Long computations that Ctrl-C stops and that report their progress: the
// work runs with the interpreter's lock released on a thread of its own
// while the calling thread, taking the lock a few times a second, runs the
// signal handlers (PyErr_CheckSignals) and tells a Python callable how far
// the work has come. A KeyboardInterrupt (or any exception of a handler or
// of the callable) stops the work through its Progress (ul::Cancelled inside
// it) within about the time of one limit, and is raised once the work has
// ended; nothing of the stopped run is returned, and the module stays usable.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>

#include "base/progress.hpp"

namespace ul::python {

/// One long call of the module, in one or more stages that share one
/// Progress: `report` (None, or a callable taking done and total) is told
/// its counts when they change, so a call of several stages shows one
/// count from 0 to its total.
class LongCall {
 public:
  explicit LongCall(pybind11::object report);

  /// Runs one stage as described above. Called with the GIL held; returns
  /// with it held. Exceptions of the work are rethrown here.
  void run(const std::function<void(const Progress&)>& work);

  [[nodiscard]] const Progress& progress() const noexcept { return progress_; }

 private:
  void tell();
  pybind11::object report_;
  StopToken stop_;
  Progress progress_;
  std::uint64_t reported_done_ = ~std::uint64_t{0};
  std::uint64_t reported_total_ = ~std::uint64_t{0};
};

/// A call of one stage: LongCall(report).run(work).
void run_interruptible(const pybind11::object& report, const std::function<void(const Progress&)>& work);

}  // namespace ul::python
