// How far a long run has come, shown in place on standard error while that
// is a terminal: "<program>: <done> of <total> <unit> (<percent> %), about
// <time> left". The programs give the callback to a ul::Progress.
#pragma once

#include <string>

#include "base/progress.hpp"

namespace ul::io {

/// The callback of a ul::Progress that shows the run's progress and the time
/// it has left (from the rate so far), measured from this call; an empty
/// callback when standard error is not a terminal.
[[nodiscard]] Progress::Callback terminal_progress(std::string program, std::string unit);

/// Clears the line a terminal_progress callback shows, if any (before other
/// output goes to the terminal).
void clear_terminal_progress();

}  // namespace ul::io
