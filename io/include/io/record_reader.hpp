// Reading fixed-column text files one read statement at a time.
//
// The whole file is read into memory when it is opened; a read statement then
// walks its lines and parses each field in place, so reading a table costs no
// allocation per field. Every failure throws ul::FatalError with a message that
// names the file, the line, the field and its columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "io/format.hpp"

namespace ul::io {

/// One destination of a read statement: a single value or a run of values.
class Target {
 public:
  enum class Kind : std::uint8_t { Double, Float, Int64, Int32 };
  Target(double& v) noexcept : kind_(Kind::Double), data_(&v), count_(1) {}                         // NOLINT
  Target(float& v) noexcept : kind_(Kind::Float), data_(&v), count_(1) {}                           // NOLINT
  Target(std::int64_t& v) noexcept : kind_(Kind::Int64), data_(&v), count_(1) {}                    // NOLINT
  Target(std::int32_t& v) noexcept : kind_(Kind::Int32), data_(&v), count_(1) {}                    // NOLINT
  Target(std::span<double> v) noexcept : kind_(Kind::Double), data_(v.data()), count_(v.size()) {}  // NOLINT
  Target(std::span<float> v) noexcept : kind_(Kind::Float), data_(v.data()), count_(v.size()) {}    // NOLINT
  Target(std::span<std::int64_t> v) noexcept                                                        // NOLINT
      : kind_(Kind::Int64), data_(v.data()), count_(v.size()) {}
  Target(std::span<std::int32_t> v) noexcept  // NOLINT
      : kind_(Kind::Int32), data_(v.data()), count_(v.size()) {}

  [[nodiscard]] Kind kind() const noexcept { return kind_; }
  [[nodiscard]] void* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t count() const noexcept { return count_; }

 private:
  Kind kind_;
  void* data_;
  std::size_t count_;
};

/// What a read statement does when it finds no line left.
enum class AtEnd : std::uint8_t {
  Fatal,   // the layout says the data go on: end of file is an error
  Report,  // the caller's loop ends here: read() returns false
};

/// Bounds on what a file may hold, checked while it is read (so that a file
/// without end, such as /dev/zero, or one far larger than its layout allows
/// is refused when a bound is passed, with a message, before memory runs
/// out). 0: no bound.
struct ReadLimits {
  std::size_t max_bytes = 0;        // the whole file
  std::size_t max_lines = 0;        // lines (a last line without its newline counts)
  std::size_t max_line_length = 0;  // characters of one line before its newline (a CR among them)
  // What the line bound stands for in the message, e.g. "3 header lines and
  // 599999 events"; empty: "<max_lines> lines".
  std::string lines_meaning;
};

/// Reads the whole of an open file, checking `limits` as it goes; `name`
/// names it in messages. Throws FatalError for a read error or a bound
/// passed ("<name>, line <n>: ...", "<name>: larger than ...").
[[nodiscard]] std::string read_bounded(std::FILE* file, const std::string& name, const ReadLimits& limits,
                                       std::uintmax_t size_hint = 0);

class RecordReader {
 public:
  /// Opens and reads the file. `name` is how messages call it (defaults to
  /// the path as given). Throws FatalError when the file cannot be opened or
  /// passes one of `limits`.
  explicit RecordReader(const std::filesystem::path& path, std::string name = {}, const ReadLimits& limits = {});
  /// A reader over text already in memory (tests, fuzzing).
  static RecordReader from_text(std::string text, std::string name);

  /// One read statement: fills every target in order from the next unread
  /// line on, continuing over lines when the values outnumber the
  /// descriptors. When too few lines remain for the statement, it meets end
  /// of file: with AtEnd::Report it returns false and leaves every target
  /// unchanged; with AtEnd::Fatal it throws. A field that is not a number
  /// always throws.
  bool read(const Format& format, std::initializer_list<Target> targets, AtEnd at_end = AtEnd::Fatal);

  /// Skips one line (returns false at end of file).
  bool skip_line() noexcept;
  /// True when no unread line is left.
  [[nodiscard]] bool at_end() const noexcept { return pos_ >= text_.size(); }
  /// Number of the last line consumed (1-based; 0 before the first read).
  [[nodiscard]] std::int64_t line_number() const noexcept { return line_; }
  [[nodiscard]] const std::string& name() const noexcept { return name_; }
  /// The whole text as read (it does not move while the reader, or any
  /// reader made from it by part(), lives).
  [[nodiscard]] std::string_view text() const noexcept { return text_; }

  /// The lines left to read, and where every `step`-th of them begins: the
  /// offsets in text() of lines 0, step, 2 step, ... counted from the next
  /// unread line, and the end of the text.
  struct Lines {
    std::size_t count = 0;
    std::vector<std::size_t> starts;
  };
  [[nodiscard]] Lines lines_ahead(std::size_t step) const;
  /// A reader of the same file over text()[begin, end), where `begin` starts
  /// line `line_before` + 1 (so that its messages name the right lines).
  [[nodiscard]] RecordReader part(std::size_t begin, std::size_t end, std::int64_t line_before) const;
  /// With `on` set, a read statement refuses a line that holds anything but
  /// blanks after the columns its fields take (for files whose layout fixes
  /// every line, such as the tables); off by default (the rest is ignored).
  void set_text_after_fields_is_error(bool on) noexcept { text_after_fields_is_error_ = on; }
  /// The number of the first unread line holding anything but blanks, 0 when
  /// there is none (what follows the last read statement).
  [[nodiscard]] std::size_t first_text_line_after() const noexcept;
  /// Moves on to offset `pos` of text(), `lines` lines further (what a part
  /// read from the next unread line to there consumed).
  void skip_to(std::size_t pos, std::int64_t lines) noexcept;

 private:
  RecordReader() = default;
  std::string_view next_line() noexcept;
  [[nodiscard]] std::size_t lines_left_at_least(std::size_t wanted) const noexcept;
  [[noreturn]] void fail_end_of_file(const Format& format) const;
  void check_rest_of_line(std::string_view line, std::size_t used, const Format& format) const;
  [[noreturn]] void fail_field(std::string_view field, std::size_t first_column, std::size_t index, const Descriptor& d,
                               std::errc ec) const;

  std::string name_;
  std::shared_ptr<const std::string> owner_;  // the file's text, shared by the parts
  std::string_view text_;                     // what this reader reads of it
  std::size_t pos_ = 0;
  std::int64_t line_ = 0;
  bool text_after_fields_is_error_ = false;
};

}  // namespace ul::io
