#include "event_input.hpp"

#include "analysis/request.hpp"
#include "arguments.hpp"
#include "statistic/records.hpp"

namespace ul::frontend {

namespace {

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Whether the three header values look like the first three fractions of
// a list rather than a scale factor and a pass value.
bool header_reads_as_fractions(const io::FractionFile& f) {
  const double a = f.scale_num;
  const double b = f.pass_value;
  const double c = f.scale_den;
  const auto fraction = [](double x) { return x >= 0.0 && x <= 1.0; };
  if (!fraction(a) || !fraction(b) || !fraction(c)) return false;
  return (a <= b && b <= c) || (a < 1.0 && c < 1.0);
}

}  // namespace

io::FractionFile read_event_file(const std::string& path, const EventForm& form) {
  using analysis::number_text;
  io::FractionSource source{path, io::Layout::Fixed, form.column, static_cast<std::size_t>(ul::kMaxEvents)};
  if (!form.column.empty()) {
    source.layout = io::Layout::Table;
  } else if (form.layout) {
    source.layout = *form.layout;
  } else if (ends_with(path, ".npy")) {
    source.layout = io::Layout::Npy;
  }
  io::FractionFile f = io::read_events(source);
  if (!form.layout && source.layout == io::Layout::Fixed && header_reads_as_fractions(f)) {
    throw UsageError("EVENTS (" + f.name + ")",
                     "the first three lines (" + number_text(f.scale_num) + ", " + number_text(f.pass_value) + ", " +
                         number_text(f.scale_den) +
                         ") read as a ULinput header (ScaleNum, PassValue, ScaleDen) but look like fractions: give "
                         "--events-format list for a list of fractions, or --events-format ulinput for a ULinput "
                         "file");
  }
  check_file("EVENTS", f);
  return f;
}

io::FractionFile read_background_file(const std::string& path, io::Layout layout) {
  io::FractionFile f =
      io::read_background(io::FractionSource{path, layout, {}, static_cast<std::size_t>(ul::kMaxEvents)});
  check_file("--known-background-fractions", f);
  return f;
}

}  // namespace ul::frontend
