#include "io/append_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "io/errors.hpp"

namespace ul::io {

namespace {

// The size of the open file, or -1.
off_t file_size(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

bool no_such_operation(int err) { return err == EOPNOTSUPP || err == ENOSYS || err == EINVAL; }

// Writes all of `data` at `offset`; false with errno set on a failure.
bool write_at(int fd, std::string_view data, off_t offset) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Where the text of the file ends: `size`, or, when the file ends in a NUL
// byte (the reserved space of a writer that was killed before its line was
// whole), the position just after the last newline before it.
off_t end_of_text(int fd, off_t size) {
  if (size <= 0) return size;
  char last = 0;
  if (::pread(fd, &last, 1, size - 1) != 1 || last != '\0') return size;
  std::vector<char> chunk(4096);
  off_t pos = size;
  while (pos > 0) {
    const off_t from = pos > static_cast<off_t>(chunk.size()) ? pos - static_cast<off_t>(chunk.size()) : 0;
    const ssize_t n = ::pread(fd, chunk.data(), static_cast<std::size_t>(pos - from), from);
    if (n != pos - from) return size;  // cannot read it: leave the file alone
    for (ssize_t i = n; i > 0; --i) {
      if (chunk[static_cast<std::size_t>(i - 1)] == '\n') return from + i;
    }
    pos = from;
  }
  return 0;
}

}  // namespace

AppendFile::AppendFile(const std::filesystem::path& path, std::string name) : name_(std::move(name)) {
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0 && errno == EACCES) {
    // A file we may write but not read: appended to without looking at its end.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    readable_ = false;
  }
  if (fd_ < 0 && errno == EISDIR) throw FatalError(name_, 0, name_ + ": is a directory");
  if (fd_ < 0) throw FatalError(name_, 0, name_ + ": cannot open for appending: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) throw FatalError(name_, 0, name_ + ": is a directory");
  // A pipe or a terminal (ULoutput linked to /dev/stdout) has no end to look
  // at or space to reserve: one write.
  regular_ = S_ISREG(st.st_mode);
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendFile::fail(int err) const {
  throw FatalError(name_, 0, name_ + ": cannot append the result line: " + std::strerror(err));
}

bool AppendFile::lock() const {
  for (;;) {
    if (::flock(fd_, LOCK_EX) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void AppendFile::append(std::string_view line) {
  if (readable_ && regular_ && lock()) {
    append_locked(line);
  } else {
    append_unlocked(line);
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno);  // also releases the lock
}

void AppendFile::append_locked(std::string_view line) {
  const off_t size = file_size(fd_);
  if (size < 0) fail(errno);
  // 1. What a killed writer left.
  off_t end = end_of_text(fd_, size);
  if (end != size && ::ftruncate(fd_, end) != 0) fail(errno);
  // 2. A line of its own.
  if (end > 0) {
    char last = '\n';
    if (::pread(fd_, &last, 1, end - 1) != 1) fail(errno);
    if (last != '\n') {
      // One byte in one write: there or not, never a NUL that step 1 would
      // take for reserved space.
      if (!write_at(fd_, "\n", end)) {
        const int err = errno;
        (void)::ftruncate(fd_, end);
        fail(err);
      }
      ++end;
    }
  }
  // 3. The space reserved: all of it, or nothing.
  const auto n = static_cast<off_t>(line.size());
  if (::fallocate(fd_, 0, end, n) != 0) {
    const int err = errno;
    if (!no_such_operation(err)) {
      (void)::ftruncate(fd_, end);
      fail(err);
    }
    // No fallocate here: the file extended to hold the line (NUL bytes), a
    // failed write cut back below.
    if (::ftruncate(fd_, end + n) != 0) fail(errno);
  }
  // 4. The line over the reserved bytes, and made durable.
  int err = 0;
  if (!write_at(fd_, line, end)) {
    err = errno;
  } else if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    err = errno;
  }
  if (err != 0) {
    (void)::ftruncate(fd_, end);
    (void)::fsync(fd_);
    fail(err);
  }
}

void AppendFile::append_unlocked(std::string_view line) {
  if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_APPEND) != 0) fail(errno);
  const ssize_t n = ::write(fd_, line.data(), line.size());
  if (n == static_cast<ssize_t>(line.size())) {
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
      const int err = errno;
      const off_t size = file_size(fd_);
      if (size >= n) (void)::ftruncate(fd_, size - n);
      fail(err);
    }
    return;
  }
  const int err = n < 0 ? errno : ENOSPC;
  if (n > 0) {
    const off_t size = file_size(fd_);
    if (size >= n) (void)::ftruncate(fd_, size - n);
  }
  fail(err);
}

}  // namespace ul::io
