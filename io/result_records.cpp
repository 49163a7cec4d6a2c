#include "io/result_records.hpp"

#include <array>

#include "io/format.hpp"
#include "io/record_writer.hpp"

namespace ul::io {

std::string result_line(const Result& r, double scale, double pass_value) {
  static const Format fmt("(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)");
  // A crossing that was not found is written as the record's zero, scaled
  // like the others (a negative scale gives -0.000000E+00, as the batch
  // program has always written it).
  std::array<double, 2> roots{};
  for (std::size_t k = 0; k < roots.size() && k < r.extra_roots.size(); ++k) roots[k] = r.extra_roots[k];
  return format_record(
      fmt, {r.limit * scale, pass_value, r.status, r.endpoints[0], r.endpoints[1], roots[0] * scale, roots[1] * scale});
}

void add_result_fields(JsonObject& json, const Result& r) {
  json.number("limit", r.limit)
      .number("cl", r.cl)
      .integer("ifmin", r.ifmin)
      .number("fmin", r.fmin())
      .number("known_background", r.mub)
      .integer("n_events", r.n_events)
      .integer("status", r.status)
      .boolean("valid", r.valid());
  JsonObject flags;
  for (const auto& f : status::kFlags) flags.boolean(f.name, status::is_set(r.status, f));
  json.object("flags", flags);
  if (r.has_interval()) {
    std::string endpoints = "[";
    endpoints += std::to_string(r.endpoints[0]);
    endpoints += ", ";
    endpoints += std::to_string(r.endpoints[1]);
    endpoints += ']';
    json.raw("endpoints", endpoints).numbers("interval", r.interval);
  } else {
    json.null("endpoints").null("interval");
  }
  json.numbers("extra_roots", r.extra_roots);
  std::string warnings = "[";
  for (std::size_t i = 0; i < r.warnings.size(); ++i) {
    const Warning& w = r.warnings[i];
    JsonObject o;
    o.string("kind", kind_name(w.kind)).string("file", w.file).string("message", w.message);
    warnings += (i > 0 ? ", " : "") + o.text();
  }
  json.raw("warnings", warnings + "]");
  std::string messages = "[";
  const std::vector<std::string> lines = r.messages();
  for (std::size_t i = 0; i < lines.size(); ++i) messages += (i > 0 ? ", " : "") + json_string(lines[i]);
  json.raw("messages", messages + "]");
}

}  // namespace ul::io
