// What one limit computation gives (ul::Result), with the warnings that come
// with it, and the list of its fields by name: the one schema that the result
// line, the option program's JSON and the Python module's Result follow.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "upperlim/status.hpp"

namespace ul {

/// The minimum interval fraction that Ifmin 1..7 selects, as a person writes
/// it (index 0 is not used). The search compares with the single-precision
/// value of each; results echo these.
inline constexpr std::array<double, 8> kFminValues = {0.0, 0.0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5};

/// Something a person should know about a result that does not change it: so
/// far, where the tables it was computed from came from.
struct Warning {
  enum class Kind {
    QuickTables,         ///< the table set was made with --quick: limits from it are not accurate
    UnrecordedTable,     ///< a table file matches no manifest: where it came from is not recorded
    UncheckedTable,      ///< the manifest or the file could not be read for the check
    HalfSwitchedTables,  ///< the table set is being replaced (or its replacement was interrupted)
  };
  Kind kind = Kind::UnrecordedTable;
  std::string file;     ///< the table file the check was made on, as it was opened
  std::string message;  ///< one line for a person, naming the directory
};

/// The name of a warning's kind in JSON and Python ("quick_tables", ...).
[[nodiscard]] constexpr std::string_view kind_name(Warning::Kind kind) noexcept {
  switch (kind) {
    case Warning::Kind::QuickTables: return "quick_tables";
    case Warning::Kind::UnrecordedTable: return "unrecorded_table";
    case Warning::Kind::UncheckedTable: return "unchecked_table";
    case Warning::Kind::HalfSwitchedTables: return "half_switched_tables";
  }
  return "unrecorded_table";
}

/// What one limit computation gives. The fields are those of kResultFields,
/// in its order; everything else a front end shows (a scale, a file name, a
/// hypothesis) is its own context beside the result.
struct Result {
  /// The upper limit on the expected number of signal events, the known
  /// background taken off (0 when the background alone is excluded).
  double limit = 0.0;
  /// The confidence level, the Ifmin and the known background the limit was
  /// computed for, as given.
  double cl = 0.0;
  std::int64_t ifmin = 1;
  double mub = 0.0;
  /// The number of events.
  std::int64_t n_events = 0;
  /// The status word; its flags are named in ul::status::kFlags.
  std::int64_t status = 0;
  /// The events bounding the interval that set the limit (0 stands for the
  /// lower end of the range, N + 1 for the upper end), and the signal
  /// fractions there (0 and 1 at the ends of the range); {0, 0} for N = 0
  /// and for the background-only exit, where no interval is chosen
  /// (has_interval()).
  std::array<std::int64_t, 2> endpoints{};
  std::array<double, 2> interval{};
  /// The other crossings, known background taken off: the lower crossings of
  /// the small-mu scan (multiple_roots), or the crossing found first and the
  /// point where the statistic fell back (moved_above_later_crossing); empty
  /// unless one of those flags is set.
  std::vector<double> extra_roots;
  /// The warnings about the tables the limit was computed from.
  std::vector<Warning> warnings;
  /// The lines the library wrote to its console during the computation,
  /// each without its newline: messages for people.
  std::vector<std::string> console;

  /// The minimum interval fraction, as written (0, 0.01, ... 0.5).
  [[nodiscard]] double fmin() const noexcept {
    return ifmin >= 1 && ifmin <= 7 ? kFminValues[static_cast<std::size_t>(ifmin)] : 0.0;
  }
  /// False only when the root search failed (status::valid).
  [[nodiscard]] bool valid() const noexcept { return status::valid(status); }
  /// Whether an interval set the limit (not after the background-only exit).
  [[nodiscard]] bool has_interval() const noexcept {
    return (status & status::kBackgroundOnly) != status::kBackgroundOnly;
  }
  /// Every line for a person the computation gave: each warning's message,
  /// then the library's console lines (the "messages" field).
  [[nodiscard]] std::vector<std::string> messages() const {
    std::vector<std::string> out;
    out.reserve(warnings.size() + console.size());
    for (const auto& w : warnings) out.push_back(w.message);
    out.insert(out.end(), console.begin(), console.end());
    return out;
  }
  [[nodiscard]] bool has(const status::Flag& flag) const noexcept { return status::is_set(status, flag); }
  /// Whether every bit of `bits` is set (for kSearchFailed: and not the
  /// background-only exit).
  [[nodiscard]] bool has(std::int64_t bits) const noexcept {
    return status::is_set(status, status::Flag{"", bits, ""});
  }
};

/// One field of a result as JSON and Python show it: its name, its form (in
/// words common to both: a list is a JSON array and a Python tuple or list,
/// "none" is JSON's null and Python's None) and its meaning.
struct ResultField {
  std::string_view name;
  std::string_view form;
  std::string_view meaning;
};

/// The fields of a result, in the order JSON writes them and Python's
/// to_dict() gives them. The option program adds its context after them.
inline constexpr std::array<ResultField, 14> kResultFields = {{
    {"limit", "number",
     "the upper limit on the expected number of signal events, the known background taken off; 0 when the known "
     "background alone is already excluded"},
    {"cl", "number", "the confidence level, as given"},
    {"ifmin", "integer", "1 to 7: which minimum interval fraction was used"},
    {"fmin", "number", "the minimum interval fraction, as written: 0, 0.01, 0.02, 0.05, 0.1, 0.2 or 0.5"},
    {"known_background", "number", "the expected number of known background events, as given (0: none)"},
    {"n_events", "integer", "the number of events"},
    {"status", "integer", "the status word, exactly as in the result line of ULoutput"},
    {"valid", "boolean", "false only when the root search failed (flag search_failed); then the limit is not valid"},
    {"flags", "name to boolean", "the status word by flag name, every flag of the status word listed"},
    {"endpoints", "pair of integers, or none",
     "the events bounding the interval that set the limit (0 is the lower end of the range, N+1 the upper end); "
     "none when the known background alone is excluded"},
    {"interval", "pair of numbers, or none",
     "the signal fractions at the endpoints; none when the known background alone is excluded"},
    {"extra_roots", "list of numbers, empty or two",
     "the other crossings, known background taken off: the lower crossings of the small-mu scan (multiple_roots), "
     "or the crossing found first and where the statistic fell back (moved_above_later_crossing); empty when there "
     "are none"},
    {"warnings", "list of {kind, file, message}",
     "about the tables the limit was computed from: kind is quick_tables, unrecorded_table, unchecked_table or "
     "half_switched_tables, file the table file checked, message one line for a person"},
    {"messages", "list of texts",
     "every line for people the computation gave: the message of each warning, then the lines the library wrote "
     "to its console"},
}};

}  // namespace ul
