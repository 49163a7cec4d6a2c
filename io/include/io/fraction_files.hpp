// Reading the event and known-background fractions of the option program.
//
// Two layouts each: the batch program's fixed-column files (ULinput: three
// header lines, then one E12.6 event a line; BGinput: one leading value, then
// one E12.6 fraction a line), read by its own readers, and a plain list of one
// number a line, read as written (blank lines and lines starting with '#'
// skipped). The name "-" reads standard input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ul::io {

enum class Layout { Fixed, List };

struct FractionFile {
  std::vector<double> values;     // the fractions, in file order
  std::vector<std::int64_t> lines;  // line number of each value, for messages
  std::string name;               // how messages name the file ("stdin" for "-")
  // ULinput only: the header values (1, 0 and 1 for a list).
  double scale_num = 1.0;
  double pass_value = 0.0;
  double scale_den = 1.0;
};

/// Events: ULinput layout (Layout::Fixed) or a list. Throws ul::FatalError for
/// a file that cannot be read or a field that is not a number.
FractionFile read_events(const std::string& path, Layout layout);

/// Known-background fractions: BGinput layout (its leading value is read and
/// not used) or a list. Throws ul::FatalError as read_events.
FractionFile read_background(const std::string& path, Layout layout);

}  // namespace ul::io
