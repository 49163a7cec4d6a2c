// A limit's result as the records that carry it: the 89-column line that the
// batch program appends to ULoutput (and the option program's `line`
// output), and the fields of its JSON object. Each is written here alone.
#pragma once

#include <string>

#include "io/json.hpp"
#include "upperlim/result.hpp"

namespace ul::io {

/// "(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)", newline included: the limit times
/// `scale`, `pass_value`, the status word, the two endpoints, and the two
/// extra roots times `scale` (0 times `scale` where there are none).
[[nodiscard]] std::string result_line(const Result& r, double scale, double pass_value);

/// Adds the fields of ul::kResultFields to `json`, in that order: the
/// result's own values, the settings as given, the flags by name (every one
/// of ul::status::kFlags), null endpoints and interval after the
/// background-only exit, the extra roots that there are.
void add_result_fields(JsonObject& json, const Result& r);

}  // namespace ul::io
