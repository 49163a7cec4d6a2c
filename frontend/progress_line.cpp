#include "progress_line.hpp"

#include <chrono>
#include <csignal>

#include "arguments.hpp"
#include "io/progress_display.hpp"

namespace ul::frontend {

namespace {

ul::StopToken& token() {
  static ul::StopToken t;
  return t;
}

// Set before the handler is installed: the handler only reads it.
ul::StopToken* g_token = nullptr;

extern "C" void on_interrupt(int) {
  if (g_token != nullptr) g_token->request_stop();
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}

}  // namespace

void install_interrupt_handler() {
  g_token = &token();
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
}

ul::Progress run_progress(const std::string& unit) {
  return ul::Progress(io::terminal_progress(kProgram, unit), token(), std::chrono::milliseconds(250));
}

void check_interrupt() {
  if (token().stop_requested()) throw ul::Cancelled("interrupted");
}

void end_progress_line() { io::clear_terminal_progress(); }

}  // namespace ul::frontend
