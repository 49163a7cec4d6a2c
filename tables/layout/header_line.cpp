#include "tables/layout/header_line.hpp"

#include "io/format.hpp"
#include "io/record_writer.hpp"

namespace ul::tables::layout {

HeaderLine read_header_line(io::RecordReader& reader) {
  static const io::Format format(kHeaderLineFormat);
  HeaderLine h;
  reader.read(format, {h.reals[0], h.reals[1], h.integers[0], h.integers[1], h.integers[2], h.integers[3]});
  return h;
}

void write_header_line(std::string& out, const HeaderFields& f) {
  static const io::Format format(kHeaderLineFormat);
  io::format_record(out, format, {f.reals[0], f.reals[1], f.integers[0], f.integers[1], f.integers[2], f.integers[3]});
}

}  // namespace ul::tables::layout
