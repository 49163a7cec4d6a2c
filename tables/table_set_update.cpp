#include "tables/table_set_update.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "io/errors.hpp"
#include "io/files.hpp"
#include "tables/layout/files.hpp"
#include "tables/manifest.hpp"

namespace ul::tables {

namespace {

namespace fs = std::filesystem;

// A temporary file of a writer (io::write_file_atomically) that was killed.
bool is_temporary(const std::string& name) { return name.find(".tmp.") != std::string::npos; }

bool same_file(const fs::path& a, const fs::path& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void remove_tree(const fs::path& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) throw FatalError("cannot remove " + dir.string() + ": " + ec.message());
}

// Step 2 and 3 of a switch: every file of `from` into `dir`, the manifest
// last, then `from` removed. Returns the names moved.
std::vector<std::string> move_into(const fs::path& from, const fs::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && !is_temporary(name)) names.push_back(name);
  }
  if (ec) throw FatalError("cannot read the directory " + from.string() + ": " + ec.message());
  std::sort(names.begin(), names.end());
  const auto manifest = std::find(names.begin(), names.end(), std::string(kManifestName));
  if (manifest != names.end()) std::rotate(manifest, manifest + 1, names.end());
  std::vector<std::string> moved;
  for (const auto& name : names) {
    if (same_file(from / name, dir / name)) continue;  // already in place
    io::rename_file(from / name, dir / name);
    moved.push_back(name);
  }
  io::sync_directory(dir);
  remove_tree(from);
  io::sync_directory(dir);
  return moved;
}

std::string joined(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += (s.empty() ? "" : ", ") + n;
  return s.empty() ? "nothing left to move" : s;
}

}  // namespace

std::vector<std::string> complete_interrupted_switch(const fs::path& dir) {
  std::vector<std::string> lines;
  std::error_code ec;
  const fs::path switching = dir / kSwitchDirName;
  if (fs::is_directory(switching, ec)) {
    const auto moved = move_into(switching, dir);
    lines.push_back("completed the interrupted switch of the tables in " + dir.string() + " to their new set (" +
                    joined(moved) + ")");
  }
  const fs::path staging = dir / kStagingDirName;
  if (fs::exists(staging, ec)) {
    remove_tree(staging);
    lines.push_back("removed the unfinished tables of an interrupted run (" + staging.string() + "); the tables in " +
                    dir.string() + " are the set they were before it");
  }
  return lines;
}

void complete_interrupted_switch_if_idle(const fs::path& dir, const UpdateNote& note) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    try {
      for (const auto& line : complete_interrupted_switch(dir)) {
        if (note) note(line);
      }
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  ::close(fd);
}

std::string interrupted_switch(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir / kSwitchDirName, ec)) return {};
  return "the tables in " + dir.string() + " are half switched to a new set (" + (dir / kSwitchDirName).string() +
         " holds the rest of it): some files may be of the old set and some of the new; a switch under way "
         "ends by itself, an interrupted one is completed by upperlim-tablegen --out " +
         dir.string() + " --recover";
}

TableSetUpdate::TableSetUpdate(fs::path dir, const UpdateNote& note) : dir_(std::move(dir)) {
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (ec) throw FatalError("cannot create the table directory " + dir_.string() + ": " + ec.message());
  lock_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock_fd_ < 0) throw FatalError(dir_.string() + ": cannot open the table directory: " + std::strerror(errno));
  // One writer of a table set at a time. A file system without locks leaves
  // it to the user not to run two at once.
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    if (note) note("waiting for another run that writes tables into " + dir_.string());
    while (::flock(lock_fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  try {
    for (const auto& line : complete_interrupted_switch(dir_)) {
      if (note) note(line);
    }
  } catch (...) {
    ::close(lock_fd_);
    throw;
  }
}

TableSetUpdate::~TableSetUpdate() {
  if (!staging_.empty()) {
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

const fs::path& TableSetUpdate::stage() {
  if (!staging_.empty()) return staging_;
  const fs::path staging = dir_ / kStagingDirName;
  std::error_code ec;
  fs::create_directory(staging, ec);
  if (ec) throw FatalError("cannot create the staging directory " + staging.string() + ": " + ec.message());
  staging_ = staging;
  std::vector<std::string_view> names(layout::kTableFiles.begin(), layout::kTableFiles.end());
  names.push_back(kManifestName);
  for (const auto name : names) {
    const fs::path from = dir_ / name;
    const fs::path to = staging / name;
    if (!fs::is_regular_file(from, ec)) continue;
    if (::link(from.c_str(), to.c_str()) == 0) continue;
    fs::copy_file(from, to, ec);
    if (ec) throw FatalError("cannot copy " + from.string() + " to " + to.string() + ": " + ec.message());
  }
  return staging_;
}

void TableSetUpdate::commit(const std::vector<std::string>& files) {
  if (staging_.empty()) return;
  // Only the new files and the manifest stay in the staging directory.
  std::error_code ec;
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(staging_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name != kManifestName && std::find(files.begin(), files.end(), name) == files.end()) {
      others.push_back(entry.path());
    }
  }
  if (ec) throw FatalError("cannot read the staging directory " + staging_.string() + ": " + ec.message());
  for (const auto& p : others) fs::remove(p, ec);
  if (files.empty() || same_file(staging_ / kManifestName, dir_ / kManifestName)) {
    // Nothing new was written.
    remove_tree(staging_);
    staging_.clear();
    return;
  }
  io::sync_directory(staging_);
  // Step 1: the switch is decided.
  const fs::path switching = dir_ / kSwitchDirName;
  io::rename_file(staging_, switching);
  staging_.clear();
  io::sync_directory(dir_);
  // Steps 2 and 3.
  (void)move_into(switching, dir_);
}

}  // namespace ul::tables
