#include "interrupt.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace ul::python {

void run_interruptible(const py::object& report, const std::function<void(const Progress&)>& work) {
  const StopToken stop;
  const Progress progress(Progress::Callback{}, stop);
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  std::exception_ptr failure;

  std::optional<std::thread> worker;
  {
    const py::gil_scoped_release no_gil;
    worker.emplace([&] {
      try {
        work(progress);
      } catch (...) {
        failure = std::current_exception();
      }
      const std::lock_guard<std::mutex> hold(lock);
      finished = true;
      ended.notify_all();
    });
  }
  // Stops the work and waits for it to end (the lock released meanwhile).
  auto stop_and_join = [&] {
    stop.request_stop();
    const py::gil_scoped_release no_gil;
    worker->join();
  };
  std::uint64_t reported_done = ~std::uint64_t{0};
  std::uint64_t reported_total = ~std::uint64_t{0};
  auto tell = [&] {
    if (report.is_none()) return;
    const std::uint64_t done = progress.done();
    const std::uint64_t total = progress.total();
    if (done == reported_done && total == reported_total) return;
    reported_done = done;
    reported_total = total;
    report(done, total);
  };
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
      stop_and_join();
      throw;
    }
  }
  worker->join();
  if (failure) {
    // A stop asked by the work itself (never here) or any other failure.
    std::rethrow_exception(failure);
  }
  tell();
}

}  // namespace ul::python
