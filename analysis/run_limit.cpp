#include "analysis/run_limit.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"
#include "upperlim/upperlim.hpp"

namespace ul::analysis {

namespace {

// The console line of a refusal without its leading blanks and newline.
std::string trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  return std::string(line);
}

// CMaxinf stops the computation for a CL or Ifmin outside the ranges of the
// loaded tables; those ranges follow from the files (their number of CL
// points and fmin columns). The loaded tables are asked directly, before the
// search starts; the refusal names the parameter at fault and the range the
// tables serve, and its console line only goes into the message.
void check_against_tables(const Request& r, const Tables& tables) {
  const Lookups lookups(tables.store(), LookupSwitches{});
  if (const auto refusal = lookups.cmax_refusal(r.cl, r.ifmin)) {
    const bool about_ifmin = refusal->parameter == "Ifmin";
    const std::string what =
        about_ifmin ? "Ifmin " + std::to_string(r.ifmin) : "the confidence level " + number_text(r.cl);
    throw TableRangeError(std::string(parameter_name(about_ifmin ? Param::Ifmin : Param::CL)), refusal->range,
                          refusal->file,
                          what + " is not covered by the table files in use (" + trimmed(refusal->line) + ")");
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

void set_installed_tables(const std::filesystem::path& dir) { tables::set_installed_table_directory(dir); }

Result compute_limit(const Request& r) {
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
  } catch (const ArgumentError& e) {
    // Never reached for a request that passed the checks above.
    throw LibraryStop(e);
  }
  x.mub = r.mub;  // as given, also where it is 0 (no background)
  return x;
}

}  // namespace ul::analysis
