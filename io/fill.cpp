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

void fillfc(std::vector<double>& FC, std::int64_t& N, double& ScaleDen, double& ScaleNum, double& PassValue,
            const std::filesystem::path& path) {
  static const io::Format e12("(E12.6)");
  static const io::Format f10("(F10.6)");
  io::RecordReader in(path, path.filename().string());
  in.read(e12, {ScaleNum});
  in.read(f10, {PassValue});
  in.read(e12, {ScaleDen});
  read_fractions(in, FC);
  N = static_cast<std::int64_t>(FC.size()) - 2;
}

void fillfb(std::vector<double>& FB, double& value, const std::filesystem::path& path) {
  static const io::Format e12("(E12.6)");
  io::RecordReader in(path, path.filename().string());
  in.read(e12, {value});
  read_fractions(in, FB);
}

}  // namespace ul
