// How the option program reads an event file: the layout given, or by
// default the batch program's ULinput layout (a name ending in .npy: a NumPy
// array), refused when its header reads as three fractions.
#pragma once

#include <optional>
#include <string>

#include "io/fraction_files.hpp"

namespace ul::frontend {

/// The layout of the event files as the options give it.
struct EventForm {
  std::optional<io::Layout> layout;  // none: not given
  std::string column;                // --events-column: a table's column
};

/// The events of `path`, at most ul::kMaxEvents of them, each fraction
/// checked (a UsageError naming the line otherwise). Without a layout given,
/// a ULinput header whose three values all lie in 0 to 1 and either do not
/// decrease or have ScaleNum and ScaleDen both below 1 reads as the start of
/// a list of fractions: the file is refused with a UsageError naming
/// --events-format.
[[nodiscard]] io::FractionFile read_event_file(const std::string& path, const EventForm& form);

/// The known background's fractions of `path`, checked as the events.
[[nodiscard]] io::FractionFile read_background_file(const std::string& path, io::Layout layout);

}  // namespace ul::frontend
