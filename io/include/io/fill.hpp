// Readers of the event file ULinput and the known-background file BGinput.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "io/record_reader.hpp"

namespace ul {

/// The longest line of an event file: its field takes 12 columns; the rest of
/// a line is ignored, but a line this long is no line of the layout.
inline constexpr std::size_t kMaxEventLineLength = 1024;

/// The bounds of a file of `header_lines` header lines and at most
/// `max_events` values, one a line (0: no bound): its lines, their length
/// (kMaxEventLineLength) and its size (128 bytes a line on average).
[[nodiscard]] io::ReadLimits event_file_limits(std::size_t header_lines, std::size_t max_events);

/// Reads ULinput: ScaleNum, PassValue and ScaleDen from the three header
/// lines, then one event fraction a line into FC[1..N]. FC is sized from the
/// file with room for FC[0] and FC[N+1]. With `max_events` above 0, a file
/// of more events (or of longer lines, or larger, than such a file holds) is
/// refused (ul::FatalError naming the line) as soon as its reading passes
/// that bound: a file without end, such as /dev/zero, too.
void fillfc(std::vector<double>& FC, std::int64_t& N, double& ScaleDen, double& ScaleNum, double& PassValue,
            const std::filesystem::path& path = "ULinput", std::size_t max_events = 0);

/// Reads BGinput: one leading value, then one background fraction a line
/// into FB[1..]. FB is sized from the file; `max_events` bounds it as for
/// fillfc.
void fillfb(std::vector<double>& FB, double& value, const std::filesystem::path& path = "BGinput",
            std::size_t max_events = 0);

}  // namespace ul
