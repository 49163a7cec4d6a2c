// The three ways the option program writes a result: the batch program's
// 89-column result line, a few lines of text for a person, and JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"

namespace ul::frontend {

using analysis::LimitResult;
using analysis::Request;

struct Report {
  const Request& request;
  const LimitResult& result;
  double scale = 1.0;       // ScaleNum / ScaleDen of a ULinput file, 1 for a list
  double pass_value = 0.0;  // PassValue of a ULinput file, 0 for a list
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
  std::string expected_json{};  // the JSON object of the expected limit, or empty for none
};

/// A real in its shortest exact form for JSON, with a point or an exponent;
/// null when it is not finite.
std::string json_number(double v);

/// A JSON string literal.
std::string json_string(std::string_view s);

/// "(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)": the limit and the extra roots
/// times the scale, the pass value, the status word and the endpoints, as
/// the batch program appends it to ULoutput (newline included).
std::string result_line(const Report& r);

/// A short account for a person: the limit, the settings, the interval, the
/// status flags in words, and any console lines of the library.
std::string text_report(const Report& r);

/// Version of the layout of the JSON object: raised whenever a field is
/// removed or renamed or changes its meaning (a new field leaves it).
inline constexpr int kJsonSchemaVersion = 1;

/// One JSON object (newline included); numbers in their shortest exact form,
/// a value that is not finite as null. It starts with "version" (the
/// program's) and "schema_version" (kJsonSchemaVersion).
std::string json_report(const Report& r);

}  // namespace ul::frontend
