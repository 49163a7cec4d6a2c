#include "frontend/run_limit.hpp"

#include <optional>
#include <utility>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "search/records.hpp"
#include "search/upper_lim.hpp"
#include "tables/cmaxinf.hpp"
#include "tables/table_files.hpp"

namespace ul::frontend {

namespace {

// Collects the library's console lines while it lives, so that they can be
// handed to the caller instead of mixing with a front end's own output.
class ConsoleLines {
 public:
  explicit ConsoleLines(std::vector<std::string>& lines)
      : lines_(lines), previous_(io::set_console_sink([this](std::string_view text) { append(text); })) {}
  ~ConsoleLines() { io::set_console_sink(std::move(previous_)); }
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

 private:
  void append(std::string_view text) {
    while (!text.empty()) {
      const auto nl = text.find('\n');
      lines_.emplace_back(text.substr(0, nl));
      if (nl == std::string_view::npos) break;
      text.remove_prefix(nl + 1);
    }
  }
  std::vector<std::string>& lines_;
  io::ConsoleSink previous_;
};

// The table directory in force; the tables are reloaded whenever it changes.
void use_table_directory(const std::filesystem::path& dir) {
  static std::optional<std::filesystem::path> current;
  if (current && *current == dir) return;
  tables::set_table_directory(dir);
  tables::reset_tables();
  current = dir;
}

std::string joined(const std::vector<std::string>& lines, std::size_t from) {
  std::string s;
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!s.empty()) s += "; ";
    const auto b = lines[i].find_first_not_of(' ');
    s += b == std::string::npos ? std::string() : lines[i].substr(b);
  }
  return s;
}

// CMaxinf stops the program for a CL or Ifmin outside the ranges of the
// loaded tables; those ranges follow from the files (their number of CL
// points and fmin columns). One lookup on each of its three paths (the fine
// small-mu table, the low table, the main table) finds such a mismatch before
// the search starts; it also loads the tables, so a bad file shows up here.
void check_against_tables(const Request& r, std::vector<std::string>& lines) {
  for (double mu : {5.0, 20.0, 100.0}) {
    const std::size_t before = lines.size();
    try {
      (void)CMaxinf(r.cl, r.ifmin, mu);
    } catch (const ProgramStop&) {
      const std::string why = joined(lines, before);
      lines.resize(before);
      const bool about_ifmin = why.find("Ifmin") != std::string::npos;
      throw ArgumentError(about_ifmin ? Param::Ifmin : Param::CL,
                          (about_ifmin ? "Ifmin " + std::to_string(r.ifmin) : "the confidence level " + number_text(r.cl)) +
                              " is not covered by the table files in use (" + why + ")");
    }
  }
}

}  // namespace

bool flag_set(std::int64_t status, const StatusFlag& flag) {
  if (flag.value == 64) return (status & 64) != 0 && (status & 128) == 0;
  return (status & flag.value) == flag.value;
}

LimitResult compute_limit(const Request& r) {
  validate(r);
  use_table_directory(r.tables);

  LimitResult out;
  ConsoleLines console(out.messages);
  try {
    check_against_tables(r, out.messages);

    const auto n = static_cast<std::int64_t>(r.events.size());
    const std::size_t size = r.events.size() + 2;
    std::vector<double> FC(size, 0.0);
    std::vector<double> FB(size, 0.0);
    for (std::size_t i = 0; i < r.events.size(); ++i) FC[i + 1] = r.events[i];
    if (r.mub > 0.0) {
      for (std::size_t i = 0; i < r.background.size(); ++i) FB[i + 1] = r.background[i];
    }

    // The outputs a fresh run of the batch program starts from: UpperLim
    // leaves ExtraRoots (and, after the background-only exit, Endpoints) as
    // an earlier call left them.
    upperlimcom.Endpoints = {};
    upperlimcom.ExtraRoots = {};
    fupcom.mmax = 0;
    fupcom.istat = 0;

    std::int64_t status = 0;
    out.limit = UpperLim(r.cl, r.ifmin, n, FC.data(), r.mub, FB.data(), status);
    out.status = status;
    out.n_events = n;
    out.has_interval = (status & status_bits::kBackgroundOnly) != status_bits::kBackgroundOnly;
    if (out.has_interval) {
      out.endpoints = {upperlimcom.Endpoints[1], upperlimcom.Endpoints[2]};
      out.interval = {FC[static_cast<std::size_t>(out.endpoints[0])], FC[static_cast<std::size_t>(out.endpoints[1])]};
    }
    out.extra_roots = {upperlimcom.ExtraRoots[1], upperlimcom.ExtraRoots[2]};
  } catch (const ProgramStop&) {
    throw LibraryStop("the library stopped the computation: " + joined(out.messages, 0));
  } catch (const FatalError&) {
    // A table routine may have given up half way through its file; start
    // afresh next time.
    tables::reset_tables();
    throw;
  }
  return out;
}

}  // namespace ul::frontend
