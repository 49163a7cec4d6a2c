// The console: the one sink for every message the system writes.
//
// Lines go to standard output unless a test or a front end installs its own
// sink. write_console writes one whole line (or record) at a time.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "io/format.hpp"
#include "io/record_writer.hpp"

namespace ul::io {

using ConsoleSink = std::function<void(std::string_view text)>;

/// Writes text (one or more complete lines, each ending in '\n').
void write_console(std::string_view text);
/// Applies a format literal and writes the record.
void console_record(const Format& format, std::initializer_list<Arg> args);
/// Writes a free-format line.
void console_free(std::initializer_list<Arg> args);

/// Replaces the sink; returns the previous one. An empty sink restores stdout.
ConsoleSink set_console_sink(ConsoleSink sink);

/// Collects everything written to the console while it lives (tests).
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  [[nodiscard]] const std::string& text() const noexcept { return text_; }
  void clear() noexcept { text_.clear(); }

 private:
  std::string text_;
  ConsoleSink previous_;
};

}  // namespace ul::io
