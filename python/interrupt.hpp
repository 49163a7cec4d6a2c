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

/// Runs `work` as described above; `report` (None, or a callable taking
/// done and total) is called with the counts of the work's Progress when
/// they change and once at the end. Called with the GIL held; returns with
/// it held. Exceptions of the work are rethrown here.
void run_interruptible(const pybind11::object& report, const std::function<void(const Progress&)>& work);

}  // namespace ul::python
