// One limit computation for a front end: the request is checked, the tables
// are taken from the directory asked for (loaded once per directory), and
// the limit is computed on a workspace of its own with its console lines
// collected. Any number of threads may compute limits at once.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/request.hpp"
#include "upperlim/status.hpp"
#include "upperlim/upperlim.hpp"

namespace ul::analysis {

struct LimitResult {
  double limit = 0.0;           // upper limit on the expected signal, known background taken off
  std::int64_t status = 0;      // UpperLim's status word
  std::int64_t n_events = 0;
  // The interval that set the limit, between events endpoints[0] and
  // endpoints[1] (0 is the lower end of the range, N+1 the upper end); absent
  // when the known background alone is excluded and no interval was chosen.
  bool has_interval = false;
  std::array<std::int64_t, 2> endpoints{};
  std::array<double, 2> interval{};  // signal fractions at the two endpoints
  std::array<double, 2> extra_roots{};
  std::vector<std::string> messages;  // console lines the library wrote, each without its newline
  // The warnings the loading of the tables gave (written on standard error
  // when they were loaded), each one line.
  std::vector<std::string> table_warnings;
};

/// A library routine stopped the computation although the request passed
/// every check (a table file whose ranges are narrower than the shipped ones).
/// parameter() and range() are those of the argument it refused, when known.
class LibraryStop : public Error {
 public:
  using Error::Error;
  explicit LibraryStop(const ArgumentError& cause)
      : Error(std::string("the library stopped the computation: ") + cause.what()),
        parameter_(cause.parameter()),
        range_(cause.range()) {}
  [[nodiscard]] const std::string& parameter() const noexcept { return parameter_; }
  [[nodiscard]] const std::string& range() const noexcept { return range_; }

 private:
  std::string parameter_;
  std::string range_;
};

/// Checks the request (ul::ArgumentError), takes the tables of request.tables
/// (tables_for) and computes the limit. A malformed or missing table file
/// throws ul::TableError (a ul::FatalError); that directory is loaded again
/// on the next call. Safe to call from any number of threads at once.
LimitResult compute_limit(const Request& request);

/// The tables of `dir` (empty: the usual search), loaded on first use and
/// kept for the process; safe from any thread.
const Tables& tables_for(const std::filesystem::path& dir);

/// The named flags of the status word: the library's one table.
using StatusFlag = status::Flag;
inline constexpr const auto& kStatusFlags = status::kFlags;

/// Whether the flag is set in the status word. background_only holds both
/// bits 6 and 7; search_failed is bit 6 without bit 7.
bool flag_set(std::int64_t status, const StatusFlag& flag);

}  // namespace ul::analysis
