// The batch program: ULinput in, one result line appended to ULoutput.
#pragma once

namespace ul {

/// Runs the whole job in the working directory and returns the exit status.
int run_driver();

/// The program's entry. Without arguments it runs the job (run_driver).
/// `--help` and `--version` answer on standard output (exit status 0); any
/// other argument is refused with a usage line on standard error and exit
/// status 2. In both cases nothing is read or written: ULoutput is neither
/// created nor touched.
int run_program(int argc, const char* const* argv);

}  // namespace ul
