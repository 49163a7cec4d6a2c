// What a front end asks of the limit computation, and the checks that every
// argument passes before any library routine sees it.
//
// The library routines stop the program on an argument that makes the
// computation meaningless (a confidence level or Ifmin out of range, too many
// events). A front end must never be ended that way, so each argument is
// checked here first and a bad one is reported as a ul::ArgumentError that
// names the parameter (parameter_name) and the accepted range.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/upper_lim.hpp"
#include "upperlim/errors.hpp"

namespace ul::analysis {

// The accepted ranges of CL and Ifmin are the library's (search/upper_lim.hpp).

struct Request {
  double cl = 0.9;
  std::int64_t ifmin = 1;
  double mub = 0.0;                // expected number of known background events; 0: none
  std::vector<double> events;      // signal cumulative fraction of each event, increasing
  std::vector<double> background;  // known-background cumulative fraction at each event (mub > 0)
  std::filesystem::path tables;    // directory of the table files; empty: the usual search
};

/// The parameter a ul::ArgumentError about a request is about; each front end
/// names it its own way (an option on the command line, a keyword in Python).
enum class Param { CL, Ifmin, Fmin, MuB, Events, Background, Tables };

/// The parameter's name in a ul::ArgumentError: "CL", "Ifmin", "fmin", "muB",
/// "FC" (the events), "FB" (the background fractions), "tables".
[[nodiscard]] std::string_view parameter_name(Param p) noexcept;

/// The parameter of an argument error of a request or of the library's own
/// checks ("N", the number of events, counts as FC), or Events for a name
/// that is none of them.
[[nodiscard]] Param param_of(const ArgumentError& e) noexcept;

/// The error about parameter p: a ul::ArgumentError with its name and the
/// range it accepts.
[[nodiscard]] ArgumentError request_error(Param p, const std::string& message);

/// The first element of a list of cumulative fractions that the computation
/// cannot use: not finite, outside 0..1, or below the element before it.
struct FractionProblem {
  std::size_t index;  // 0-based position in the list
  double value;
  std::string reason;  // e.g. "lies outside the range 0 to 1"
};
std::optional<FractionProblem> check_fractions(std::span<const double> fractions);

/// The largest number of events one limit takes (599,999).
[[nodiscard]] std::size_t max_events() noexcept;

/// The Ifmin whose minimum fraction is `fmin` (one of 0, 0.01, 0.02, 0.05,
/// 0.1, 0.2, 0.5, compared at the single precision the values are held at);
/// throws a ul::ArgumentError about Param::Fmin for any other value.
std::int64_t ifmin_for_fmin(double fmin);

/// Checks every field of the request; throws ul::ArgumentError for the first
/// bad one. Messages state the value and the accepted range, without naming the
/// parameter (the front end adds its own name).
void validate(const Request& request);

/// Shortest text that reads back as the same double ("0.9", "1e-05", "nan").
std::string number_text(double v);

}  // namespace ul::analysis
