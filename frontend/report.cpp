#include "report.hpp"

#include <cmath>
#include <cstdio>

#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "statistic/fmin.hpp"
#include "upperlim/version.hpp"

namespace ul::frontend {

using analysis::flag_set;
using analysis::kStatusFlags;
using analysis::number_text;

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

double fmin_of(std::int64_t ifmin) { return kFmin[static_cast<std::size_t>(ifmin)]; }

// The fmin values as a person writes them (the table holds single-precision values).
std::string fmin_text(std::int64_t ifmin) { return readable(static_cast<float>(fmin_of(ifmin))); }

}  // namespace

// A real in its shortest exact form, always with a point or an exponent so
// that every JSON reader takes it as a real; null when it is not finite.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  std::string s = number_text(v);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string result_line(const Report& r) {
  static const io::Format fmt("(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)");
  const LimitResult& x = r.result;
  // After the background-only exit no interval was chosen; the batch
  // program's fields then hold what a fresh run starts from, zero.
  const std::int64_t e1 = x.has_interval ? x.endpoints[0] : 0;
  const std::int64_t e2 = x.has_interval ? x.endpoints[1] : 0;
  return io::format_record(fmt, {x.limit * r.scale, r.pass_value, x.status, e1, e2, x.extra_roots[0] * r.scale,
                                 x.extra_roots[1] * r.scale});
}

std::string text_report(const Report& r) {
  const Request& q = r.request;
  const LimitResult& x = r.result;
  std::string s;
  s += "Upper limit on the expected number of signal events at " + readable(100.0 * q.cl) +
       " % confidence: " + fixed(x.limit, 6) + "\n";
  if (r.scale != 1.0) {
    s += "  in the units of " + r.events_name + " (times ScaleNum/ScaleDen = " + readable(r.scale) +
         "): " + readable(x.limit * r.scale) + "\n";
  }
  s += "  events:           " + std::to_string(x.n_events) + " (from " + r.events_name + ")\n";
  s += "  minimum fraction: fmin = " + fmin_text(q.ifmin) + " (Ifmin " + std::to_string(q.ifmin) + ")\n";
  if (q.mub > 0.0) {
    s += "  known background: " + readable(q.mub) + " expected events, taken off the limit\n";
  } else {
    s += "  known background: none\n";
  }
  if (x.has_interval) {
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
  bool any = false;
  std::string flags;
  for (const auto& f : kStatusFlags) {
    if (!flag_set(x.status, f)) continue;
    any = true;
    flags += "    " + std::string(f.name) + ": " + std::string(f.meaning) + "\n";
  }
  s += "  status word:      " + std::to_string(x.status) + (any ? "\n" + flags : " (no flags)\n");
  if ((x.status & (status::kTwoOrThreeRoots | status::kMovedAboveLaterCrossing)) != 0) {
    s += "  other crossings:  " + readable(x.extra_roots[0]) + " and " + readable(x.extra_roots[1]) + "\n";
  }
  for (const auto& m : x.messages) s += "  library message:  " + m + "\n";
  return s;
}

std::string json_report(const Report& r) {
  const Request& q = r.request;
  const LimitResult& x = r.result;
  std::string s = "{";
  s += "\"version\": " + json_string(ul::kVersion);
  s += ", \"schema_version\": " + std::to_string(kJsonSchemaVersion);
  s += ", \"limit\": " + json_number(x.limit);
  s += ", \"cl\": " + json_number(q.cl);
  s += ", \"ifmin\": " + std::to_string(q.ifmin);
  s += ", \"fmin\": " + json_number(fmin_of(q.ifmin));
  s += ", \"mub\": " + json_number(q.mub);
  s += ", \"n_events\": " + std::to_string(x.n_events);
  s += ", \"status\": " + std::to_string(x.status);
  s += ", \"flags\": {";
  for (std::size_t i = 0; i < kStatusFlags.size(); ++i) {
    if (i > 0) s += ", ";
    s += json_string(kStatusFlags[i].name) + ": " + (flag_set(x.status, kStatusFlags[i]) ? "true" : "false");
  }
  s += "}";
  if (x.has_interval) {
    s += ", \"endpoints\": [" + std::to_string(x.endpoints[0]) + ", " + std::to_string(x.endpoints[1]) + "]";
    s += ", \"interval\": [" + json_number(x.interval[0]) + ", " + json_number(x.interval[1]) + "]";
  } else {
    s += ", \"endpoints\": null, \"interval\": null";
  }
  s += ", \"extra_roots\": [" + json_number(x.extra_roots[0]) + ", " + json_number(x.extra_roots[1]) + "]";
  if (r.events_per_unit) {
    s += ", \"events_per_unit\": " + json_number(*r.events_per_unit);
    s += ", \"scaled_limit\": " + json_number(x.limit / *r.events_per_unit);
    s += ", \"parameter\": " + json_number(r.parameter);
  } else {
    s += ", \"scale\": " + json_number(r.scale);
    s += ", \"scaled_limit\": " + json_number(x.limit * r.scale);
    s += ", \"pass_value\": " + json_number(r.pass_value);
  }
  s += ", \"events_file\": " + json_string(r.events_name);
  if (!r.hypothesis.empty()) s += ", \"hypothesis\": " + json_string(r.hypothesis);
  if (!r.hypotheses_file.empty()) s += ", \"hypotheses_file\": " + json_string(r.hypotheses_file);
  s += ", \"messages\": [";
  for (std::size_t i = 0; i < x.messages.size(); ++i) {
    if (i > 0) s += ", ";
    s += json_string(x.messages[i]);
  }
  s += "]";
  if (!r.expected_json.empty()) s += ", \"expected\": " + r.expected_json;
  s += "}\n";
  return s;
}

}  // namespace ul::frontend
