// Whole files read and written safely: every failure names the file and what
// went wrong, and a file written here is never seen half-written, not even
// after a crash or a kill (a temporary file in the same directory, made
// durable, then renamed over the old one).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ul::io {

/// The whole content of `file`. Throws ul::FatalError naming the file and the
/// reason when it cannot be opened or read, or when it is a directory.
[[nodiscard]] std::string read_file(const std::filesystem::path& file);

/// Replaces the content of `file` by `bytes`: written to a temporary file of
/// this process's own in the same directory, flushed to the disk (fsync),
/// renamed over `file`, and the directory flushed too. A reader sees either
/// the old content or the new one, whole; so does anyone after a crash or a
/// kill at any moment. Throws ul::FatalError naming the file; the temporary
/// file is removed then.
void write_file_atomically(const std::filesystem::path& file, std::string_view bytes);

/// Makes the names created, renamed or removed in `dir` durable (fsync of the
/// directory). Throws ul::FatalError when the directory cannot be opened or
/// flushed; a file system that cannot flush directories is accepted.
void sync_directory(const std::filesystem::path& dir);

/// Renames `from` to `to` (atomic within one file system); throws
/// ul::FatalError naming both.
void rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace ul::io
