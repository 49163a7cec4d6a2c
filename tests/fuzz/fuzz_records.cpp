// Fuzz target: the fixed-column reader with every format literal the system
// reads, and the writer with every literal it writes. The first byte picks
// the literal; the rest is the file text (reader) or the values (writer).
// Besides the sanitizers, it checks that a failed statement leaves its
// targets unchanged and that every written field has its exact width.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/errors.hpp"
#include "io/format.hpp"
#include "io/record_reader.hpp"
#include "io/record_writer.hpp"
#include "tables/layout/files.hpp"

namespace {

namespace tl = ul::tables::layout;

struct Statement {
  std::string_view literal;
  std::size_t reals;     // leading real values of one statement
  std::size_t integers;  // integer values after them
};

constexpr auto size(std::int64_t n) { return static_cast<std::size_t>(n); }

// Input statements of the event and background files, and those of the
// table files as their layouts give them.
const Statement kInputs[] = {
    {"(E12.6)", 1, 0},
    {"(F10.6)", 1, 0},
    {tl::kCMaxf.counts_format, 0, 2},
    {tl::kCMaxf.grids_format, size(tl::kCMaxf.max_cl + tl::kCMaxf.max_f), 0},
    {tl::kCMaxf.mu_format, 1, 0},
    {tl::kCMaxflowNew.values_format, size(tl::kCMaxflowNew.values_per_block), 0},
    {tl::kYvsCLf.values_format, size(tl::kYvsCLf.rows), 0},
    {tl::kCLtable.header_format, size(tl::kCLtable.header_values), 0},
    {tl::kCLtable.levels_format, size(tl::kCLtable.levels), 0},
    {tl::kCLtable.row_format, 1, size(tl::kCLtable.max_m + 1)},
    {tl::kCLtable.values_format, size(tl::kCLtable.levels), 0},
    {tl::kCLtableNew.row_format, 1, size(tl::kCLtableNew.max_m + 1)},
    {tl::kYmintable.values_format, size(tl::kYmintable.max_points), 0},
    {tl::kHeaderLineFormat, 2, 4},
};

const std::string_view kOutputs[] = {
    "(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)",
    "('ARGUMENT P =',1P,D15.8,' NOT IN RANGE')",
    "('ILLEGAL ARGUMENT(S) X = ',E15.8,'  A = ',E15.8)",
    "('NON-POSITIVE ARGUMENT  X = ',1P,E15.6)",
    "('ARGUMENT IS NEGATIVE = ',1P,E15.1)",
    "(F9.4,' is outside the allowed range of CL values')",
    "(I9,' is outside the allowed range of Ifmin values')",
    "('N, m, mu, f(m), y_vs_CLf(CMax,f(m)), fhigh, Endpoints', 2I5,F12.2,3F9.5,2I6)",
    tl::kCMaxflowNew.values_format,
    tl::kYmintable.values_format,
    tl::kCLtable.row_format,
    tl::kHeaderLineFormat,
};

void fuzz_reader(const Statement& layout, bool single, const std::uint8_t* data, std::size_t size) {
  const ul::io::Format fmt(layout.literal);
  auto reader = ul::io::RecordReader::from_text(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
  std::vector<double> reals(layout.reals, -7.0);
  std::vector<float> floats(layout.reals, -7.0f);
  std::vector<std::int64_t> ints(layout.integers, -7);
  for (int statement = 0; statement < 64; ++statement) {
    const std::vector<double> before = reals;
    bool ok = false;
    try {
      ok = single ? reader.read(fmt, {std::span<float>(floats), std::span<std::int64_t>(ints)}, ul::io::AtEnd::Report)
                  : reader.read(fmt, {std::span<double>(reals), std::span<std::int64_t>(ints)}, ul::io::AtEnd::Report);
    } catch (const ul::FatalError&) {
      return;  // a field that is not a number: the message path
    }
    if (!ok) {
      if (reals != before) __builtin_trap();  // end of file must leave the targets unchanged
      return;
    }
  }
}

void fuzz_writer(std::string_view literal, const std::uint8_t* data, std::size_t size) {
  const ul::io::Format fmt(literal);
  std::vector<ul::io::Arg> args;
  for (const ul::io::Descriptor& d : fmt.items()) {
    if (!d.takes_value()) continue;
    if (d.op == ul::io::Op::Int) {
      std::int64_t v = 0;
      if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
      }
      args.emplace_back(v);
    } else {
      double v = 0;
      if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
      }
      args.emplace_back(v);
    }
  }
  std::string out;
  ul::io::format_record(out, fmt, args);
  // The line has exactly the width the format gives it, whatever the values.
  std::size_t width = 0;
  for (const ul::io::Descriptor& d : fmt.items()) {
    width += d.op == ul::io::Op::Text                          ? d.text.size()
             : (d.op == ul::io::Op::Blanks || d.takes_value()) ? static_cast<std::size_t>(d.width)
                                                               : 0;
  }
  if (out.size() != width + 1 || out.back() != '\n') __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t pick = data[0];
  ++data;
  --size;
  constexpr std::size_t kIn = sizeof kInputs / sizeof kInputs[0];
  constexpr std::size_t kOut = sizeof kOutputs / sizeof kOutputs[0];
  const std::size_t which = pick % (2 * kIn + kOut);
  if (which < 2 * kIn) {
    fuzz_reader(kInputs[which / 2], which % 2 == 1, data, size);
  } else {
    fuzz_writer(kOutputs[which - 2 * kIn], data, size);
  }
  return 0;
}
