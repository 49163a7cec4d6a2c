#include "arguments.hpp"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace ul::frontend {

using analysis::Param;

const char* range_of(Param p) {
  switch (p) {
    case Param::CL: return "the confidence level must lie in 0.8 to 0.995";
    case Param::Ifmin: return "Ifmin must be an integer from 1 to 7";
    case Param::Fmin: return "fmin must be one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5";
    case Param::MuB: return "the known background must be a finite number of at least 0";
    default: return "";
  }
}

const char* option_of(Param p) {
  switch (p) {
    case Param::CL: return "--cl";
    case Param::Ifmin: return "--ifmin";
    case Param::Fmin: return "--fmin";
    case Param::MuB: return "--known-background";
    case Param::Events: return "EVENTS";
    case Param::Background: return "--known-background-fractions";
    case Param::Tables: return "--tables";
  }
  return "";
}

namespace {

// `text` without a leading '+', converted whole into `v`.
template <class T>
bool convert(const std::string& text, T& v) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  return !t.empty() && res.ec == std::errc() && res.ptr == t.data() + t.size();
}

}  // namespace

double parse_double(Param p, const std::string& text) {
  double v = 0.0;
  if (!convert(text, v)) {
    throw UsageError(option_of(p), "\"" + text + "\" is not a number; " + range_of(p), range_of(p));
  }
  return v;
}

std::int64_t parse_int(Param p, const std::string& text) {
  std::int64_t v = 0;
  if (!convert(text, v)) {
    throw UsageError(option_of(p), "\"" + text + "\" is not an integer; " + range_of(p), range_of(p));
  }
  return v;
}

std::int64_t parse_count(const std::string& option, const std::string& text, std::int64_t lo, std::int64_t hi) {
  std::int64_t v = 0;
  if (!convert(text, v) || v < lo || v > hi) {
    throw UsageError(option,
                     "\"" + text + "\" is not an integer from " + std::to_string(lo) + " to " + std::to_string(hi));
  }
  return v;
}

io::Layout parse_layout(const std::string& option, const std::string& text, const char* fixed_name, bool npy) {
  if (text == fixed_name) return io::Layout::Fixed;
  if (text == "list") return io::Layout::List;
  if (npy && text == "npy") return io::Layout::Npy;
  throw UsageError(option, "\"" + text + "\" is not one of " + fixed_name + ", list" + (npy ? ", npy" : ""));
}

void check_scaled(const ul::Result& r, double scale, const std::string& input) {
  bool finite = std::isfinite(r.limit * scale);
  for (double x : r.extra_roots) finite = finite && std::isfinite(x * scale);
  if (!finite) {
    throw ul::FatalError(input, 0,
                         input + ": the limit " + analysis::number_text(r.limit) + " scaled by " +
                             analysis::number_text(scale) +
                             " (ScaleNum/ScaleDen or SCALE) is beyond the largest number a result can "
                             "hold; nothing is written");
  }
}

void check_file(const std::string& option, const io::FractionFile& f) {
  if (auto p = analysis::check_fractions(f.values)) {
    throw UsageError(option + " (" + f.name + ")", f.unit + " " + std::to_string(f.lines[p->index]) +
                                                       ": the fraction " + analysis::number_text(p->value) + " " +
                                                       p->reason);
  }
}

}  // namespace ul::frontend
