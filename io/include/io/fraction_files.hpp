// Reading the event and known-background fractions of the option program.
//
// The layouts: the batch program's fixed-column files (ULinput: three header
// lines, then one E12.6 event a line; BGinput: one leading value, then one
// E12.6 fraction a line); a plain list of one number a line, read as written
// (blank lines and lines starting with '#' skipped); a table with a header
// line, comma-separated or separated by blanks, whose named column holds the
// fractions; and a NumPy .npy file holding a 1-D float64 or float32 array,
// little endian. The name "-" reads standard input; messages name a file as
// it was given ("stdin" for "-").
//
// Reading is bounded whatever the input: a file is refused as soon as it
// holds more values than the caller takes, a line longer than kMaxLineBytes
// (a text of one value a line never has one) or more than kMaxFileBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ul::io {

enum class Layout { Fixed, List, Table, Npy };

inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 16;
inline constexpr std::size_t kMaxFileBytes = std::size_t{1} << 28;

struct FractionFile {
  std::vector<double> values;       // the fractions, in file order
  std::vector<std::int64_t> lines;  // line number of each value (element index for .npy), for messages
  std::string name;                 // how messages name the file ("stdin" for "-")
  std::string unit = "line";        // what `lines` count: "line", or "element" (0-based) for .npy
  // ULinput only: the header values (1, 0 and 1 for a list).
  double scale_num = 1.0;
  double pass_value = 0.0;
  double scale_den = 1.0;
};

/// What to read and how much of it at most.
struct FractionSource {
  std::string path;
  Layout layout = Layout::Fixed;
  std::string column;          // Layout::Table: the name of the column
  std::size_t max_values = 0;  // above this many values the file is refused (0: no bound but the file's size)
};

/// How messages name the input `path`: "stdin" for "-", the path as given
/// otherwise.
[[nodiscard]] std::string input_name(const std::string& path);

/// The whole text of `path` ("-": standard input), refused with a
/// ul::FatalError naming it when a line grows beyond `max_line_bytes` (0: no
/// bound on a line) or the text beyond kMaxFileBytes.
[[nodiscard]] std::string read_input(const std::string& path, std::size_t max_line_bytes = kMaxLineBytes);

/// Events in any layout. Throws ul::FatalError for a file that cannot be
/// read, a field that is not a number, or a bound passed.
FractionFile read_events(const FractionSource& source);

/// Known-background fractions: BGinput layout (Layout::Fixed: its leading
/// value is read and not used) or a list. Throws ul::FatalError as
/// read_events.
FractionFile read_background(const FractionSource& source);

}  // namespace ul::io
