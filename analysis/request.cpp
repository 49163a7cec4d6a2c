#include "analysis/request.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include "statistic/fmin.hpp"
#include "statistic/records.hpp"
#include "tables/layout/files.hpp"

namespace ul::analysis {

std::string number_text(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::size_t max_events() noexcept { return static_cast<std::size_t>(kMaxEvents); }

std::optional<FractionProblem> check_fractions(std::span<const double> fractions) {
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    const double v = fractions[i];
    if (!std::isfinite(v)) return FractionProblem{i, v, "is not a finite number"};
    if (v < 0.0 || v > 1.0) return FractionProblem{i, v, "lies outside the range 0 to 1"};
    if (i > 0 && v < fractions[i - 1]) {
      return FractionProblem{i, v,
                             "is below the one before it (" + number_text(fractions[i - 1]) +
                                 "); the fractions must be in increasing order"};
    }
  }
  return std::nullopt;
}

std::string_view parameter_name(Param p) noexcept {
  switch (p) {
    case Param::CL: return "CL";
    case Param::Ifmin: return "Ifmin";
    case Param::Fmin: return "fmin";
    case Param::MuB: return "muB";
    case Param::Events: return "FC";
    case Param::Background: return "FB";
    case Param::Tables: return "tables";
  }
  return "FC";
}

Param param_of(const ArgumentError& e) noexcept {
  for (Param p : {Param::CL, Param::Ifmin, Param::Fmin, Param::MuB, Param::Events, Param::Background, Param::Tables}) {
    if (e.parameter() == parameter_name(p)) return p;
  }
  return Param::Events;  // "N", the number of events, and any other name
}

namespace {

std::string range_of(Param p) {
  switch (p) {
    case Param::CL: return std::string(kCLRange);
    case Param::Ifmin: return std::string(kIfminRange);
    case Param::Fmin: return "0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5";
    case Param::MuB: return "0 or above (finite)";
    case Param::Events: return "at most " + std::to_string(kMaxEvents) + " increasing fractions from 0 to 1";
    case Param::Background: return "one fraction from 0 to 1 per event, increasing, with a known background above 0";
    case Param::Tables: return "a directory holding the seven table files";
  }
  return {};
}

}  // namespace

ArgumentError request_error(Param p, const std::string& message) {
  return ArgumentError(std::string(parameter_name(p)), range_of(p), message);
}

std::int64_t ifmin_for_fmin(double fmin) {
  // The library holds the fmin values at single precision: a decimal value
  // that rounds to the same float selects that column.
  if (std::isfinite(fmin)) {
    for (std::int64_t k = kMinIfmin; k <= kMaxIfmin; ++k) {
      if (static_cast<float>(fmin) == static_cast<float>(kFmin[static_cast<std::size_t>(k)])) return k;
    }
  }
  throw request_error(Param::Fmin, "the minimum interval fraction " + number_text(fmin) +
                                       " is not one of the accepted values 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5");
}

namespace {

void check_list(Param param, const char* what, std::span<const double> v) {
  if (auto p = check_fractions(v)) {
    throw request_error(param, std::string(what) + " " + std::to_string(p->index + 1) + ": the fraction " +
                                   number_text(p->value) + " " + p->reason);
  }
}

}  // namespace

void validate(const Request& r) {
  // The range UpperLim accepts; a NaN fails the test too.
  if (!cl_accepted(r.cl)) {
    throw request_error(Param::CL, "the confidence level " + number_text(r.cl) + " lies outside the accepted range " +
                                       std::string(kCLRange));
  }
  if (!ifmin_accepted(r.ifmin)) {
    throw request_error(Param::Ifmin, "Ifmin " + std::to_string(r.ifmin) + " lies outside the accepted range " +
                                          std::string(kIfminRange));
  }
  if (!(std::isfinite(r.mub) && r.mub >= 0.0)) {
    throw request_error(Param::MuB,
                        "the known background " + number_text(r.mub) + " must be a finite number of at least 0");
  }
  const auto n = static_cast<std::int64_t>(r.events.size());
  if (n > kMaxEvents) {
    throw request_error(Param::Events,
                        std::to_string(n) + " events; at most " + std::to_string(kMaxEvents) + " are accepted");
  }
  check_list(Param::Events, "event", r.events);
  if (r.mub > 0.0) {
    if (r.background.empty() && !r.events.empty()) {
      throw request_error(Param::Background,
                          "a known background needs its cumulative fraction at each event; none were given");
    }
    if (r.background.size() != r.events.size()) {
      throw request_error(Param::Background, std::to_string(r.background.size()) + " background fractions for " +
                                                 std::to_string(n) +
                                                 " events; a known background needs one fraction for each event");
    }
    check_list(Param::Background, "background fraction of event", r.background);
  } else if (!r.background.empty()) {
    throw request_error(Param::Background,
                        "background fractions were given with no known background; give its expected number "
                        "(above 0) as well");
  }
  if (!r.tables.empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(r.tables, ec)) {
      throw request_error(Param::Tables, r.tables.string() + " is not a directory");
    }
    // Every file must come from this directory: a file missing here would
    // otherwise be taken silently from one of the other places searched. The
    // three of the critical values first, the first missing one named.
    constexpr auto kFiles = tables::layout::reordered({4, 5, 6, 0, 1, 2, 3});
    std::string all;
    for (std::string_view f : kFiles) all += (all.empty() ? "" : ", ") + std::string(f);
    for (std::string_view f : kFiles) {
      if (!std::filesystem::is_regular_file(r.tables / f, ec)) {
        throw request_error(Param::Tables, r.tables.string() + " holds no table file " + std::string(f) +
                                               " (it needs all of " + all + ")");
      }
    }
  }
}

}  // namespace ul::analysis
