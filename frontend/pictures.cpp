#include "pictures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include "arguments.hpp"
#include "io/errors.hpp"

extern char** environ;

namespace ul::frontend {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

void check_picture_names(const std::string& option, const std::vector<std::string>& paths) {
  for (const auto& p : paths) {
    if (ends_with(p, ".svg")) continue;
    if (!ends_with(p, ".png")) {
      throw UsageError(option, p + ": the picture's format is chosen by its name's extension: .svg or .png");
    }
    if (!on_path("rsvg-convert")) {
      throw UsageError(option, p + ": a .png is rendered by rsvg-convert, which is not installed (Debian package "
                                   "librsvg2-bin); .svg is written without it");
    }
  }
}

int write_pictures(const std::vector<std::string>& paths, const std::string& svg_doc) {
  std::cout.flush();  // the result comes before any word about a picture
  int status = 0;
  for (const auto& p : paths) {
    try {
      if (ends_with(p, ".png")) {
        render_png(svg_doc, p);
      } else {
        write_file(p, svg_doc);
      }
    } catch (const ul::FatalError& e) {
      std::cerr << kProgram << ": " << e.what() << '\n'
                << kProgram << ": the result is printed above; the picture " << p << " was not written\n";
      status = kExitFile;
    }
  }
  return status;
}

void write_file(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw ul::FatalError(path, 0, path + ": cannot write the picture: " + std::strerror(errno));
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const int err = errno;
  if (std::fclose(f) != 0 || !written) {
    throw ul::FatalError(path, 0, path + ": cannot write the picture: " + std::strerror(written ? errno : err));
  }
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    // Built by appends: GCC 12 warns falsely (-Wrestrict) on assigning a literal.
    std::string file(rest.substr(0, colon));
    if (file.empty()) file += '.';
    file += '/';
    file += program;
    if (::access(file.c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

void render_png(const std::string& svg_doc, const std::string& png_path) {
  auto fail = [&](const std::string& why) {
    throw ul::FatalError(png_path, 0, png_path + ": cannot render the picture: " + why);
  };
  int fds[2];
  if (::pipe(fds) != 0) fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string a0 = "rsvg-convert", a1 = "--format=png", a2 = "-o", a3 = png_path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rsvg-convert", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    fail(std::string("rsvg-convert could not be started: ") + std::strerror(rc));
  }
  // A renderer that stops reading early must not end this program.
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < svg_doc.size()) {
    const ssize_t w = ::write(fds[1], svg_doc.data() + done, svg_doc.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::close(fds[1]);
  std::signal(SIGPIPE, old_pipe);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || done < svg_doc.size()) {
    fail("rsvg-convert failed" + (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                                    : std::string(" (ended by a signal)")));
  }
}

}  // namespace ul::frontend
