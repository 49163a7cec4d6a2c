#include "base/interrupt.hpp"

#include <csignal>

namespace ul {

namespace {

// Set before the handler is installed: the handler only reads it.
StopToken* g_token = nullptr;

extern "C" void on_interrupt(int) {
  if (g_token != nullptr) g_token->request_stop();
  std::signal(SIGINT, SIG_DFL);  // a second Ctrl-C ends the program at once
}

}  // namespace

StopToken& interrupt_token() {
  static StopToken t;
  return t;
}

void install_interrupt_handler() {
  g_token = &interrupt_token();
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
}

bool interrupt_requested() noexcept { return interrupt_token().stop_requested(); }

void check_interrupt() {
  if (interrupt_requested()) throw Cancelled("interrupted");
}

}  // namespace ul
