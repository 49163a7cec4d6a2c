// Appending whole lines to a file that several programs append to (the
// batch program's ULoutput).
//
// Every line is appended under an exclusive advisory lock on the file
// (flock), which every cooperating writer takes for its append. Under the
// lock a line is appended so that it is either whole or absent, even when
// the writer is killed at any moment or the disk is full:
//  1. what a killed writer may have left (below) is cut off;
//  2. a file that does not end in a newline (text of another writer) gets
//     one, so that the line starts on a line of its own;
//  3. the space of the line is reserved first (fallocate, which either
//     reserves it all or fails, leaving the file as it was; where the file
//     system has no fallocate, the file is extended to hold the line and a
//     failed write is cut back): the file then ends in as many NUL bytes;
//  4. the line is written over them, its newline last, and flushed (fsync).
// A writer killed during 3 or 4 thus leaves at most a tail with no newline
// that ends in NUL bytes -- never text that reads as a whole line -- and the
// next append removes it (1). A failure (full disk, an error of the disk)
// cuts the file back to the size it had before the append and throws.
// Where the file system has no locks, the line is appended with one write
// and, on a failure, cut back by its own length: the best that can be done
// without a lock. So is a line written to what is not a regular file (a
// pipe, a terminal).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ul::io {

class AppendFile {
 public:
  /// Opens (creating it when missing) `path` for appending; `name` names it
  /// in messages. Throws ul::FatalError "<name>: cannot open for appending:
  /// <reason>", or "<name>: is a directory".
  AppendFile(const std::filesystem::path& path, std::string name);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  /// Appends `line` (one or more whole lines, ending in '\n') as described
  /// above and closes the file. Throws ul::FatalError "<name>: cannot append
  /// the result line: <reason>" with the file as it was before.
  void append(std::string_view line);

 private:
  [[noreturn]] void fail(int err) const;
  bool lock() const;
  void append_locked(std::string_view line);
  void append_unlocked(std::string_view line);

  int fd_ = -1;
  bool readable_ = true;  // opened for reading too (needed to look at its end)
  bool regular_ = true;   // a regular file (not a pipe or a device)
  std::string name_;
};

}  // namespace ul::io
