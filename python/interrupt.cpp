#include "interrupt.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace py = pybind11;

namespace ul::python {

LongCall::LongCall(py::object report) : report_(std::move(report)), progress_(Progress::Callback{}, stop_) {}

void LongCall::tell() {
  if (report_.is_none()) return;
  const std::uint64_t done = progress_.done();
  const std::uint64_t total = progress_.total();
  if (done == reported_done_ && total == reported_total_) return;
  reported_done_ = done;
  reported_total_ = total;
  report_(done, total);
}

void LongCall::run(const std::function<void(const Progress&)>& work) {
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  std::exception_ptr failure;

  std::optional<std::thread> worker;
  {
    const py::gil_scoped_release no_gil;
    worker.emplace([&] {
      try {
        work(progress_);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(lock);
      finished = true;
      ended.notify_all();
    });
  }
  for (;;) {
    bool over = false;
    {
      const py::gil_scoped_release no_gil;
      std::unique_lock<std::mutex> hold(lock);
      over = ended.wait_for(hold, std::chrono::milliseconds(50), [&] { return finished; });
    }
    if (over) break;
    try {
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      tell();
    } catch (...) {
      // Stop the work, wait for it to end (the lock released meanwhile), raise.
      stop_.request_stop();
      const py::gil_scoped_release no_gil;
      worker->join();
      throw;
    }
  }
  worker->join();
  if (failure) std::rethrow_exception(failure);
  tell();
}

void run_interruptible(const py::object& report, const std::function<void(const Progress&)>& work) {
  LongCall(report).run(work);
}

}  // namespace ul::python
