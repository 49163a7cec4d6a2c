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
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <system_error>

#include "analysis/exclusion.hpp"
#include "analysis/input_files.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/toy_study.hpp"
#include "analysis/toys.hpp"
#include "frontend/cmax_curve.hpp"
#include "frontend/fraction_files.hpp"
#include "frontend/report.hpp"
#include "frontend/request.hpp"
#include "frontend/run_limit.hpp"
#include "frontend/svg_picture.hpp"
#include "frontend/toy_submission.hpp"
#include "io/errors.hpp"
#include "tools/tablegen/cluster_options.hpp"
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

std::int64_t parse_count(const std::string& option, const std::string& text, std::int64_t lo, std::int64_t hi) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || v < lo || v > hi) {
    throw UsageError{option, "\"" + text + "\" is not an integer from " + std::to_string(lo) + " to " +
                                 std::to_string(hi)};
  }
  return v;
}

// Several inputs (event files, the lines of a hypotheses file) and toys.
struct Many {
  std::vector<std::string> events;
  Layout layout = Layout::Fixed;
  std::string hypotheses;
  bool json = true;
  ul::analysis::LimitSettings settings;
  int threads = 0;
  bool toys = false;
  std::size_t n_toys = 0;
  std::uint64_t seed = 0;
  double toy_background = 0.0;
  std::string shape_path;
  ul::analysis::ShapeFormat shape_format = ul::analysis::ShapeFormat::Sample;
  ul::analysis::ToySplit split;  // the toys here, one shard of them, or the merge of the shards
  const ul::tablegen::slurm::ClusterOptions* cluster = nullptr;
  std::vector<std::string> args;  // the command line, for the jobs of a Slurm run
};

// One input of several: its fractions and what its result line carries.
struct Input {
  Request request;
  double scale = 1.0;
  double pass_value = 0.0;
  std::string name;
  std::string hypothesis;
};

std::string json_array(const std::vector<ul::analysis::QuantileEstimate>& q, double ul::analysis::QuantileEstimate::*field) {
  std::string s = "[";
  for (std::size_t i = 0; i < q.size(); ++i) s += (i > 0 ? ", " : "") + json_number(q[i].*field);
  return s + "]";
}

// Every input is read and checked before anything is computed; the limits
// are computed in parallel and written in the order of the inputs, each line
// the one a separate run on that input writes.
int run_many(const Many& m) {
  std::vector<Input> inputs;
  for (const auto& path : m.events) {
    const FractionFile ev = read_events(path, m.layout);
    check_file("EVENTS", ev);
    Input in;
    in.request.events = ev.values;
    in.scale = ev.scale_num / ev.scale_den;
    if (!std::isfinite(in.scale)) {
      throw ul::FatalError(ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
                           " gives a scale factor ScaleNum/ScaleDen that is not finite");
    }
    in.pass_value = ev.pass_value;
    in.name = ev.name;
    inputs.push_back(std::move(in));
  }
  if (!m.hypotheses.empty()) {
    for (auto& h : ul::analysis::read_hypotheses(m.hypotheses)) {
      Input in;
      in.request.events = std::move(h.fractions);
      in.scale = h.scale;
      in.name = m.hypotheses + ", line " + std::to_string(h.line);
      in.hypothesis = h.name;
      inputs.push_back(std::move(in));
    }
  }
  std::optional<ul::analysis::BackgroundShape> shape;
  if (m.toys) {
    shape = m.shape_path.empty() ? ul::analysis::BackgroundShape::histogram({0.0, 1.0}, {1.0})
                                 : ul::analysis::read_shape(m.shape_path, m.shape_format);
  }

  const ul::analysis::LimitEngine engine(m.settings);
  // Everything is read and checked before a Slurm run is submitted.
  if (m.toys && m.cluster != nullptr && m.cluster->active()) {
    return submit_toys(m.args, *m.cluster, m.n_toys, m.toy_background);
  }
  // A shard computes its share of the toys only.
  const bool shard_run = m.toys && m.split.shard;
  std::vector<std::span<const double>> lists;
  if (!shard_run) {
    for (const auto& in : inputs) lists.emplace_back(in.request.events);
  }
  const auto outcomes = ul::analysis::compute_limits(engine, lists, m.threads);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    Input& in = inputs[i];
    const auto& o = outcomes[i];
    in.request.cl = m.settings.cl;
    in.request.ifmin = m.settings.ifmin;
    in.request.tables = m.settings.tables;
    LimitResult r;
    r.limit = o.limit;
    r.status = o.status;
    r.n_events = static_cast<std::int64_t>(in.request.events.size());
    r.has_interval = o.has_interval;
    r.endpoints = o.endpoints;
    r.interval = o.interval;
    r.extra_roots = o.extra_roots;
    r.messages = o.messages;
    const Report report{in.request, r, in.scale, in.pass_value, in.name, in.hypothesis};
    for (const auto& msg : r.messages) std::cerr << kProgram << ": " << in.name << ": library message: " << msg << '\n';
    std::cout << (m.json ? json_report(report) : result_line(report));
    if (flag_set(r.status, kStatusFlags[5])) {
      std::cerr << kProgram << ": warning: " << in.name << ": the root search failed (status word " << r.status
                << "); the limit is not valid\n";
    }
  }
  if (m.toys) {
    const ul::analysis::ToyStudy study{m.settings,
                                       m.n_toys,
                                       m.seed,
                                       m.toy_background,
                                       ul::analysis::shape_fingerprint(m.shape_path, m.shape_format),
                                       ul::analysis::tables_fingerprint(m.settings)};
    std::filesystem::path written;
    const auto expected = ul::analysis::run_toy_study(engine, *shape, study, m.split, m.threads, &written);
    if (!expected) {
      std::cerr << kProgram << ": shard written: " << written.string() << '\n';
      return 0;
    }
    const ul::analysis::ExpectedLimit& e = *expected;
    using ul::analysis::QuantileEstimate;
    std::string s = "{\"version\": " + json_string(ul::kVersion);
    s += ", \"schema_version\": " + std::to_string(kJsonSchemaVersion);
    s += ", \"expected\": {\"toys\": " + std::to_string(e.toys);
    s += ", \"seed\": " + std::to_string(m.seed);
    s += ", \"background_count\": " + json_number(m.toy_background);
    s += ", \"shape\": " + (m.shape_path.empty() ? std::string("\"uniform\"") : json_string(m.shape_path));
    s += ", \"cl\": " + json_number(m.settings.cl);
    s += ", \"ifmin\": " + std::to_string(m.settings.ifmin);
    s += ", \"probabilities\": " + json_array(e.quantiles, &QuantileEstimate::probability);
    s += ", \"quantiles\": " + json_array(e.quantiles, &QuantileEstimate::value);
    s += ", \"errors\": " + json_array(e.quantiles, &QuantileEstimate::error);
    s += ", \"lower\": " + json_array(e.quantiles, &QuantileEstimate::lower);
    s += ", \"upper\": " + json_array(e.quantiles, &QuantileEstimate::upper);
    s += ", \"median\": " + json_number(e.quantiles[2].value);
    s += ", \"failed_toys\": " + std::to_string(e.failed);
    s += ", \"error_method\": \"half width of the 68.27 % distribution-free interval between the order statistics "
         "at the binomial central range\"";
    s += "}}\n";
    std::cout << s;
  }
  std::cout.flush();
  return std::cout ? 0 : kExitFile;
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

  std::vector<std::string> events;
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
  std::string hypotheses;
  std::string threads_text = "0";
  std::string toys_text;
  std::string seed_text = "0";
  std::string toy_background_text;
  std::string toy_shape;
  std::string toy_shape_format = "sample";
  std::string shard_text;
  std::string shard_dir;
  bool merge = false;
  ul::tablegen::slurm::ClusterOptions cluster;

  app.add_option("EVENTS", events,
                 "Event files (default ULinput). In the ULinput layout: ScaleNum, PassValue and ScaleDen on three "
                 "header lines, then one event fraction a line (E12.6 fields); the limit in the result line is "
                 "scaled by ScaleNum/ScaleDen. '-' reads standard input. Several files give one result line each "
                 "(JSON unless --output line), computed in parallel.")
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
  auto* output_opt = app.add_option("--output", output,
                 "What to print: 'line' (the 89-column result line of the batch program), 'text' (default, for a "
                 "person) or 'json'")
      ->type_name("line|text|json");
  app.add_option("--hypotheses", hypotheses,
                 "A file of signal hypotheses, one a line: NAME SCALE F1 F2 ... FN, the fractions of the N events "
                 "under that hypothesis (increasing) and the factor the limit is multiplied by; one result line "
                 "each, computed in parallel")
      ->type_name("FILE");
  app.add_option("--threads", threads_text, "Threads for several inputs or toys (default 0: every core)")
      ->type_name("INT");
  app.add_option("--toys", toys_text,
                 "Also compute the expected limit from this many background-only toy experiments: one more JSON "
                 "line {\"expected\": ...} with the median and the 2.5, 16, 84, 97.5 % quantiles and their Monte "
                 "Carlo errors. Without EVENTS or --hypotheses only that line is written.")
      ->type_name("INT");
  app.add_option("--seed", seed_text,
                 "Seed of the toys' random streams (default 0); toy t always uses stream (seed, t), so the result "
                 "does not depend on --threads")
      ->type_name("INT");
  app.add_option("--toy-background", toy_background_text,
                 "Expected number of background events in each toy (needed with --toys)")
      ->type_name("FLOAT");
  app.add_option("--toy-shape", toy_shape,
                 "Distribution of the toys' background over the signal's fraction axis (default: uniform, the shape "
                 "of the signal)")
      ->type_name("FILE");
  app.add_option("--toy-shape-format", toy_shape_format,
                 "Layout of --toy-shape: 'sample' (default: one simulated value a line, resampled), 'histogram' "
                 "(LOW HIGH CONTENT a line) or 'cdf' (X F a line, F from 0 to 1, linear between)")
      ->type_name("sample|histogram|cdf");
  app.add_option("--shard", shard_text,
                 "Compute only shard K of N of the toys (the toy indices split in N even ranges) and write their "
                 "limits into the shard directory, for --merge; nothing is printed")
      ->type_name("K/N");
  app.add_option("--shard-dir", shard_dir, "Directory of the toys' shards (default: shards)")->type_name("DIR");
  app.add_flag("--merge", merge,
               "Take the toys' limits from the shards in the shard directory (every one must be there, made with "
               "the same toy options and tables) and write what one run over all toys writes");
  ul::tablegen::slurm::add_cluster_options(app, cluster);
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
    Many many;
    many.toys = !toys_text.empty();
    if (!many.toys && (!shard_text.empty() || merge || cluster.active())) {
      throw UsageError{!shard_text.empty() ? "--shard" : merge ? "--merge" : "--slurm",
                       "splits the toys of a study: needs --toys"};
    }
    if (events.empty() && hypotheses.empty() && !many.toys) events.emplace_back("ULinput");
    if (events.size() > 1 || !hypotheses.empty() || many.toys) {
      if (output_opt->count() == 0) output = "json";
      if (output == "text") {
        throw UsageError{"--output", "several inputs or toys give one line each: use json or line, not text"};
      }
      if (many.toys && output != "json") throw UsageError{"--output", "the expected limit of --toys is written as json"};
      if (request.mub > 0.0) {
        throw UsageError{"--mub", "a known background belongs to one event file; it cannot be used with several "
                                  "inputs, --hypotheses or --toys"};
      }
      if (!svg.empty()) throw UsageError{"--svg", "the picture is drawn for one event file only"};
      if (std::count(events.begin(), events.end(), std::string("-")) > 1) {
        throw UsageError{"EVENTS", "standard input can be read only once"};
      }
      many.events = events;
      many.layout = events_layout;
      many.hypotheses = hypotheses;
      many.json = output == "json";
      many.settings = {request.cl, request.ifmin, request.tables};
      many.threads = static_cast<int>(parse_count("--threads", threads_text, 0, 1024));
      if (many.toys) {
        many.n_toys = static_cast<std::size_t>(parse_count("--toys", toys_text, 1, 100'000'000));
        many.seed = static_cast<std::uint64_t>(parse_count("--seed", seed_text, 0, INT64_MAX));
        if (toy_background_text.empty()) {
          throw UsageError{"--toy-background", "--toys needs the expected number of background events of a toy"};
        }
        many.toy_background = parse_double(Param::MuB, toy_background_text);
        if (!(std::isfinite(many.toy_background) && many.toy_background >= 0.0)) {
          throw UsageError{"--toy-background", number_text(many.toy_background) +
                                                   " is not a finite number of at least 0"};
        }
        many.shape_path = toy_shape;
        if (toy_shape_format == "sample") {
          many.shape_format = ul::analysis::ShapeFormat::Sample;
        } else if (toy_shape_format == "histogram") {
          many.shape_format = ul::analysis::ShapeFormat::Histogram;
        } else if (toy_shape_format == "cdf") {
          many.shape_format = ul::analysis::ShapeFormat::Cdf;
        } else {
          throw UsageError{"--toy-shape-format", "\"" + toy_shape_format + "\" is not one of sample, histogram, cdf"};
        }
        if (!shard_text.empty()) {
          try {
            ul::tablegen::parse_shard(shard_text, many.split.index, many.split.count);
            many.split.shard = true;
          } catch (const std::invalid_argument& e) {
            throw UsageError{"--shard", e.what()};
          }
        }
        if (merge && !shard_text.empty()) throw UsageError{"--merge", "--shard and --merge exclude each other"};
        many.split.merge = merge;
        if (!shard_dir.empty()) many.split.dir = shard_dir;
        if (const std::string p = ul::tablegen::slurm::check_cluster_options(cluster, !shard_text.empty() || merge);
            !p.empty()) {
          throw UsageError{"--slurm", p};
        }
        if (cluster.active() && (std::count(events.begin(), events.end(), std::string("-")) > 0 ||
                                 hypotheses == "-" || toy_shape == "-")) {
          throw UsageError{"--slurm", "the jobs of a Slurm run cannot read standard input: give files"};
        }
        many.cluster = &cluster;
        many.args.assign(argv + 1, argv + argc);
      } else if (!toy_background_text.empty() || !toy_shape.empty()) {
        throw UsageError{toy_shape.empty() ? "--toy-background" : "--toy-shape", "needs --toys, the number of toys"};
      }
      return run_many(many);
    }
    if (!toy_background_text.empty() || !toy_shape.empty()) {
      throw UsageError{toy_shape.empty() ? "--toy-background" : "--toy-shape", "needs --toys, the number of toys"};
    }
    if (events.front() == "-" && background == "-") {
      throw UsageError{"--background", "standard input is already taken by EVENTS"};
    }
    const FractionFile ev = read_events(events.front(), events_layout);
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
    const Report report{request, result, scale, ev.pass_value, ev.name, {}};

    if (!svg.empty()) {
      double lo = 0.0;
      double hi = 0.0;
      curve_range(request, result, lo, hi);
      write_file(svg, svg_picture(request, result, cmax_curve(request, lo, hi, kCurvePoints), table_levels(request)));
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
