#include "io/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace ul::io {

bool ensure_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the ones below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened < 0) return false;
    if (opened != fd) {
      // Not expected (a descriptor below was closed meanwhile by another
      // thread); move it where it belongs.
      const int moved = ::dup2(opened, fd);
      ::close(opened);
      if (moved != fd) return false;
    }
  }
  return true;
}

int finish_standard_output(std::string_view program, int status, int failed_status) noexcept {
  try {
    // The C++ stream writes through the C one: the first flush that fails
    // tells why.
    const bool good_before = static_cast<bool>(std::cout);
    errno = 0;
    std::cout.flush();
    int err = good_before && !std::cout ? errno : 0;
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (!flushed && err == 0) err = errno;
    const bool failed = !flushed || std::ferror(stdout) != 0 || !std::cout;
    if (!failed) return status;
    std::string text = std::string(program) + ": cannot write to standard output";
    if (err != 0) text += std::string(": ") + std::strerror(err);
    text += "; what the program printed there is incomplete\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
  } catch (...) {
    // Nothing more can be said.
  }
  return status == 0 ? failed_status : status;
}

}  // namespace ul::io
