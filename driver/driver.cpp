#include "driver.hpp"

#include <charconv>
#include <cmath>
#include <iostream>
#include <string_view>
#include <string>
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

// One warning for the first event that is out of increasing order or outside
// 0..1: the limit is computed all the same, but is almost surely not what
// was meant.
void warn_about_events(const std::vector<double>& FC, std::int64_t N) {
  for (std::int64_t i = 1; i <= N; ++i) {
    const double v = FC[static_cast<std::size_t>(i)];
    const std::int64_t line = i + 3;
    std::string why;
    if (!(v >= 0.0 && v <= 1.0)) {
      why = "lies outside 0..1";
    } else if (i > 1 && v < FC[static_cast<std::size_t>(i - 1)]) {
      why = "is below the event before it (events must be in increasing order)";
    }
    if (!why.empty()) {
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      io::write_console(" Warning: ULinput, line " + std::to_string(line) + ": the event fraction " +
                        std::string(buf, r.ptr) + " " + why + "; the limit is computed all the same\n");
      return;
    }
  }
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
    "Exit status: 0 after a completed run (and after an argument error of the library, reported\n"
    "on the console, with no line appended); 2 when a file cannot be read or written or is\n"
    "malformed, or for an unknown argument; nothing is appended then.\n";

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
    fillfc(FC, N, ScaleDen, ScaleNum, PassValue, kInput);
    const double scale = ScaleNum / ScaleDen;
    if (!std::isfinite(scale)) {
      char buf[32];
      const auto r = std::to_chars(buf, buf + sizeof buf, ScaleDen);
      throw FatalError(kInput, 3, std::string(kInput) + ", line 3: ScaleDen = " + std::string(buf, r.ptr) +
                       " gives a scale factor ScaleNum/ScaleDen that is not finite");
    }
    warn_about_events(FC, N);

    // The tables by the usual search, each file read when a lookup first
    // needs it (none for no events), and the state of this one limit.
    const detail::TableStore store{tables::detail::TableSource{}};
    detail::SearchContext ctx{Lookups(store, LookupSwitches{})};
    // No known background: FB is not needed.
    Result r;
    r.limit = detail::upper_lim(ctx, 0.9, 1, N, FC.data(), 0.0, nullptr, r.status);
    r.endpoints = {ctx.u.Endpoints[1], ctx.u.Endpoints[2]};
    if (status::reports_extra_roots(r.status)) r.extra_roots = {ctx.u.ExtraRoots[1], ctx.u.ExtraRoots[2]};

    // The limit and the extra roots times the scale, in the caller's units.
    out.append(io::result_line(r, scale, PassValue));
    return 0;
  } catch (const ProgramStop& stop) {
    return stop.status();
  } catch (const FatalError& e) {
    io::write_console(std::string(" ") + e.what() + "\n");
    return kFatalExitStatus;
  }
}

}  // namespace ul
