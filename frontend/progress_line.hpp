// Long runs of the option program: Ctrl-C (SIGINT) stops them through the
// computation's stop flag, and while standard error is a terminal a line
// there shows how far a run has come and about how long it has left.
#pragma once

#include <string>

#include "base/progress.hpp"

namespace ul::frontend {

/// Makes SIGINT request a stop of every computation given run_progress();
/// a second SIGINT ends the program at once.
void install_interrupt_handler();

/// The Progress of one stage of a run, counting `unit` ("limits", "toys"):
/// stops on Ctrl-C, and shows "<done> of <total> <unit> (<percent> %), about
/// <time> left" on standard error while that is a terminal.
[[nodiscard]] ul::Progress run_progress(const std::string& unit);

/// Throws ul::Cancelled when Ctrl-C was pressed (for a computation that takes
/// no Progress: it is checked when it returns, before anything is written).
void check_interrupt();

/// Clears the progress line, if one is shown.
void end_progress_line();

}  // namespace ul::frontend
