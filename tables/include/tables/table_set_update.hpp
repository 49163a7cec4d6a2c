// Replacing tables of a directory together with its manifest, so that the
// directory holds either the old set or the new one, whole, whenever the
// writer is killed.
//
// A writer (the generator) takes the directory's lock, and writes every new
// file into a staging directory inside it, DIR/.upperlim-staging, which
// starts as links to the current files (so that a stage reads the tables of
// the stages before it, and the ones it does not write, from there). Then
// the switch:
//   1. the staging directory, holding the new files and the new manifest
//      only (each written whole and flushed to the disk), is renamed to
//      DIR/.upperlim-switch: from this moment the switch is decided;
//   2. each new table is renamed from there into DIR (one atomic rename
//      each: a program loading tables meanwhile reads every file whole, old
//      or new), then the manifest, last;
//   3. DIR/.upperlim-switch is removed.
// Killed before 1, DIR holds the old set untouched (the staging directory is
// removed by the next writer); killed after it, DIR/.upperlim-switch holds
// the rest of the new set, and the next writer (or `upperlim-tablegen --out
// DIR --recover`) completes step 2 and 3: renaming is idempotent. While
// DIR/.upperlim-switch exists, the manifest check of a loaded table says
// that the set is half switched.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ul::tables {

inline constexpr std::string_view kStagingDirName = ".upperlim-staging";
inline constexpr std::string_view kSwitchDirName = ".upperlim-switch";

/// Where a writer says what it did about an interrupted switch (one line).
using UpdateNote = std::function<void(const std::string& line)>;

/// Completes in `dir` a switch that was interrupted after its step 1, and
/// removes the staging directory of a writer killed before it. The caller
/// holds the directory's lock (TableSetUpdate does). Returns what was done,
/// one line each (empty when nothing was left). Throws ul::FatalError naming
/// the file that could not be moved.
std::vector<std::string> complete_interrupted_switch(const std::filesystem::path& dir);

/// For a run that only reads the tables of `dir` (a shard): completes an
/// interrupted switch there when no writer holds the directory's lock (each
/// thing done said through `note`); does nothing when one does, or when
/// `dir` does not exist.
void complete_interrupted_switch_if_idle(const std::filesystem::path& dir, const UpdateNote& note);

/// One line for a reader of tables in `dir` when a switch of its set is
/// under way or was interrupted (some files may be of the old set and some
/// of the new); empty otherwise.
[[nodiscard]] std::string interrupted_switch(const std::filesystem::path& dir);

class TableSetUpdate {
 public:
  /// Creates `dir` when missing, takes its exclusive lock (waiting for
  /// another writer, after saying so through `note`) for the life of the
  /// object, and completes an interrupted switch (each thing done said
  /// through `note`). Throws ul::FatalError.
  TableSetUpdate(std::filesystem::path dir, const UpdateNote& note);
  ~TableSetUpdate();  // without commit(): the staging directory is removed
  TableSetUpdate(const TableSetUpdate&) = delete;
  TableSetUpdate& operator=(const TableSetUpdate&) = delete;

  /// Makes the staging directory, holding links to (or, where the file
  /// system has none, copies of) the current tables and manifest of `dir`,
  /// and returns it. New files are written there whole (a temporary file
  /// renamed over the link), never into the files themselves.
  const std::filesystem::path& stage();

  /// Switches `dir` to the staging directory's `files` (names of the tables
  /// written there) and its manifest, as described above.
  void commit(const std::vector<std::string>& files);

 private:
  std::filesystem::path dir_;
  std::filesystem::path staging_;
  int lock_fd_ = -1;
};

}  // namespace ul::tables
