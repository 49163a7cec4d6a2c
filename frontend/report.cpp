#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "io/result_records.hpp"
#include "upperlim/version.hpp"

namespace ul::frontend {

namespace {

std::string fixed(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

// A readable number: six significant digits.
std::string readable(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// `text` after `head`, wrapped at word boundaries within 100 columns, each
// further line indented like the first one's text.
std::string wrapped(const std::string& head, std::string_view text) {
  constexpr std::size_t kWidth = 100;
  std::string out = head;
  std::size_t column = head.size();
  const std::string indent(std::min<std::size_t>(head.size(), 40), ' ');
  bool first = true;
  while (!text.empty()) {
    const auto blank = text.find(' ');
    const std::string_view word = text.substr(0, blank);
    if (!first && column + 1 + word.size() > kWidth) {
      out += "\n" + indent;
      column = indent.size();
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
  }
  return out + "\n";
}

}  // namespace

std::string result_line(const Report& r) { return io::result_line(r.result, r.scale, r.pass_value); }

std::string text_report(const Report& r) {
  const Result& x = r.result;
  std::string s;
  s += "Upper limit on the expected number of signal events at " + readable(100.0 * x.cl) +
       " % confidence: " + fixed(x.limit, 6) + "\n";
  if (r.scale != 1.0) {
    s += "  in the units of " + r.events_name + " (times ScaleNum/ScaleDen = " + readable(r.scale) +
         "): " + readable(x.limit * r.scale) + "\n";
  }
  s += "  events:           " + std::to_string(x.n_events) + " (from " + r.events_name + ")\n";
  s += "  minimum fraction: fmin = " + readable(x.fmin()) + " (Ifmin " + std::to_string(x.ifmin) + ")\n";
  if (x.mub > 0.0) {
    s += "  known background: " + readable(x.mub) + " expected events, taken off the limit\n";
  } else {
    s += "  known background: none\n";
  }
  if (x.has_interval()) {
    const std::int64_t inside = x.endpoints[1] - x.endpoints[0] - 1;
    s += "  interval:         between event " + std::to_string(x.endpoints[0]) + " and event " +
         std::to_string(x.endpoints[1]) + " (fractions " + readable(x.interval[0]) + " to " + readable(x.interval[1]) +
         "; " + std::to_string(inside) + (inside == 1 ? " event" : " events") + " inside, width " +
         readable(x.interval[1] - x.interval[0]) + ")\n";
    s += "                    (event 0 is the lower end of the range, event " + std::to_string(x.n_events + 1) +
         " the upper end)\n";
  } else {
    s += "  interval:         none (the known background alone is excluded)\n";
  }
  s += std::string("  valid:            ") + (x.valid() ? "yes" : "no, the root search failed") + "\n";
  std::string flags;
  for (const auto& f : status::kFlags) {
    if (x.has(f)) flags += wrapped("    " + std::string(f.name) + ": ", f.meaning);
  }
  s += "  status word:      " + std::to_string(x.status) + (flags.empty() ? " (no flags)\n" : "\n" + flags);
  if (x.extra_roots.size() == 2) {
    s += "  other crossings:  " + readable(x.extra_roots[0]) + " and " + readable(x.extra_roots[1]) + "\n";
  }
  for (const auto& m : x.console) s += "  library message:  " + m + "\n";
  return s;
}

std::string json_report(const Report& r) {
  const Result& x = r.result;
  io::JsonObject o;
  o.string("version", kVersion).integer("schema_version", kJsonSchemaVersion);
  io::add_result_fields(o, x);
  if (r.events_per_unit) {
    o.number("events_per_unit", *r.events_per_unit)
        .number("scaled_limit", x.limit / *r.events_per_unit)
        .number("parameter", r.parameter);
  } else {
    o.number("scale", r.scale).number("scaled_limit", x.limit * r.scale).number("pass_value", r.pass_value);
  }
  o.string("events_file", r.events_name);
  if (!r.hypothesis.empty()) o.string("hypothesis", r.hypothesis);
  if (!r.hypotheses_file.empty()) o.string("hypotheses_file", r.hypotheses_file);
  if (r.expected) o.object("expected", *r.expected);
  return o.text() + "\n";
}

io::JsonObject expected_json(const analysis::ExpectedLimit& e, const ToyEcho& toys,
                             std::optional<double> events_per_unit) {
  using analysis::QuantileEstimate;
  auto column = [&e](double QuantileEstimate::*field, double divisor) {
    std::vector<double> v;
    for (const auto& q : e.quantiles) v.push_back(q.*field / divisor);
    return v;
  };
  io::JsonObject o;
  o.integer("toys", static_cast<std::int64_t>(e.toys))
      .integer("seed", static_cast<std::int64_t>(toys.seed))
      .number("background_count", toys.background)
      .string("shape", toys.shape.empty() ? "uniform" : toys.shape)
      .number("cl", toys.cl)
      .integer("ifmin", toys.ifmin)
      .numbers("probabilities", column(&QuantileEstimate::probability, 1.0))
      .numbers("quantiles", column(&QuantileEstimate::value, 1.0))
      .numbers("errors", column(&QuantileEstimate::error, 1.0))
      .numbers("lower", column(&QuantileEstimate::lower, 1.0))
      .numbers("upper", column(&QuantileEstimate::upper, 1.0))
      .number("median", e.quantiles[2].value);
  if (events_per_unit) {
    o.numbers("scaled_quantiles", column(&QuantileEstimate::value, *events_per_unit))
        .numbers("scaled_errors", column(&QuantileEstimate::error, *events_per_unit))
        .number("scaled_median", e.quantiles[2].value / *events_per_unit);
  }
  o.integer("failed_toys", static_cast<std::int64_t>(e.failed)).string("error_method", analysis::kQuantileErrorMethod);
  return o;
}

std::string expected_report(const io::JsonObject& expected) {
  io::JsonObject o;
  o.string("version", kVersion).integer("schema_version", kJsonSchemaVersion).object("expected", expected);
  return o.text() + "\n";
}

}  // namespace ul::frontend
