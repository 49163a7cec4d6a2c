#include "io/fill.hpp"

#include "io/format.hpp"
#include "io/record_reader.hpp"

namespace ul {

namespace {

// One value a line until end of file, into v[1], v[2], ...; v[0] is left for
// the caller's lower end, and one more element is added for the upper end.
void read_fractions(io::RecordReader& in, std::vector<double>& v) {
  static const io::Format fmt("(E12.6)");
  v.assign(1, 0.0);
  double value = 0.0;
  while (in.read(fmt, {value}, io::AtEnd::Report)) v.push_back(value);
  v.push_back(0.0);
}

}  // namespace

io::ReadLimits event_file_limits(std::size_t header_lines, std::size_t max_events) {
  io::ReadLimits limits;
  if (max_events == 0) return limits;
  limits.max_lines = header_lines + max_events;
  limits.max_line_length = kMaxEventLineLength;
  limits.max_bytes = limits.max_lines * 128;
  limits.lines_meaning = std::to_string(header_lines) +
                         (header_lines == 1 ? " header line and " : " header lines and ") + std::to_string(max_events) +
                         " events (one a line)";
  return limits;
}

void fillfc(std::vector<double>& FC, std::int64_t& N, double& ScaleDen, double& ScaleNum, double& PassValue,
            const std::filesystem::path& path, std::size_t max_events) {
  static const io::Format e12("(E12.6)");
  static const io::Format f10("(F10.6)");
  io::RecordReader in(path, path.filename().string(), event_file_limits(3, max_events));
  in.read(e12, {ScaleNum});
  in.read(f10, {PassValue});
  in.read(e12, {ScaleDen});
  read_fractions(in, FC);
  N = static_cast<std::int64_t>(FC.size()) - 2;
}

void fillfb(std::vector<double>& FB, double& value, const std::filesystem::path& path, std::size_t max_events) {
  static const io::Format e12("(E12.6)");
  io::RecordReader in(path, path.filename().string(), event_file_limits(1, max_events));
  in.read(e12, {value});
  read_fractions(in, FB);
}

}  // namespace ul
