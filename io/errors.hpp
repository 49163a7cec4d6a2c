// Errors that end a run.
//
// Library routines never call exit(): an argument error that makes the
// computation meaningless throws ProgramStop (the run ends with status 0, as a
// batch job expects after its console line), and a failed file operation
// throws FatalError (the run ends with a non-zero status). The driver's main
// routine catches both; other callers may catch them too.
#pragma once

#include <stdexcept>
#include <string>

namespace ul {

/// Exit status of a run ended by a failed file operation or malformed input.
inline constexpr int kFatalExitStatus = 2;

/// A routine has written its console line and asks the program to stop.
struct ProgramStop {
  int status = 0;
};

/// A file could not be opened, read or written, or holds something that is
/// not what its layout says. what() names the file, the line and the field.
class FatalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Ends the run the way the batch program's argument checks do (status 0).
[[noreturn]] inline void stop_program(int status = 0) { throw ProgramStop{status}; }

}  // namespace ul
