// The console: the one sink for every message the system writes.
//
// Lines go to standard output unless a sink is installed. Two kinds of sink:
// the process-wide one (set_console_sink: a program's or a test's own
// destination; replaced and called under a lock) and a thread's own
// (ThreadConsole: one computation collects the lines it writes, whatever the
// other threads do), which takes precedence on its thread while it lives.
// write_console writes one whole line (or record) at a time.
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

/// Replaces the process-wide sink; returns the previous one. An empty sink
/// restores stdout. Calls of the sink are serialised by the same lock.
ConsoleSink set_console_sink(ConsoleSink sink);

/// While it lives, everything the calling thread writes to the console goes
/// to `sink` instead (nesting: the innermost one wins; restored on exit).
class ThreadConsole {
 public:
  explicit ThreadConsole(ConsoleSink sink);
  ~ThreadConsole();
  ThreadConsole(const ThreadConsole&) = delete;
  ThreadConsole& operator=(const ThreadConsole&) = delete;

 private:
  ConsoleSink sink_;
  ConsoleSink* previous_;
};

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
