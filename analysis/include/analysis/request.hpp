// What a front end asks of the limit computation, and the checks that every
// argument passes before any library routine sees it.
//
// The library routines stop the program on an argument that makes the
// computation meaningless (a confidence level or Ifmin out of range, too many
// events). A front end must never be ended that way, so each argument is
// checked here first and a bad one is reported as an ArgumentError that names
// the parameter and the accepted range.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ul::analysis {

/// Accepted ranges.
inline constexpr double kMinCL = 0.8;
inline constexpr double kMaxCL = 0.995;
inline constexpr std::int64_t kMinIfmin = 1;
inline constexpr std::int64_t kMaxIfmin = 7;
/// The seven table files the computation reads.
inline constexpr std::string_view kTableFiles[] = {"CMaxf.txt",     "CMaxfLow.txt",  "CMaxflowNew.txt", "CLtable.txt",
                                                   "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt"};

struct Request {
  double cl = 0.9;
  std::int64_t ifmin = 1;
  double mub = 0.0;                 // expected number of known background events; 0: none
  std::vector<double> events;       // signal cumulative fraction of each event, increasing
  std::vector<double> background;   // known-background cumulative fraction at each event (mub > 0)
  std::filesystem::path tables;     // directory of the table files; empty: the usual search
};

/// The parameter an ArgumentError is about; each front end names it its own
/// way (an option on the command line, a keyword in Python).
enum class Param { CL, Ifmin, Fmin, MuB, Events, Background, Tables };

class ArgumentError : public std::invalid_argument {
 public:
  ArgumentError(Param param, const std::string& message) : std::invalid_argument(message), param_(param) {}
  [[nodiscard]] Param param() const noexcept { return param_; }

 private:
  Param param_;
};

/// The first element of a list of cumulative fractions that the computation
/// cannot use: not finite, outside 0..1, or below the element before it.
struct FractionProblem {
  std::size_t index;  // 0-based position in the list
  double value;
  std::string reason;  // e.g. "lies outside the range 0 to 1"
};
std::optional<FractionProblem> check_fractions(std::span<const double> fractions);

/// The Ifmin whose minimum fraction is `fmin` (one of 0, 0.01, 0.02, 0.05,
/// 0.1, 0.2, 0.5, compared at the single precision the values are held at);
/// throws ArgumentError(Param::Fmin) for any other value.
std::int64_t ifmin_for_fmin(double fmin);

/// Checks every field of the request; throws ArgumentError for the first bad
/// one. Messages state the value and the accepted range, without naming the
/// parameter (the front end adds its own name).
void validate(const Request& request);

/// Shortest text that reads back as the same double ("0.9", "1e-05", "nan").
std::string number_text(double v);

}  // namespace ul::analysis
