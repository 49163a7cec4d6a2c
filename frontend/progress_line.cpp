#include "progress_line.hpp"

#include <chrono>

#include "arguments.hpp"
#include "base/interrupt.hpp"
#include "io/progress_display.hpp"

namespace ul::frontend {

void install_interrupt_handler() { ul::install_interrupt_handler(); }

ul::Progress run_progress(const std::string& unit) {
  return ul::Progress(io::terminal_progress(kProgram, unit), ul::interrupt_token(), std::chrono::milliseconds(250));
}

void check_interrupt() { ul::check_interrupt(); }

void end_progress_line() { io::clear_terminal_progress(); }

}  // namespace ul::frontend
