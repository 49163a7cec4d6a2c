#include "io/console.hpp"

#include <cstdio>
#include <mutex>
#include <utility>

#include "io/errors.hpp"

namespace ul::io {

namespace {

// The process-wide sink and the lock that guards it and the standard output.
struct ProcessSink {
  std::mutex lock;
  ConsoleSink sink;
};

ProcessSink& process_sink() {
  static ProcessSink s;
  return s;
}

// The calling thread's own sink, if one is installed.
thread_local ConsoleSink* thread_sink = nullptr;

}  // namespace

void write_console(std::string_view text) {
  if (thread_sink != nullptr) {
    (*thread_sink)(text);
    return;
  }
  ProcessSink& p = process_sink();
  const std::lock_guard<std::mutex> hold(p.lock);
  if (p.sink) {
    // Runs with the lock held, and the mutex is not recursive: a process-wide sink must not itself
    // write to the console or replace the sink.
    p.sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void console_record(const Format& format, std::initializer_list<Arg> args) {
  write_console(format_record(format, args));
}

void console_free(std::initializer_list<Arg> args) { write_console(format_free(args)); }

}  // namespace ul::io

namespace ul {

void stop_program(std::string_view line, std::string parameter, std::string range, std::string file) {
  io::write_console(line);
  std::string_view text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  throw ProgramStop(std::move(parameter), std::move(range), std::string(text), std::move(file));
}

}  // namespace ul

namespace ul::io {

ConsoleSink set_console_sink(ConsoleSink s) {
  ProcessSink& p = process_sink();
  const std::lock_guard<std::mutex> hold(p.lock);
  return std::exchange(p.sink, std::move(s));
}

ThreadConsole::ThreadConsole(ConsoleSink sink) : sink_(std::move(sink)), previous_(thread_sink) {
  thread_sink = &sink_;
}

ThreadConsole::~ThreadConsole() { thread_sink = previous_; }

ConsoleCapture::ConsoleCapture() : previous_(set_console_sink([this](std::string_view t) { text_.append(t); })) {}

ConsoleCapture::~ConsoleCapture() { set_console_sink(std::move(previous_)); }

}  // namespace ul::io
