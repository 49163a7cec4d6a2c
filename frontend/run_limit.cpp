#include "frontend/run_limit.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "tables/detail/store.hpp"
#include "tables/lookups.hpp"
#include "upperlim/upperlim.hpp"

namespace ul::frontend {

namespace {

std::string joined(const std::vector<std::string>& lines, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!s.empty()) s += "; ";
    const auto b = lines[i].find_first_not_of(' ');
    s += b == std::string::npos ? std::string() : lines[i].substr(b);
  }
  return s;
}

void append_lines(std::vector<std::string>& lines, std::string_view text) {
  while (!text.empty()) {
    const auto nl = text.find('\n');
    lines.emplace_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

// CMaxinf stops the computation for a CL or Ifmin outside the ranges of the
// loaded tables; those ranges follow from the files (their number of CL
// points and fmin columns). One lookup on each of its three paths (the fine
// small-mu table, the low table, the main table) finds such a mismatch before
// the search starts. The stop names the parameter at fault; its console line
// only goes into the message.
void check_against_tables(const Request& r, const Tables& tables) {
  const Lookups lookups(tables.store(), LookupSwitches{});
  for (double mu : {5.0, 20.0, 100.0}) {
    std::vector<std::string> lines;
    const io::ThreadConsole console([&lines](std::string_view text) { append_lines(lines, text); });
    try {
      (void)lookups.CMaxinf(r.cl, r.ifmin, mu);
    } catch (const ProgramStop& stop) {
      const std::string why = joined(lines, 0);
      const bool about_ifmin = std::string_view(stop.parameter) == "Ifmin";
      throw ArgumentError(about_ifmin ? Param::Ifmin : Param::CL,
                          (about_ifmin ? "Ifmin " + std::to_string(r.ifmin) : "the confidence level " + number_text(r.cl)) +
                              " is not covered by the table files in use (" + why + ")");
    }
  }
}

}  // namespace

const Tables& tables_for(const std::filesystem::path& dir) {
  // Loaded once per directory and kept; a directory whose tables failed to
  // load is tried again on the next call.
  static std::mutex lock;
  static std::map<std::filesystem::path, Tables> loaded;
  const std::lock_guard<std::mutex> hold(lock);
  auto it = loaded.find(dir);
  if (it == loaded.end()) it = loaded.emplace(dir, dir.empty() ? Tables::load() : Tables::load(dir)).first;
  return it->second;
}

bool flag_set(std::int64_t status, const StatusFlag& flag) { return status::is_set(status, flag); }

LimitResult compute_limit(const Request& r) {
  validate(r);
  const Tables& tables = tables_for(r.tables);
  check_against_tables(r, tables);

  Options options;
  options.cl = r.cl;
  options.ifmin = r.ifmin;
  Workspace workspace;
  Result x;
  try {
    x = r.mub > 0.0 ? workspace.upper_limit(r.events, r.mub, r.background, options, tables)
                    : workspace.upper_limit(r.events, options, tables);
  } catch (const ul::ArgumentError& e) {
    // Never reached for a request that passed the checks above.
    throw LibraryStop(std::string("the library stopped the computation: ") + e.what());
  }

  LimitResult out;
  out.limit = x.limit;
  out.status = x.status;
  out.n_events = static_cast<std::int64_t>(r.events.size());
  out.has_interval = (x.status & status::kBackgroundOnly) != status::kBackgroundOnly;
  if (out.has_interval) {
    out.endpoints = x.endpoints;
    auto fraction_at = [&r](std::int64_t i) {
      if (i <= 0) return 0.0;
      if (i > static_cast<std::int64_t>(r.events.size())) return 1.0;
      return r.events[static_cast<std::size_t>(i - 1)];
    };
    out.interval = {fraction_at(out.endpoints[0]), fraction_at(out.endpoints[1])};
  }
  for (std::size_t k = 0; k < x.extra_roots.size() && k < out.extra_roots.size(); ++k) out.extra_roots[k] = x.extra_roots[k];
  out.messages = std::move(x.console);
  out.table_warnings = tables.warnings();
  return out;
}

}  // namespace ul::frontend
