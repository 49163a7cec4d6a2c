// upperlim-cli: the upper limit with every setting chosen on the command line.
//
// Every argument is converted and checked here, with a message that names the
// option and its accepted range, before a library routine sees it; the
// library's own stops (which end a batch run with status 0) are never reached
// with a bad value. The command line chooses the kind of run (runs.hpp): one
// limit, several inputs with toys, or the hypotheses of a spectra file.
// Exit status: 0 done, 1 a bad option or value, 2 a file that cannot be read
// or is malformed (events, background, tables, picture), 3 a library stop
// that the checks did not foresee.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "analysis/toys.hpp"
#include "arguments.hpp"
#include "io/standard_streams.hpp"
#include "options.hpp"
#include "pictures.hpp"
#include "progress_line.hpp"
#include "runs.hpp"

namespace {

using namespace ul::frontend;
using ul::analysis::number_text;
using ul::analysis::Param;
using ul::analysis::Request;
using ul::io::Layout;

// The settings of the limit itself, checked before any file is read.
Request request_of(const Options& o) {
  Request request;
  request.cl = parse_double(Param::CL, o.cl_text);
  if (!o.fmin_text.empty()) {
    request.ifmin = ul::analysis::ifmin_for_fmin(parse_double(Param::Fmin, o.fmin_text));
  } else if (!o.ifmin_text.empty()) {
    request.ifmin = parse_int(Param::Ifmin, o.ifmin_text);
  }
  request.mub = parse_double(Param::MuB, o.known_background_text);
  request.tables = o.tables;
  ul::analysis::validate(Request{request.cl, request.ifmin, request.mub, {}, {}, request.tables});
  if (request.mub > 0.0 && o.known_background_fractions.empty()) {
    throw UsageError("--known-background", "a known background of " + number_text(request.mub) +
                                               " events needs --known-background-fractions FILE with its cumulative "
                                               "fraction at each event");
  }
  if (!o.known_background_fractions.empty() && !(request.mub > 0.0)) {
    throw UsageError("--known-background-fractions",
                     "the known background's fractions need --known-background, "
                     "its expected number of events (above 0)");
  }
  return request;
}

ul::analysis::ShapeFormat shape_format_of(const std::string& text) {
  if (text == "sample") return ul::analysis::ShapeFormat::Sample;
  if (text == "histogram") return ul::analysis::ShapeFormat::Histogram;
  if (text == "cdf") return ul::analysis::ShapeFormat::Cdf;
  if (text == "spectrum") return ul::analysis::ShapeFormat::Spectrum;
  throw UsageError("--background-model-format", "\"" + text + "\" is not one of sample, histogram, cdf, spectrum");
}

// The toys' settings, the same for several inputs and for spectra.
Toys toys_of(const Options& o) {
  Toys toys;
  toys.wanted = !o.toys_text.empty();
  if (!toys.wanted && (!o.shard_text.empty() || o.merge || o.cluster.active())) {
    throw UsageError(!o.shard_text.empty() ? "--shard"
                     : o.merge             ? "--merge"
                                           : "--slurm",
                     "splits the toys of a study: needs --toys");
  }
  if (!toys.wanted) {
    if (!o.background_model_text.empty() || !o.background_model_shape.empty()) {
      throw UsageError(o.background_model_shape.empty() ? "--background-model" : "--background-model-shape",
                       "needs --toys, the number of toys");
    }
    return toys;
  }
  toys.count = static_cast<std::size_t>(parse_count("--toys", o.toys_text, 1, 100'000'000));
  toys.seed = static_cast<std::uint64_t>(parse_count("--seed", o.seed_text, 0, INT64_MAX));
  if (o.background_model_text.empty()) {
    throw UsageError("--background-model", "--toys needs the expected number of background events of a toy");
  }
  toys.background = parse_double(Param::MuB, o.background_model_text);
  // The one check of a background model (a toy within the events a limit
  // takes), before anything is read or computed.
  try {
    ul::analysis::check_toy_background(toys.background);
  } catch (const ul::ArgumentError& e) {
    throw UsageError("--background-model", e.what(), e.range());
  }
  // The study is named by the content of its files (shards of one study
  // must match), which reads them a second time.
  if (o.background_model_shape == "-") {
    throw UsageError("--background-model-shape",
                     "the toys' study is named by this file's content, read twice: give "
                     "a file, not standard input");
  }
  if (o.spectra == "-") {
    throw UsageError("--spectra",
                     "with --toys the study is named by this file's content, read twice: give a file, "
                     "not standard input");
  }
  toys.shape_path = o.background_model_shape;
  toys.shape_format = shape_format_of(o.background_model_format);
  return toys;
}

int threads_of(const Options& o) { return static_cast<int>(parse_count("--threads", o.threads_text, 0, 1024)); }

// The layout of the event files as the options give it.
EventForm event_form(const Options& o) {
  EventForm f;
  if (!o.events_format.empty()) f.layout = parse_layout("--events-format", o.events_format, "ulinput", true);
  f.column = o.events_column;
  return f;
}

// Standard input can be read once: at most one of the files (option, name)
// may be "-".
void check_stdin_once(const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string* first = nullptr;
  for (const auto& [option, name] : files) {
    if (name != "-") continue;
    if (first != nullptr) throw UsageError(option, "standard input is already taken by " + *first);
    first = &option;
  }
}

// The hypotheses of a spectra file over observed values.
Spectra spectra_of(const Options& o, const Request& request, const Toys& toys, const std::vector<std::string>& args) {
  if (!o.events.empty() || !o.hypotheses.empty()) {
    throw UsageError("--spectra",
                     "give the events as --observed values with --spectra, not EVENTS or "
                     "--hypotheses as well");
  }
  if (o.observed.empty()) throw UsageError("--observed", "--spectra needs the observed values (--observed FILE)");
  if (o.output_given && o.output != "json") {
    throw UsageError("--output", "the hypotheses of --spectra are written as json");
  }
  if (request.mub > 0.0) {
    throw UsageError("--known-background",
                     "a known background belongs to one event file; it cannot be used with "
                     "--spectra");
  }
  if (!o.pictures.empty()) throw UsageError("--picture", "the picture is drawn for one event file only");
  check_picture_names("--curve", o.curves);
  check_stdin_once(
      {{"--spectra", o.spectra}, {"--observed", o.observed}, {"--background-model-shape", o.background_model_shape}});
  Spectra sp;
  sp.hypotheses = o.spectra;
  sp.observed = o.observed;
  sp.settings = {request.cl, request.ifmin, request.tables};
  sp.threads = threads_of(o);
  sp.toys = toys;
  sp.curves = o.curves;
  sp.plot.x_label = o.parameter_label;
  sp.plot.x_unit = o.parameter_unit;
  sp.plot.y_label = o.limit_label;
  sp.plot.y_unit = o.limit_unit;
  sp.plot.title = o.curve_title;
  if (toys.wanted) {
    sp.split = toy_split(o.shard_text, o.shard_dir, o.merge, o.cluster,
                         o.spectra == "-" || o.observed == "-" || o.background_model_shape == "-");
    sp.cluster = &o.cluster;
    sp.args = args;
  }
  return sp;
}

// Several inputs, or toys.
Many many_of(const Options& o, const Request& request, const Toys& toys, const std::vector<std::string>& args) {
  const std::string output = o.output_given ? o.output : "json";
  if (output == "text") {
    throw UsageError("--output", "several inputs or toys give one line each: use json or line, not text");
  }
  if (toys.wanted && output != "json") throw UsageError("--output", "the expected limit of --toys is written as json");
  if (request.mub > 0.0) {
    throw UsageError("--known-background",
                     "a known background belongs to one event file; it cannot be used with "
                     "several inputs, --hypotheses or --toys");
  }
  if (!o.pictures.empty()) throw UsageError("--picture", "the picture is drawn for one event file only");
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& e : o.events) files.emplace_back("EVENTS", e);
  files.emplace_back("--hypotheses", o.hypotheses);
  files.emplace_back("--background-model-shape", o.background_model_shape);
  check_stdin_once(files);
  const auto from_stdin = std::count(o.events.begin(), o.events.end(), std::string("-"));
  Many many;
  many.events = o.events;
  many.form = event_form(o);
  many.hypotheses = o.hypotheses;
  many.json = output == "json";
  many.settings = {request.cl, request.ifmin, request.tables};
  many.threads = threads_of(o);
  many.toys = toys;
  if (toys.wanted) {
    many.split = toy_split(o.shard_text, o.shard_dir, o.merge, o.cluster,
                           from_stdin > 0 || o.hypotheses == "-" || o.background_model_shape == "-");
    many.cluster = &o.cluster;
    many.args = args;
  }
  return many;
}

// One event file.
Single single_of(const Options& o, const Request& request) {
  check_stdin_once({{"EVENTS", o.events.front()}, {"--known-background-fractions", o.known_background_fractions}});
  check_picture_names("--picture", o.pictures);
  Single s;
  s.request = request;
  s.events = o.events.front();
  s.form = event_form(o);
  s.background = o.known_background_fractions;
  s.background_layout = parse_layout("--known-background-format", o.known_background_format, "bginput");
  s.output = o.output;
  s.pictures = o.pictures;
  return s;
}

// Checks what no kind of run can take, then runs the kind the options ask for.
int dispatch(Options& o, const std::vector<std::string>& args) {
  if (o.output != "line" && o.output != "text" && o.output != "json") {
    throw UsageError("--output", "\"" + o.output + "\" is not one of line, text, json");
  }
  (void)event_form(o);
  (void)parse_layout("--known-background-format", o.known_background_format, "bginput");
  (void)threads_of(o);
  // Everything that can be checked without reading a file is checked before
  // a file is read.
  const Request request = request_of(o);
  const Toys toys = toys_of(o);
  if (!o.spectra.empty()) return run_spectra(spectra_of(o, request, toys, args));
  if (!o.observed.empty()) throw UsageError("--observed", "the observed values go with --spectra FILE");
  if (!o.curves.empty()) throw UsageError("--curve", "the curve is drawn from the hypotheses of --spectra FILE");
  if (o.events.empty() && o.hypotheses.empty() && !toys.wanted) o.events.emplace_back("ULinput");
  if (o.events.size() > 1 || !o.hypotheses.empty() || toys.wanted) return run_many(many_of(o, request, toys, args));
  return run_single(single_of(o, request));
}

int run(int argc, char** argv) {
  CLI::App app;
  Options o;
  CLI::Option* output_opt = nullptr;
  add_options(app, o, output_opt);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << kProgram << ": " << e.what() << "\nRun with --help for more information.\n";
    return kExitUsage;
  }
  o.output_given = output_opt->count() > 0;

  install_interrupt_handler();
  struct ClearLine {
    ~ClearLine() { end_progress_line(); }
  } clear_line;
  try {
    return dispatch(o, std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ul::Cancelled&) {
    end_progress_line();
    std::cerr << kProgram
              << ": interrupted (Ctrl-C): the run stopped before writing its results; nothing was "
                 "written\n";
    return kExitInterrupted;
  } catch (const UsageError& e) {
    std::cerr << kProgram << ": " << e.parameter() << ": " << e.what() << '\n';
    return kExitUsage;
  } catch (const ul::ArgumentError& e) {
    std::cerr << kProgram << ": " << option_of(ul::analysis::param_of(e)) << ": " << e.what() << '\n';
    return kExitUsage;
  } catch (const ul::FatalError& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitFile;
  } catch (const ul::analysis::LibraryStop& e) {
    std::cerr << kProgram << ": " << e.what() << '\n';
    return kExitLibraryStop;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: no file may become standard output or error.
  if (!ul::io::ensure_standard_descriptors()) return kExitFile;
  return ul::io::finish_standard_output(kProgram, run(argc, argv), kExitFile);
}
