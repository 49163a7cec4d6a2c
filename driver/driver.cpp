#include "driver.hpp"

#include <charconv>
#include <cmath>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "io/append_file.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/fill.hpp"
#include "io/result_records.hpp"
#include "io/standard_streams.hpp"
#include "search/upper_lim.hpp"
#include "statistic/context.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "upperlim/version.hpp"

namespace ul {

namespace {

constexpr const char* kOutput = "ULoutput";
constexpr const char* kInput = "ULinput";

// Shortest text that reads back as the same double.
std::string number(double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The limit cannot be computed from events outside 0..1 or out of
// increasing order: the number it would give is not the limit of any
// measurement. The first such event is refused, naming its line.
void check_events(const std::vector<double>& FC, std::int64_t N) {
  for (std::int64_t i = 1; i <= N; ++i) {
    const double v = FC[static_cast<std::size_t>(i)];
    const std::int64_t line = i + 3;
    std::string why;
    if (!(v >= 0.0 && v <= 1.0)) {
      why = "the event fraction " + number(v) + " lies outside 0 to 1";
    } else if (i > 1 && v < FC[static_cast<std::size_t>(i - 1)]) {
      why = "the event fraction " + number(v) + " is below the " + number(FC[static_cast<std::size_t>(i - 1)]) +
            " of line " + std::to_string(line - 1) + " (events must be in increasing order)";
      if (v == 0.0 && i == N) why += "; a blank last line reads as the fraction 0";
    }
    if (!why.empty()) {
      throw FatalError(
          kInput, line,
          std::string(kInput) + ", line " + std::to_string(line) + ": " + why + "; nothing was appended to " + kOutput);
    }
  }
}

// The batch program's words on standard error, apart from the console
// lines of the computation (standard output).
void say(const std::string& text) { std::cerr << "upperlim: " << text << '\n' << std::flush; }

// A header of three values that look like event fractions (ScaleNum and
// ScaleDen both strictly between 0 and 1, where a scale is usually 1, a
// count or an exposure) is most likely the first three events of a file
// that has no header: the file is read as its layout says, and what was read
// is said in words.
void note_header(double ScaleNum, double PassValue, double ScaleDen, std::int64_t N) {
  const auto fraction_like = [](double v) { return v > 0.0 && v < 1.0; };
  if (!(fraction_like(ScaleNum) && fraction_like(ScaleDen))) return;
  say(std::string("note: ") + kInput + " was read as ScaleNum " + number(ScaleNum) + " (line 1), PassValue " +
      number(PassValue) + " (line 2) and ScaleDen " + number(ScaleDen) + " (line 3), a scale factor of " +
      number(ScaleNum / ScaleDen) + ", and " + std::to_string(N) + " events from line 4 on. These header values " +
      "look like event fractions: if the file is a plain list of events, put the three header lines " +
      "(ScaleNum, PassValue, ScaleDen; 1.0, 0.0, 1.0 for none) before them.");
}

constexpr const char* kUsage = "usage: upperlim [--help | --version]\n";

constexpr const char* kHelp =
    "Reads the events from ULinput in the working directory, computes the 90 % upper limit on the\n"
    "expected number of signal events from the gaps between them (no minimum interval fraction, no\n"
    "known background), and appends one result line to ULoutput, format\n"
    "(E13.6,E13.6,I5,I16,I16,E13.6,E13.6): the limit and PassValue, the status word, the two events\n"
    "bounding the interval that set the limit, and the two extra roots.\n"
    "\n"
    "ULinput: line 1 ScaleNum (E12.6), line 2 PassValue (F10.6), line 3 ScaleDen (E12.6), then one\n"
    "event a line (E12.6), the cumulative fraction (0 to 1) of the expected signal below it, in\n"
    "increasing order. The limit and the extra roots are multiplied by ScaleNum/ScaleDen.\n"
    "\n"
    "Tables: each of the seven table files is taken from the first of: the working directory,\n"
    "$UPPERLIM_TABLES, the share/upperlim directory of the tree the program is installed in.\n"
    "UPPERLIM_VERBOSE=1 names each file taken on standard error.\n"
    "\n"
    "Options:\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's name and version and exit\n"
    "\n"
    "Exit status: 0 after a completed run (also when the root search failed: the line is appended\n"
    "with its status word, and standard error says so) and after an argument error of the library,\n"
    "reported on the console, with no line appended; 2 when a file cannot be read or written or is\n"
    "malformed (an event outside 0 to 1 or out of increasing order, more than 599999 events, a\n"
    "scaled limit too large to write), or for an unknown argument; nothing is appended then.\n";
}  // namespace

int run_program(int argc, const char* const* argv) {
  if (argc <= 1) return run_driver();
  const std::string_view arg = argv[1] != nullptr ? argv[1] : "";
  if (argc == 2 && arg == "--help") {
    std::cout << kUsage << '\n' << kHelp;
    return io::finish_standard_output("upperlim", 0, kFatalExitStatus);
  }
  if (argc == 2 && arg == "--version") {
    std::cout << "upperlim " << kVersion << '\n';
    return io::finish_standard_output("upperlim", 0, kFatalExitStatus);
  }
  // Everything else: the first argument not understood, and how to call.
  std::cerr << "upperlim: ";
  if (arg == "--help" || arg == "--version") {
    std::cerr << arg << " takes no further argument";
  } else {
    std::cerr << "unknown argument \"" << arg << "\" (the program reads ULinput and takes no arguments)";
  }
  std::cerr << '\n' << kUsage << std::flush;
  return kFatalExitStatus;
}

int run_driver() {
  try {
    // The result file, opened for appending before anything else is read.
    io::AppendFile out(kOutput, kOutput);

    std::vector<double> FC;
    std::int64_t N = 0;
    double ScaleDen = 0.0, ScaleNum = 0.0, PassValue = 0.0;
    // Reading stops as soon as the file holds more events than the search
    // takes (or lines no event file has): a file without end, too.
    fillfc(FC, N, ScaleDen, ScaleNum, PassValue, kInput, static_cast<std::size_t>(kMaxEvents));
    const double scale = ScaleNum / ScaleDen;
    if (!std::isfinite(scale)) {
      throw FatalError(kInput, 3,
                       std::string(kInput) + ", line 3: ScaleDen = " + number(ScaleDen) +
                           " gives a scale factor ScaleNum/ScaleDen that is not finite");
    }
    check_events(FC, N);
    note_header(ScaleNum, PassValue, ScaleDen, N);

    // The tables by the usual search, each file read when a lookup first
    // needs it (none for no events), and the state of this one limit.
    const detail::TableStore store{tables::detail::TableSource{}};
    detail::SearchContext ctx{Lookups(store, LookupSwitches{})};
    // No known background: FB is not needed.
    Result r;
    r.limit = detail::upper_lim(ctx, 0.9, 1, N, FC.data(), 0.0, nullptr, r.status);
    r.endpoints = {ctx.u.Endpoints[1], ctx.u.Endpoints[2]};
    if (status::reports_extra_roots(r.status)) r.extra_roots = {ctx.u.ExtraRoots[1], ctx.u.ExtraRoots[2]};

    // The limit and the extra roots times the scale, in the caller's units:
    // a product that is not a number (it overflows) is no result to write.
    const auto check_scaled = [&](double value, const char* what) {
      if (std::isfinite(value) && !std::isfinite(value * scale)) {
        throw FatalError(kInput, 1,
                         std::string(kInput) + ": the " + what + " " + number(value) +
                             " times the scale factor ScaleNum/ScaleDen = " + number(scale) +
                             " is beyond the largest number a result can hold; nothing was appended to " + kOutput);
      }
    };
    check_scaled(r.limit, "limit");
    for (const double root : r.extra_roots) check_scaled(root, "extra root");
    out.append(io::result_line(r, scale, PassValue));
    if (!status::valid(r.status)) {
      say(std::string("warning: the root search failed (status word ") + std::to_string(r.status) +
          "): the limit appended to " + kOutput + " is not valid");
    }
    return 0;
  } catch (const ProgramStop& stop) {
    return stop.status();
  } catch (const FatalError& e) {
    io::write_console(std::string(" ") + e.what() + "\n");
    return kFatalExitStatus;
  }
}

}  // namespace ul
