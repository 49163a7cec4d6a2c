#include "analysis/limit_engine.hpp"

#include <utility>

#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "base/parallel.hpp"
#include "statistic/records.hpp"

namespace ul::analysis {

namespace {

const Tables& checked_tables(const LimitSettings& s) {
  // A limit with no events checks the settings against the accepted ranges
  // and the loaded tables, and loads them.
  Request r;
  r.cl = s.cl;
  r.ifmin = s.ifmin;
  r.tables = s.tables;
  (void)compute_limit(r);
  return tables_for(s.tables);
}

}  // namespace

LimitEngine::LimitEngine(LimitSettings settings) : settings_(std::move(settings)), tables_(&checked_tables(settings_)) {
  options_.cl = settings_.cl;
  options_.ifmin = settings_.ifmin;
}

LimitOutcome LimitEngine::compute(std::span<const double> fractions, Workspace& workspace) const {
  const auto n = static_cast<std::int64_t>(fractions.size());
  if (n > kMaxEvents) {
    throw request_error(Param::Events, std::to_string(n) + " events; at most " +
                                                               std::to_string(kMaxEvents) + " are accepted");
  }
  if (const auto p = check_fractions(fractions)) {
    throw request_error(Param::Events, "event " + std::to_string(p->index + 1) +
                                                               ": the fraction " + number_text(p->value) +
                                                               " " + p->reason);
  }
  Result x;
  try {
    x = workspace.upper_limit(fractions, options_, *tables_);
  } catch (const ArgumentError& e) {
    // Not reached with settings the constructor accepted and checked fractions.
    throw LibraryStop(e);
  }
  LimitOutcome o;
  o.limit = x.limit;
  o.status = x.status;
  o.has_interval = (x.status & status::kBackgroundOnly) != status::kBackgroundOnly;
  if (o.has_interval) {
    o.endpoints = x.endpoints;
    auto fraction_at = [&](std::int64_t i) {
      if (i <= 0) return 0.0;
      if (i > n) return 1.0;
      return fractions[static_cast<std::size_t>(i - 1)];
    };
    o.interval = {fraction_at(o.endpoints[0]), fraction_at(o.endpoints[1])};
  }
  for (std::size_t k = 0; k < x.extra_roots.size() && k < o.extra_roots.size(); ++k) o.extra_roots[k] = x.extra_roots[k];
  o.messages = std::move(x.console);
  o.table_warnings = tables_->warnings();
  return o;
}

LimitOutcome LimitEngine::compute(std::span<const double> fractions) const {
  Workspace workspace;
  return compute(fractions, workspace);
}

int LimitEngine::useful_threads() const noexcept { return thread_count(0); }

}  // namespace ul::analysis
