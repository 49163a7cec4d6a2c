// Errors that end a run.
//
// Library routines never call exit(): an argument error that makes the
// computation meaningless throws ProgramStop (the run ends with status 0, as a
// batch job expects after its console line), and a failed file operation
// throws FatalError (the run ends with a non-zero status). The programs catch
// both at their top; other callers may catch them too. The public exception
// types (ul::Error and its kinds) are in upperlim/errors.hpp.
#pragma once

#include <string>
#include <string_view>

#include "upperlim/errors.hpp"

namespace ul {

/// Exit status of a run ended by a failed file operation or malformed input.
inline constexpr int kFatalExitStatus = 2;

/// A routine of the specified interface has written its console line about an
/// argument it cannot serve and asks the program to stop, with status() as
/// the exit status (0). parameter() names the argument and range() what is
/// accepted; file() the table file whose range refused it (empty when the
/// argument is outside what the routine accepts with any tables); what() is
/// the console line without its leading blanks and newline.
class ProgramStop : public ArgumentError {
 public:
  ProgramStop(std::string parameter, std::string range, const std::string& line, std::string file = {})
      : ArgumentError(std::move(parameter), std::move(range), line), file_(std::move(file)) {}
  [[nodiscard]] int status() const noexcept { return 0; }
  [[nodiscard]] const std::string& file() const noexcept { return file_; }

 private:
  std::string file_;
};

/// Writes `line` (one complete console line, newline included) to the console
/// and stops the program the way the batch program's argument checks do,
/// naming the argument at fault and its accepted range (and the table file
/// whose range refused it, when a table's range did).
[[noreturn]] void stop_program(std::string_view line, std::string parameter, std::string range, std::string file = {});

}  // namespace ul
