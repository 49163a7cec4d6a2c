// upperlim-cli: the upper limit with every setting chosen on the command line.
//
// Every argument is converted and checked here, with a message that names the
// option and its accepted range, before a library routine sees it; the
// library's own stops (which end a batch run with status 0) are never reached
// with a bad value. Exit status: 0 done, 1 a bad option or value, 2 a file
// that cannot be read or is malformed (events, background, tables, picture),
// 3 a library stop that the checks did not foresee.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>

#include "frontend/cmax_curve.hpp"
#include "frontend/fraction_files.hpp"
#include "frontend/report.hpp"
#include "frontend/request.hpp"
#include "frontend/run_limit.hpp"
#include "frontend/svg_picture.hpp"
#include "io/errors.hpp"
#include "upperlim/version.hpp"

namespace {

using namespace ul::frontend;

constexpr const char* kProgram = "upperlim-cli";
constexpr int kExitUsage = 1;
constexpr int kExitFile = ul::kFatalExitStatus;
constexpr int kExitLibraryStop = 3;
constexpr int kCurvePoints = 241;

// A bad option or value: "<option>: <message>".
struct UsageError {
  std::string option;
  std::string message;
};

const char* range_of(Param p) {
  switch (p) {
    case Param::CL: return "the confidence level must lie in 0.8 to 0.995";
    case Param::Ifmin: return "Ifmin must be an integer from 1 to 7";
    case Param::Fmin: return "fmin must be one of 0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5";
    case Param::MuB: return "the known background must be a finite number of at least 0";
    default: return "";
  }
}

const char* option_of(Param p) {
  switch (p) {
    case Param::CL: return "--cl";
    case Param::Ifmin: return "--ifmin";
    case Param::Fmin: return "--fmin";
    case Param::MuB: return "--mub";
    case Param::Events: return "EVENTS";
    case Param::Background: return "--background";
    case Param::Tables: return "--tables";
  }
  return "";
}

double parse_double(Param p, const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0.0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    throw UsageError{option_of(p), "\"" + text + "\" is not a number; " + range_of(p)};
  }
  return v;
}

std::int64_t parse_int(Param p, const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    throw UsageError{option_of(p), "\"" + text + "\" is not an integer; " + range_of(p)};
  }
  return v;
}

Layout parse_layout(const std::string& option, const std::string& text, const char* fixed_name) {
  if (text == fixed_name) return Layout::Fixed;
  if (text == "list") return Layout::List;
  throw UsageError{option, "\"" + text + "\" is not one of " + fixed_name + ", list"};
}

// The first bad fraction of a file, named by its line.
void check_file(const std::string& option, const FractionFile& f) {
  if (auto p = check_fractions(f.values)) {
    throw UsageError{option + " (" + f.name + ")", "line " + std::to_string(f.lines[p->index]) + ": the fraction " +
                                                       number_text(p->value) + " " + p->reason};
  }
}

void write_file(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw ul::FatalError(path + ": cannot write the picture: " + std::strerror(errno));
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const int err = errno;
  if (std::fclose(f) != 0 || !written) {
    throw ul::FatalError(path + ": cannot write the picture: " + std::strerror(written ? errno : err));
  }
}

int run(int argc, char** argv) {
  CLI::App app{
      "Upper limit, at a chosen confidence level, on the expected number of signal events, from the gaps "
      "between the observed events. The events are given as the cumulative fraction of the expected signal "
      "distribution below each of them (0 to 1, increasing)."};
  app.name(kProgram);
  app.set_version_flag("--version", std::string(kProgram) + " " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.footer(
      "Exit status: 0 when the limit was computed (a failed root search is reported in the status word and on "
      "standard error), 1 for a bad option or value, 2 for a file that cannot be read or is malformed (events, "
      "background, tables, picture), 3 when a library check stopped the computation.");

  std::string events = "ULinput";
  std::string events_format = "ulinput";
  std::string cl_text = "0.9";
  std::string ifmin_text;
  std::string fmin_text;
  std::string mub_text = "0";
  std::string background;
  std::string background_format = "bginput";
  std::string tables;
  std::string output = "text";
  std::string svg;

  app.add_option("EVENTS", events,
                 "Event file (default ULinput). In the ULinput layout: ScaleNum, PassValue and ScaleDen on three "
                 "header lines, then one event fraction a line (E12.6 fields); the limit in the result line is "
                 "scaled by ScaleNum/ScaleDen. '-' reads standard input.")
      ->type_name("FILE");
  app.add_option("--events-format", events_format,
                 "Layout of EVENTS: 'ulinput' (default) or 'list' (one fraction a line, as written; blank lines "
                 "and lines starting with # skipped)")
      ->type_name("ulinput|list");
  app.add_option("--cl", cl_text, "Confidence level, from 0.8 to 0.995 (default 0.9)")->type_name("FLOAT");
  auto* ifmin_opt = app.add_option("--ifmin", ifmin_text,
                                   "Selects the minimum interval fraction fmin: an integer from 1 to 7 for fmin = "
                                   "0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5 (default 1, no minimum)")
                        ->type_name("INT");
  auto* fmin_opt = app.add_option("--fmin", fmin_text,
                                  "The minimum interval fraction itself, instead of --ifmin: one of 0, 0.01, 0.02, "
                                  "0.05, 0.1, 0.2, 0.5")
                       ->type_name("FLOAT");
  ifmin_opt->excludes(fmin_opt);
  app.add_option("--mub", mub_text,
                 "Expected number of known background events, a finite number of at least 0 (default 0, no known "
                 "background); above 0 it needs --background")
      ->type_name("FLOAT");
  app.add_option("--background", background,
                 "Cumulative fraction of the known background's distribution at each event, one per event in the "
                 "order of EVENTS, each 0 to 1 and not decreasing; in the BGinput layout (a leading line that is "
                 "not used, then one E12.6 value a line) or a list. '-' reads standard input.")
      ->type_name("FILE");
  app.add_option("--background-format", background_format,
                 "Layout of --background: 'bginput' (default) or 'list' (one fraction a line)")
      ->type_name("bginput|list");
  app.add_option("--tables", tables,
                 "Directory holding all seven table files (default: the working directory, then $UPPERLIM_TABLES, "
                 "then the tables installed with the program)")
      ->type_name("DIR");
  app.add_option("--output", output,
                 "What to print: 'line' (the 89-column result line of the batch program), 'text' (default, for a "
                 "person) or 'json'")
      ->type_name("line|text|json");
  app.add_option("--svg", svg,
                 "Also write a picture to FILE (SVG, 800 x 600): the events with the interval that set the limit, "
                 "and CMax(mu) against its critical value with the limit marked")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << kProgram << ": " << e.what() << "\nRun with --help for more information.\n";
    return kExitUsage;
  }

  try {
    if (output != "line" && output != "text" && output != "json") {
      throw UsageError{"--output", "\"" + output + "\" is not one of line, text, json"};
    }
    const Layout events_layout = parse_layout("--events-format", events_format, "ulinput");
    const Layout background_layout = parse_layout("--background-format", background_format, "bginput");

    Request request;
    request.cl = parse_double(Param::CL, cl_text);
    if (!fmin_text.empty()) {
      request.ifmin = ifmin_for_fmin(parse_double(Param::Fmin, fmin_text));
    } else if (!ifmin_text.empty()) {
      request.ifmin = parse_int(Param::Ifmin, ifmin_text);
    }
    request.mub = parse_double(Param::MuB, mub_text);
    request.tables = tables;
    // Everything that can be checked without reading a file is checked before
    // a file is read.
    validate(Request{request.cl, request.ifmin, request.mub, {}, {}, request.tables});
    if (request.mub > 0.0 && background.empty()) {
      throw UsageError{"--mub", "a known background of " + number_text(request.mub) +
                                    " events needs --background FILE with its cumulative fraction at each event"};
    }
    if (!background.empty() && !(request.mub > 0.0)) {
      throw UsageError{"--background", "background fractions need --mub, the expected number of known background "
                                       "events (above 0)"};
    }
    if (events == "-" && background == "-") {
      throw UsageError{"--background", "standard input is already taken by EVENTS"};
    }
    const FractionFile ev = read_events(events, events_layout);
    check_file("EVENTS", ev);
    request.events = ev.values;
    const double scale = ev.scale_num / ev.scale_den;
    if (!std::isfinite(scale)) {
      throw ul::FatalError(ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
                           " gives a scale factor ScaleNum/ScaleDen that is not finite");
    }
    if (!background.empty()) {
      const FractionFile bg = read_background(background, background_layout);
      check_file("--background", bg);
      if (bg.values.size() != ev.values.size()) {
        throw UsageError{"--background (" + bg.name + ")",
                         std::to_string(bg.values.size()) + " background fractions for " +
                             std::to_string(ev.values.size()) + " events in " + ev.name +
                             "; one is needed for each event"};
      }
      request.background = bg.values;
    }

    const LimitResult result = compute_limit(request);
    const Report report{request, result, scale, ev.pass_value, ev.name};

    if (!svg.empty()) {
      double lo = 0.0;
      double hi = 0.0;
      curve_range(request, result, lo, hi);
      write_file(svg, svg_picture(request, result, cmax_curve(request, lo, hi, kCurvePoints)));
    }

    if (output == "text") {
      std::cout << text_report(report);
    } else {
      for (const auto& m : result.messages) std::cerr << kProgram << ": library message: " << m << '\n';
      std::cout << (output == "line" ? result_line(report) : json_report(report));
    }
    if (ul::status::is_set(result.status, *ul::status::find("search_failed"))) {
      std::cerr << kProgram << ": warning: the root search failed (status word " << result.status
                << "); the limit is not valid\n";
    }
    std::cout.flush();
    return std::cout ? 0 : kExitFile;
  } catch (const UsageError& e) {
    std::cerr << kProgram << ": " << e.option << ": " << e.message << '\n';
    return kExitUsage;
  } catch (const ArgumentError& e) {
    std::cerr << kProgram << ": " << option_of(e.param()) << ": " << e.what() << '\n';
    return kExitUsage;
  } catch (const ul::FatalError& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitFile;
  } catch (const LibraryStop& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitLibraryStop;
  }
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
