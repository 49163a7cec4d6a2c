#include "io/progress_display.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <mutex>

namespace ul::io {

namespace {

std::mutex g_line_mutex;
std::size_t g_line_width = 0;  // characters of the line shown; 0: none

void show(const std::string& text) {
  std::lock_guard lock(g_line_mutex);
  std::string out(1, '\r');
  out += text;
  if (text.size() < g_line_width) out += std::string(g_line_width - text.size(), ' ');
  g_line_width = text.size();
  (void)!::write(STDERR_FILENO, out.data(), out.size());
}

std::string duration_text(double seconds) {
  char buf[64];
  if (seconds < 1) return "under 1 s";
  if (seconds < 60) {
    std::snprintf(buf, sizeof buf, "%.0f s", seconds);
  } else if (seconds < 3600) {
    std::snprintf(buf, sizeof buf, "%d min %02d s", static_cast<int>(seconds / 60), static_cast<int>(seconds) % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%d h %02d min", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60) % 60);
  }
  return buf;
}

}  // namespace

Progress::Callback terminal_progress(std::string program, std::string unit) {
  if (::isatty(STDERR_FILENO) == 0) return {};
  const auto start = std::chrono::steady_clock::now();
  return [start, program = std::move(program), unit = std::move(unit)](std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char head[200];
    std::snprintf(head, sizeof head, "%s: %llu of %llu %s (%.0f %%)", program.c_str(),
                  static_cast<unsigned long long>(done), static_cast<unsigned long long>(total), unit.c_str(),
                  100.0 * static_cast<double>(done) / static_cast<double>(total));
    std::string text = head;
    if (done > 0 && done < total && elapsed > 1.0) {
      text +=
          ", about " + duration_text(elapsed * static_cast<double>(total - done) / static_cast<double>(done)) + " left";
    }
    show(text);
  };
}

void clear_terminal_progress() {
  std::lock_guard lock(g_line_mutex);
  if (g_line_width == 0) return;
  // Built by appends: GCC 12 warns falsely (-Wrestrict) on "\r" + std::string.
  std::string out(1, '\r');
  out.append(g_line_width, ' ');
  out += '\r';
  (void)!::write(STDERR_FILENO, out.data(), out.size());
  g_line_width = 0;
}

}  // namespace ul::io
