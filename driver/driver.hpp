// The batch program: ULinput in, one result line appended to ULoutput.
#pragma once

namespace ul {

/// Runs the whole job in the working directory and returns the exit status.
int run_driver();

}  // namespace ul
