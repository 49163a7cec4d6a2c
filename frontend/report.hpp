// The three ways the option program writes a result: the batch program's
// 89-column result line (io::result_line), a few lines of text for a person,
// and one JSON object a line (the result's fields by io::add_result_fields,
// then the option program's context beside them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "analysis/exclusion.hpp"
#include "io/json.hpp"
#include "upperlim/result.hpp"

namespace ul::frontend {

/// A result with what the option program shows beside it.
struct Report {
  const Result& result;
  double scale = 1.0;         // ScaleNum / ScaleDen of a ULinput file, 1 for a list
  double pass_value = 0.0;    // PassValue of a ULinput file, 0 for a list
  std::string events_name{};  // how the event file is named
  std::string hypothesis{};   // the hypothesis of a line of a hypotheses file (empty: none)
  // A hypothesis of a spectra file: its scale is the expected number of signal
  // events per unit of the quantity limited, so the scaled limit is the limit
  // divided by it. JSON writes it as "events_per_unit" (never "scale", which
  // keeps its one meaning, a factor) with "parameter" and "hypotheses_file",
  // and no pass value.
  std::optional<double> events_per_unit{};
  double parameter = 0.0;
  std::string hypotheses_file{};
  std::optional<io::JsonObject> expected{};  // the expected limit of the same hypothesis (toys), if any
};

/// The batch program's line: io::result_line with the report's scale and
/// pass value.
[[nodiscard]] std::string result_line(const Report& r);

/// A short account for a person: the limit, the settings, the interval,
/// whether the limit is valid, the status flags in words, and any console
/// lines of the library.
[[nodiscard]] std::string text_report(const Report& r);

/// Version of the layout of the JSON lines: raised whenever a field is
/// removed or renamed or changes its meaning or form (a new field leaves it).
inline constexpr int kJsonSchemaVersion = 3;

/// One JSON line (newline included): "version" (the program's),
/// "schema_version", the result's fields (ul::kResultFields), then the
/// context: the scale and scaled limit, the pass value or the hypothesis's
/// parameter, the event file, the hypothesis and its file, the expected limit.
[[nodiscard]] std::string json_report(const Report& r);

/// How the toys of an expected limit were made, as its JSON object echoes it.
struct ToyEcho {
  std::uint64_t seed = 0;
  double background = 0.0;
  std::string shape;  // the file of the background's shape; empty: uniform
  double cl = 0.9;
  std::int64_t ifmin = 1;
};

/// The JSON object of an expected limit: the toys' settings, the quantiles
/// with their errors and intervals, the median, the failed toys; with
/// `events_per_unit` also the quantiles, errors and median divided by it.
[[nodiscard]] io::JsonObject expected_json(const analysis::ExpectedLimit& e, const ToyEcho& toys,
                                           std::optional<double> events_per_unit);

/// The JSON line of an expected limit alone: "version", "schema_version",
/// "expected".
[[nodiscard]] std::string expected_report(const io::JsonObject& expected);

}  // namespace ul::frontend
