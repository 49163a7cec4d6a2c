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
  r.mub = s.known_background;
  (void)compute_limit(r);
  return tables_for(s.tables);
}

}  // namespace

// settings_ is declared before tables_ and so is initialised first. checked_tables must read the
// member, because the parameter has already been moved from.
LimitEngine::LimitEngine(LimitSettings settings) : settings_(std::move(settings)), tables_(&checked_tables(settings_)) {
  options_.cl = settings_.cl;
  options_.ifmin = settings_.ifmin;
}

Result LimitEngine::compute(std::span<const double> fractions, Workspace& workspace) const {
  return compute(fractions, {}, workspace);
}

Result LimitEngine::compute(std::span<const double> fractions, std::span<const double> known_fractions,
                            Workspace& workspace) const {
  const auto n = static_cast<std::int64_t>(fractions.size());
  if (n > kMaxEvents) {
    throw request_error(Param::Events,
                        std::to_string(n) + " events; at most " + std::to_string(kMaxEvents) + " are accepted");
  }
  if (const auto p = check_fractions(fractions)) {
    throw request_error(Param::Events, "event " + std::to_string(p->index + 1) + ": the fraction " +
                                           number_text(p->value) + " " + p->reason);
  }
  const double mub = settings_.known_background;
  if (mub > 0.0) {
    if (known_fractions.size() != fractions.size()) {
      throw request_error(Param::Background, std::to_string(known_fractions.size()) +
                                                 " known-background fractions for " + std::to_string(n) +
                                                 " events; a known background needs one fraction for each event");
    }
    if (const auto p = check_fractions(known_fractions)) {
      throw request_error(Param::Background, "known-background fraction of event " + std::to_string(p->index + 1) +
                                                 ": the fraction " + number_text(p->value) + " " + p->reason);
    }
  } else if (!known_fractions.empty()) {
    throw request_error(Param::Background,
                        "known-background fractions were given with no known background; give its expected number "
                        "(above 0) as well");
  }
  try {
    Result x = mub > 0.0 ? workspace.upper_limit(fractions, mub, known_fractions, options_, *tables_)
                         : workspace.upper_limit(fractions, options_, *tables_);
    x.mub = mub;
    return x;
  } catch (const ArgumentError& e) {
    // Not reached with settings the constructor accepted and checked fractions.
    throw LibraryStop(e);
  }
}

Result LimitEngine::compute(std::span<const double> fractions) const {
  Workspace workspace;
  return compute(fractions, workspace);
}

int LimitEngine::useful_threads() const noexcept { return thread_count(0); }

}  // namespace ul::analysis
