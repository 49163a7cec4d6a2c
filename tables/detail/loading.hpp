// Helpers shared by the table loaders: opening a table file through the
// search path or in one directory, and rejecting a file whose contents the
// lookups cannot work with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <exception>
#include <future>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/parallel.hpp"
#include "io/record_reader.hpp"
#include "tables/store.hpp"

namespace ul::tables::detail {

/// Opens the table file `file_name`, found in the source's directory or by
/// locate_table(); messages name it by its full path.
io::RecordReader open_table(const TableSource& source, std::string_view file_name);

/// The SHA-256 of an opened table file's text, computed on another thread
/// while the file is parsed (the text is read once, and does not move while
/// its reader lives; declare this after the reader). Not computed when the
/// file's directory has had its provenance warning already.
class TableDigest {
 public:
  explicit TableDigest(const io::RecordReader& reader);
  TableDigest(const TableDigest&) = delete;
  TableDigest& operator=(const TableDigest&) = delete;
  ~TableDigest();
  /// The end of a successful load: the provenance check of the file against
  /// the manifests (a warning on standard error, once per directory).
  void check_provenance();

 private:
  const io::RecordReader& reader_;
  std::future<std::string> digest_;
};

/// Reads the blocks of `lines_per_block` lines that follow the reader's
/// next unread line, block n (n = 1, 2, ...) by body(reader, n), the way a
/// loop reading one block after another would, but on several threads, each
/// over its own run of blocks with a reader of its own part of the text
/// (whose messages name the file's lines). `blocks`: how many blocks to read
/// (the lines after them are left unread), or -1 for as many as the lines
/// left make (then they must be a whole number of blocks). The blocks are
/// read this way only where the lines are there for all of them, at most
/// `max_blocks`, and enough of them to be worth the threads: it returns the
/// number read and leaves the reader after them. Otherwise it reads nothing
/// and returns -1, and the caller's own loop reads the file (with the same
/// body), checks and messages included. A failure in a block throws what the
/// loop would have thrown at the first failing block of the file.
/// How many threads a table load may use beside its own: the cores the
/// machine leaves idle (the CPUs of the project's thread rule, thread_count,
/// less the one-minute load average, from /proc/loadavg), at most 3, 0 where
/// that is not known. Found
/// once per process: on a busy machine extra threads only wait for a core
/// (a run took 1.4 times as long with them at a load of 22 on 15 cores).
unsigned spare_threads() noexcept;
/// Sets what spare_threads() gives from now on (tests of both ways of
/// reading; a negative value restores the machine's).
void set_spare_threads(int threads) noexcept;

template <class Body>
std::int64_t read_blocks_in_parallel(io::RecordReader& r, std::int64_t lines_per_block, std::int64_t blocks,
                                     std::int64_t max_blocks, Body&& body) {
  constexpr std::int64_t kBlocksPerThread = 48;
  const unsigned spare = spare_threads();
  if (lines_per_block < 1 || spare == 0) return -1;
  const io::RecordReader::Lines lines = r.lines_ahead(static_cast<std::size_t>(lines_per_block));
  const auto left = static_cast<std::int64_t>(lines.count);
  if (blocks < 0) {
    if (left % lines_per_block != 0) return -1;
    blocks = left / lines_per_block;
  } else if (left < blocks * lines_per_block) {
    return -1;
  }
  const auto threads = std::min<std::int64_t>(spare + 1, blocks / kBlocksPerThread);
  if (blocks > max_blocks || threads < 2) return -1;
  const std::int64_t first_line = r.line_number();
  // One run of blocks per thread, on the project's pool: the failure of the
  // lowest run, the first failing block of the file, is the one rethrown.
  ul::parallel_for(static_cast<std::size_t>(threads), static_cast<int>(threads), [&](std::size_t run, std::size_t) {
    const auto t = static_cast<std::int64_t>(run);
    const std::int64_t b0 = blocks * t / threads;
    const std::int64_t b1 = blocks * (t + 1) / threads;
    io::RecordReader part = r.part(lines.starts[static_cast<std::size_t>(b0)],
                                   lines.starts[static_cast<std::size_t>(b1)], first_line + b0 * lines_per_block);
    for (std::int64_t n = b0 + 1; n <= b1; ++n) body(part, n);
  });
  r.skip_to(lines.starts[static_cast<std::size_t>(blocks)], blocks * lines_per_block);
  return blocks;
}

/// Throws ul::FatalError "<file>, line <line>: <what>".
[[noreturn]] void reject(const io::RecordReader& reader, std::int64_t line, std::string_view what);

/// Rejects the file unless `value` lies within `tolerance` of `expected`,
/// the grid point that the lookup's index formula assumes.
void check_grid_point(const io::RecordReader& reader, std::int64_t line, std::string_view what, std::int64_t index,
                      double value, double expected, double tolerance);

/// Rejects the file when anything but blank lines follows the last read
/// statement (`what` says where the layout ends, e.g. "the 100 rows").
void expect_end(const io::RecordReader& reader, std::string_view what);

/// Rejects the file unless 0 <= value <= 1 (a value that is not a number
/// included).
void check_probability(const io::RecordReader& reader, std::int64_t line, std::string_view what, double value);

/// Rejects the file unless lo <= count <= hi.
void check_count(const io::RecordReader& reader, std::int64_t line, std::string_view what, std::int64_t count,
                 std::int64_t lo, std::int64_t hi);

/// Number formatting for the loaders' messages (shortest exact form).
std::string number_text(double v);

}  // namespace ul::tables::detail
