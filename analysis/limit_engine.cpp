#include "analysis/limit_engine.hpp"

#include <mutex>
#include <utility>

#include "frontend/request.hpp"
#include "frontend/run_limit.hpp"

namespace ul::analysis {

namespace {

// The front end's computation works on the library's process-wide records:
// one computation at a time.
std::mutex& library_mutex() {
  static std::mutex m;
  return m;
}

LimitOutcome outcome_of(frontend::LimitResult&& r) {
  LimitOutcome o;
  o.limit = r.limit;
  o.status = r.status;
  o.has_interval = r.has_interval;
  o.endpoints = r.endpoints;
  o.interval = r.interval;
  o.extra_roots = r.extra_roots;
  o.messages = std::move(r.messages);
  return o;
}

}  // namespace

LimitEngine::LimitEngine(LimitSettings settings) : settings_(std::move(settings)) {
  // Checks the settings and loads the tables (a limit with no events).
  (void)compute({});
}

LimitOutcome LimitEngine::compute(std::span<const double> fractions) const {
  frontend::Request r;
  r.cl = settings_.cl;
  r.ifmin = settings_.ifmin;
  r.tables = settings_.tables;
  r.events.assign(fractions.begin(), fractions.end());
  std::lock_guard lock(library_mutex());
  return outcome_of(frontend::compute_limit(r));
}

int LimitEngine::useful_threads() const noexcept { return 1; }

}  // namespace ul::analysis
