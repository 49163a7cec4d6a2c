// The option program's checked conversions of option values, and what every
// kind of run shares: the program's name, its exit statuses, the usage error
// that names an option.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/request.hpp"
#include "base/interrupt.hpp"
#include "io/errors.hpp"
#include "io/fraction_files.hpp"
#include "upperlim/result.hpp"

namespace ul::frontend {

inline constexpr const char* kProgram = "upperlim-cli";
inline constexpr int kExitUsage = 1;
inline constexpr int kExitFile = ul::kFatalExitStatus;
inline constexpr int kExitLibraryStop = 3;
inline constexpr int kExitInterrupted = ul::kExitInterrupted;  // as a shell reports a run ended by SIGINT

/// A bad option or value: "<option>: <message>"; parameter() is the option.
class UsageError : public ul::ArgumentError {
 public:
  UsageError(std::string option, const std::string& message, std::string range = {})
      : ArgumentError(std::move(option), std::move(range), message) {}
};

/// The accepted range of a request's parameter, in words.
[[nodiscard]] const char* range_of(analysis::Param p);

/// The option that sets a request's parameter.
[[nodiscard]] const char* option_of(analysis::Param p);

/// A number (a leading '+' allowed); a UsageError naming the parameter's
/// option otherwise.
[[nodiscard]] double parse_double(analysis::Param p, const std::string& text);

/// An integer, as parse_double.
[[nodiscard]] std::int64_t parse_int(analysis::Param p, const std::string& text);

/// An integer from lo to hi; a UsageError naming `option` otherwise.
[[nodiscard]] std::int64_t parse_count(const std::string& option, const std::string& text, std::int64_t lo,
                                       std::int64_t hi);

/// `fixed_name` (the batch program's fixed-column layout), "list", or with
/// `npy` also "npy".
[[nodiscard]] io::Layout parse_layout(const std::string& option, const std::string& text, const char* fixed_name,
                                      bool npy = false);

/// Refuses (ul::FatalError naming `input`) a result whose limit or other
/// crossings times `scale` cannot be represented: no line is written.
void check_scaled(const ul::Result& r, double scale, const std::string& input);

/// The first bad fraction of a file, named by its line, as a UsageError.
void check_file(const std::string& option, const io::FractionFile& f);

}  // namespace ul::frontend
