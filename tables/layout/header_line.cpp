#include "tables/layout/header_line.hpp"

#include "io/format.hpp"
#include "io/record_writer.hpp"

namespace ul::tables::layout {

HeaderLine read_header_line(io::RecordReader& reader) {
  static const io::Format format(kHeaderLineFormat);
  HeaderLine h;
  reader.read(format, {h.real1, h.real2, h.int1, h.int2, h.int3, h.int4});
  return h;
}

void write_header_line(std::string& out, double real1, double real2, std::int64_t int1, std::int64_t int2,
                       std::int64_t int3, std::int64_t int4) {
  static const io::Format format(kHeaderLineFormat);
  io::format_record(out, format, {real1, real2, int1, int2, int3, int4});
}

}  // namespace ul::tables::layout
