// Where a set of table files came from.
//
// Beside the table files of a directory, MANIFEST.txt has one line for each
// file: its name, then key=value fields
//
//   CLtable.txt sha256=<64 hex digits> stage=cltable mode=full seed=20261221 experiments=100000000
//   generator=upperlim-tablegen version=0.1.0
//
// sha256 is the SHA-256 of the file's bytes; mode is `full` (the stage's own
// number of experiments, as shipped), `quick` (--quick: a few seconds' worth,
// for checking the tool), `custom` (--experiments chosen by hand) or
// `fixture` (synthetic tables of the tests); experiments counts the Monte
// Carlo experiments behind the values. Lines starting with '#' are comments;
// fields with other keys are kept and ignored. The generator writes and
// updates it; a program that loads a table checks the file against it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "upperlim/result.hpp"

namespace ul::tables {

inline constexpr std::string_view kManifestName = "MANIFEST.txt";

struct ManifestEntry {
  std::string file;               // table file name, e.g. "CMaxf.txt"
  std::string sha256;             // 64 lower-case hexadecimal digits
  std::string stage;              // generator stage that wrote it
  std::string mode;               // full, quick, custom or fixture
  std::uint64_t seed = 0;         // base seed of its random streams
  std::uint64_t experiments = 0;  // Monte Carlo experiments behind its values
  std::string generator;          // program that wrote it
  std::string version;            // that program's version
};

struct Manifest {
  std::vector<ManifestEntry> entries;  // in the order of the file

  /// The entry of `file`, or nullptr.
  [[nodiscard]] const ManifestEntry* find(std::string_view file) const;
  /// Adds `entry`, or replaces the entry of the same file in place.
  void put(ManifestEntry entry);
};

/// Reads DIR/MANIFEST.txt; nullopt when there is none. A malformed line
/// throws ul::FatalError naming the file, the line and what is wrong.
std::optional<Manifest> read_manifest(const std::filesystem::path& dir);

/// The text of a manifest (a comment header, then one line per entry).
std::string manifest_text(const Manifest& manifest);

/// Writes DIR/MANIFEST.txt whole (a temporary file renamed over it), or
/// throws ul::FatalError.
void write_manifest(const std::filesystem::path& dir, const Manifest& manifest);

/// What a user should be told about the table file `file` (found and read
/// without error), nothing when nothing: the table set it belongs to was
/// made with --quick, or is being switched, or the file's SHA-256 matches no
/// manifest (neither the one beside it nor that of a shipped table set in the
/// search path), or the manifest beside it cannot be read. Its message is one
/// line without its newline, naming the directory.
std::optional<Warning> provenance_check(const std::filesystem::path& file);
/// The message of provenance_check(file), empty when there is none.
std::string provenance_warning(const std::filesystem::path& file);
/// The same for a file whose SHA-256 (64 lower-case hexadecimal digits) is
/// already known, from the bytes that were read.
std::string provenance_warning(const std::filesystem::path& file, std::string_view digest);

/// Writes provenance_warning(file), if any, as one line on standard error,
/// at most once per directory in a process (whatever the number of files
/// or threads). Never throws.
void warn_about_provenance(const std::filesystem::path& file) noexcept;
/// The same with the file's SHA-256 given by `digest` (called only when the
/// directory has not had its warning yet).
void warn_about_provenance(const std::filesystem::path& file, const std::function<std::string()>& digest) noexcept;
/// Whether the directory of `file` has had its warning in this process (the
/// other files there need no check).
bool provenance_warned(const std::filesystem::path& file) noexcept;

/// While it lives, the provenance warnings of the table files loaded on this
/// thread are also kept in `warnings` (one per directory; standard error has
/// each message after "upperlim: warning: "), whether or not standard error
/// had them already (so every file is checked).
class KeepProvenanceWarnings {
 public:
  explicit KeepProvenanceWarnings(std::vector<Warning>& warnings) noexcept;
  ~KeepProvenanceWarnings();
  KeepProvenanceWarnings(const KeepProvenanceWarnings&) = delete;
  KeepProvenanceWarnings& operator=(const KeepProvenanceWarnings&) = delete;
  /// The lines of the innermost one on this thread, or nullptr.
  static std::vector<Warning>* current() noexcept;

 private:
  std::vector<Warning>* previous_;
};

}  // namespace ul::tables
