#include "io/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/errors.hpp"

namespace ul::io {

namespace {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const noexcept { return fd_; }
  // Closes now and reports the error of close (deferred write errors).
  int close() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd);
  }

 private:
  int fd_;
};

std::string reason(int err) { return std::strerror(err); }

// The directory a file lives in ("." for a bare name).
std::filesystem::path directory_of(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

}  // namespace

std::string read_file(const std::filesystem::path& file) {
  const Descriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw FatalError(file.string(), 0, file.string() + ": cannot open file: " + reason(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0)
    throw FatalError(file.string(), 0, file.string() + ": cannot read file: " + reason(errno));
  if (S_ISDIR(st.st_mode)) throw FatalError(file.string(), 0, file.string() + ": is a directory, not a file");
  std::string text;
  if (S_ISREG(st.st_mode) && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FatalError(file.string(), 0, file.string() + ": cannot read file: " + reason(errno));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

void sync_directory(const std::filesystem::path& dir) {
  const Descriptor fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) throw FatalError(dir.string(), 0, dir.string() + ": cannot open the directory: " + reason(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) {
    throw FatalError(dir.string(), 0, dir.string() + ": cannot flush the directory to the disk: " + reason(errno));
  }
}

void rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw FatalError("cannot rename " + from.string() + " to " + to.string() + ": " + reason(errno));
  }
}

void write_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  // A temporary name of this process's own (and of this call's, for threads):
  // two runs writing the same file never write one temporary file.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path tmp =
      file.string() + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  const auto fail = [&](const std::string& what, int err) {
    ::unlink(tmp.c_str());
    throw FatalError(file.string(), 0, file.string() + ": " + what + ": " + reason(err));
  };
  {
    Descriptor fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd.get() < 0)
      throw FatalError(file.string(), 0,
                       file.string() + ": cannot create the temporary file " + tmp.string() + ": " + reason(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail("cannot write", errno);
      }
      done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) fail("cannot flush to the disk", errno);
    if (fd.close() != 0) fail("cannot write", errno);
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) fail("cannot rename " + tmp.string() + " over it", errno);
  sync_directory(directory_of(file));
}

}  // namespace ul::io
