// One limit computation for a front end: the request is checked, the tables
// are taken from the directory asked for, UpperLim runs with its console
// lines collected, and everything it leaves in the shared records is copied
// into a result of its own.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/request.hpp"

namespace ul::frontend {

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
};

/// A library routine stopped the computation although the request passed
/// every check (a table file whose ranges are narrower than the shipped ones).
class LibraryStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Checks the request (ArgumentError), points the table search at
/// request.tables (reloading the tables when it changes) and computes the
/// limit. A malformed or missing table file throws ul::FatalError; the tables
/// are then reloaded on the next call.
LimitResult compute_limit(const Request& request);

/// One named flag of the status word.
struct StatusFlag {
  std::string_view name;     // e.g. "search_failed"
  std::int64_t value;        // its bits in the status word
  std::string_view meaning;  // one line for a person
};
inline constexpr std::array<StatusFlag, 8> kStatusFlags = {{
    {"estimate_not_converged", 1, "the large-N starting estimate did not converge in five passes"},
    {"estimate_y_status_1", 4, "the starting estimate carried CL below f = 0.01 for some m"},
    {"estimate_y_status_2", 8, "the starting estimate used the normal approximation for some m"},
    {"final_y_status_1", 16, "the converged estimate carried CL below f = 0.01 for its m"},
    {"final_y_status_2", 32, "the converged estimate used the normal approximation for its m"},
    {"search_failed", 64, "the root search failed: the limit is not valid"},
    {"background_only", 192, "the known background alone is already excluded: the limit is 0"},
    {"multiple_roots", 256, "the small-mu scan found several crossings; the limit is the highest"},
}};

/// Whether the flag is set in the status word. background_only holds both
/// bits 6 and 7; search_failed is bit 6 without bit 7.
bool flag_set(std::int64_t status, const StatusFlag& flag);

}  // namespace ul::frontend
