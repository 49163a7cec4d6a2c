#include "io/console.hpp"

#include <cstdio>
#include <utility>

namespace ul::io {

namespace {

ConsoleSink& sink() {
  static ConsoleSink s;
  return s;
}

}  // namespace

void write_console(std::string_view text) {
  if (sink()) {
    sink()(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void console_record(const Format& format, std::initializer_list<Arg> args) {
  write_console(format_record(format, args));
}

void console_free(std::initializer_list<Arg> args) { write_console(format_free(args)); }

ConsoleSink set_console_sink(ConsoleSink s) { return std::exchange(sink(), std::move(s)); }

ConsoleCapture::ConsoleCapture()
    : previous_(set_console_sink([this](std::string_view t) { text_.append(t); })) {}

ConsoleCapture::~ConsoleCapture() { set_console_sink(std::move(previous_)); }

}  // namespace ul::io
