// Errors that end a run.
//
// Library routines never call exit(): an argument error that makes the
// computation meaningless throws ProgramStop (the run ends with status 0, as a
// batch job expects after its console line), and a failed file operation
// throws FatalError (the run ends with a non-zero status). The driver's main
// routine catches both; other callers may catch them too. The public
// exception types (ul::Error and its kinds) are in upperlim/errors.hpp.
#pragma once

#include <stdexcept>
#include <string>

#include "upperlim/errors.hpp"

namespace ul {

/// Exit status of a run ended by a failed file operation or malformed input.
inline constexpr int kFatalExitStatus = 2;

/// A routine has written its console line and asks the program to stop.
/// parameter names the argument that caused it and range what is accepted,
/// so that a caller learns the cause without reading the console line.
struct ProgramStop {
  int status = 0;
  const char* parameter = "";
  std::string range;
};

/// Ends the run the way the batch program's argument checks do (status 0).
[[noreturn]] inline void stop_program(int status = 0) { throw ProgramStop{status, "", {}}; }

/// The same, naming the argument at fault and its accepted range.
[[noreturn]] inline void stop_program(const char* parameter, std::string range) {
  throw ProgramStop{0, parameter, std::move(range)};
}

}  // namespace ul
