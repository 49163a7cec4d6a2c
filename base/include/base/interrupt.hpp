// Ctrl-C (SIGINT) for the programs' long runs: the handler only requests a
// stop on the process's interrupt token; the computations holding it (a
// Progress made on it, or a loop asking interrupt_requested()) stop at their
// next check by throwing ul::Cancelled, before anything is written, and the
// program says what was and was not written and exits with
// kExitInterrupted. A second Ctrl-C ends the program at once.
#pragma once

#include "base/progress.hpp"

namespace ul {

/// The exit status of a run stopped by Ctrl-C, as a shell reports a program
/// ended by SIGINT.
inline constexpr int kExitInterrupted = 130;

/// The token SIGINT requests a stop on once install_interrupt_handler() ran.
[[nodiscard]] StopToken& interrupt_token();

/// Makes SIGINT request a stop on interrupt_token(); the next SIGINT ends
/// the program at once (the default action).
void install_interrupt_handler();

/// Whether Ctrl-C was pressed (cheap enough for every unit of work).
[[nodiscard]] bool interrupt_requested() noexcept;

/// Throws ul::Cancelled when Ctrl-C was pressed.
void check_interrupt();

}  // namespace ul
