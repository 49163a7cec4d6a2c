// upperlim-cli: the upper limit with every setting chosen on the command line.
//
// Every argument is converted and checked here, with a message that names the
// option and its accepted range, before a library routine sees it; the
// library's own stops (which end a batch run with status 0) are never reached
// with a bad value. Exit status: 0 done, 1 a bad option or value, 2 a file
// that cannot be read or is malformed (events, background, tables, picture),
// 3 a library stop that the checks did not foresee.
#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

#include "analysis/cmax_curve.hpp"
#include "analysis/curve_svg.hpp"
#include "analysis/exclusion.hpp"
#include "analysis/input_files.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "analysis/svg_picture.hpp"
#include "analysis/toy_study.hpp"
#include "analysis/toys.hpp"
#include "io/errors.hpp"
#include "io/fraction_files.hpp"
#include "io/standard_streams.hpp"
#include "jobs/cluster_options.hpp"
#include "report.hpp"
#include "statistic/records.hpp"
#include "toy_submission.hpp"
#include "upperlim/version.hpp"

extern char** environ;

namespace {

using namespace ul::frontend;
using namespace ul::analysis;
using ul::io::FractionFile;
using ul::io::Layout;
using ul::io::read_background;
using ul::io::read_events;

constexpr const char* kProgram = "upperlim-cli";
constexpr int kExitUsage = 1;
constexpr int kExitFile = ul::kFatalExitStatus;
constexpr int kExitLibraryStop = 3;
constexpr int kCurvePoints = 241;

// A bad option or value: "<option>: <message>"; parameter() is the option.
class UsageError : public ul::ArgumentError {
 public:
  UsageError(std::string option, const std::string& message, std::string range = {})
      : ArgumentError(std::move(option), std::move(range), message) {}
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
    throw UsageError(option_of(p), "\"" + text + "\" is not a number; " + range_of(p), range_of(p));
  }
  return v;
}

std::int64_t parse_int(Param p, const std::string& text) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    throw UsageError(option_of(p), "\"" + text + "\" is not an integer; " + range_of(p), range_of(p));
  }
  return v;
}

Layout parse_layout(const std::string& option, const std::string& text, const char* fixed_name) {
  if (text == fixed_name) return Layout::Fixed;
  if (text == "list") return Layout::List;
  throw UsageError(option, "\"" + text + "\" is not one of " + fixed_name + ", list");
}

// The first bad fraction of a file, named by its line.
void check_file(const std::string& option, const FractionFile& f) {
  if (auto p = check_fractions(f.values)) {
    throw UsageError(option + " (" + f.name + ")", "line " + std::to_string(f.lines[p->index]) + ": the fraction " +
                                                       number_text(p->value) + " " + p->reason);
  }
}

void write_file(const std::string& path, const std::string& content) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) throw ul::FatalError(path, 0, path + ": cannot write the picture: " + std::strerror(errno));
  const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
  const int err = errno;
  if (std::fclose(f) != 0 || !written) {
    throw ul::FatalError(path, 0, path + ": cannot write the picture: " + std::strerror(written ? errno : err));
  }
}

std::int64_t parse_count(const std::string& option, const std::string& text, std::int64_t lo, std::int64_t hi) {
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  std::int64_t v = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size() || v < lo || v > hi) {
    throw UsageError(option, "\"" + text + "\" is not an integer from " + std::to_string(lo) + " to " +
                                 std::to_string(hi));
  }
  return v;
}

// Background-only toy experiments.
struct Toys {
  bool wanted = false;
  std::size_t count = 0;
  std::uint64_t seed = 0;
  double background = 0.0;
  std::string shape_path;  // empty: none given
  ul::analysis::ShapeFormat shape_format = ul::analysis::ShapeFormat::Sample;
};

// Several inputs (event files, the lines of a hypotheses file) and toys.
struct Many {
  std::vector<std::string> events;
  Layout layout = Layout::Fixed;
  std::string hypotheses;
  bool json = true;
  ul::analysis::LimitSettings settings;
  int threads = 0;
  Toys toys;
  ul::analysis::ToySplit split;  // the toys here, one shard of them, or the merge of the shards
  const ul::jobs::slurm::ClusterOptions* cluster = nullptr;
  std::vector<std::string> args;  // the command line, for the jobs of a Slurm run
};

// The hypotheses of a spectra file over observed values, with their toys and
// the picture of the curve.
struct Spectra {
  std::string hypotheses;
  std::string observed;
  ul::analysis::LimitSettings settings;
  int threads = 0;
  Toys toys;
  std::string curve_svg;
  std::string curve_png;
  ul::analysis::LimitCurvePlot plot;  // the texts of the picture
  ul::analysis::ToySplit split;       // as for Many
  const ul::jobs::slurm::ClusterOptions* cluster = nullptr;
  std::vector<std::string> args;
};

// One input of several: its fractions and what its result line carries.
struct Input {
  Request request;
  double scale = 1.0;
  double pass_value = 0.0;
  std::string name;
  std::string hypothesis;
};

// The toys' settings as the JSON of their expected limit echoes them.
ToyEcho echo_of(const Toys& t, double cl, std::int64_t ifmin) {
  return ToyEcho{t.seed, t.background, t.shape_path, cl, ifmin};
}

// How --shard, --shard-dir, --merge and the Slurm options split the toys
// (checked); `reads_stdin`: an input comes from standard input.
ul::analysis::ToySplit toy_split(const std::string& shard_text, const std::string& shard_dir, bool merge,
                                 const ul::jobs::slurm::ClusterOptions& cluster, bool reads_stdin) {
  ul::analysis::ToySplit split;
  if (!shard_text.empty()) {
    try {
      ul::jobs::parse_shard(shard_text, split.index, split.count);
      split.shard = true;
    } catch (const ul::ArgumentError& e) {
      throw UsageError("--shard", e.what(), e.range());
    }
  }
  if (merge && !shard_text.empty()) throw UsageError("--merge", "--shard and --merge exclude each other");
  split.merge = merge;
  if (!shard_dir.empty()) split.dir = shard_dir;
  if (const std::string p = ul::jobs::slurm::check_cluster_options(cluster, !shard_text.empty() || merge);
      !p.empty()) {
    throw UsageError("--slurm", p);
  }
  if (cluster.active() && reads_stdin) {
    throw UsageError("--slurm", "the jobs of a Slurm run cannot read standard input: give files");
  }
  return split;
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
      throw ul::FatalError(ev.name, 3, ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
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
  if (m.toys.wanted) {
    shape = m.toys.shape_path.empty() ? ul::analysis::BackgroundShape::histogram({0.0, 1.0}, {1.0})
                                      : ul::analysis::read_shape(m.toys.shape_path, m.toys.shape_format);
  }

  const ul::analysis::LimitEngine engine(m.settings);
  // Everything is read and checked before a Slurm run is submitted.
  if (m.toys.wanted && m.cluster != nullptr && m.cluster->active()) {
    return submit_toys(m.args, *m.cluster, m.toys.count, m.toys.background);
  }
  // A shard computes its share of the toys only.
  const bool shard_run = m.toys.wanted && m.split.shard;
  std::vector<std::span<const double>> lists;
  if (!shard_run) {
    for (const auto& in : inputs) lists.emplace_back(in.request.events);
  }
  const auto results = ul::analysis::compute_limits(engine, lists, m.threads);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Input& in = inputs[i];
    const ul::Result& r = results[i];
    const Report report{.result = r, .scale = in.scale, .pass_value = in.pass_value, .events_name = in.name,
                        .hypothesis = in.hypothesis};
    for (const auto& msg : r.console) std::cerr << kProgram << ": " << in.name << ": library message: " << msg << '\n';
    std::cout << (m.json ? json_report(report) : result_line(report));
    if (!r.valid()) {
      std::cerr << kProgram << ": warning: " << in.name << ": the root search failed (status word " << r.status
                << "); the limit is not valid\n";
    }
  }
  if (m.toys.wanted) {
    const ul::analysis::ToyStudy study{m.settings,
                                       m.toys.count,
                                       m.toys.seed,
                                       m.toys.background,
                                       ul::analysis::shape_fingerprint(m.toys.shape_path, m.toys.shape_format),
                                       ul::analysis::tables_fingerprint(m.settings),
                                       {}};
    std::filesystem::path written;
    const auto expected = ul::analysis::run_toy_study(engine, *shape, study, m.split, m.threads, &written);
    if (!expected) {
      std::cerr << kProgram << ": shard written: " << written.string() << '\n';
      return 0;
    }
    std::cout << expected_report(expected_json(*expected, echo_of(m.toys, m.settings.cl, m.settings.ifmin), std::nullopt));
  }
  return 0;  // standard output is flushed and checked at the end of main
}

// Whether a program of this name is found on PATH.
bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// The PNG of an SVG document, by rsvg-convert reading the document on its
// standard input (no shell: the file name is passed as one argument).
void render_png(const std::string& svg_doc, const std::string& png_path) {
  auto fail = [&](const std::string& why) { throw ul::FatalError(png_path, 0,
                                                                 png_path + ": cannot render the picture: " + why); };
  int fds[2];
  if (::pipe(fds) != 0) fail(std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::string a0 = "rsvg-convert", a1 = "--format=png", a2 = "-o", a3 = png_path;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "rsvg-convert", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[0]);
  if (rc != 0) {
    ::close(fds[1]);
    fail(std::string("rsvg-convert could not be started: ") + std::strerror(rc));
  }
  // A renderer that stops reading early must not end this program.
  const auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  std::size_t done = 0;
  while (done < svg_doc.size()) {
    const ssize_t w = ::write(fds[1], svg_doc.data() + done, svg_doc.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::close(fds[1]);
  std::signal(SIGPIPE, old_pipe);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || done < svg_doc.size()) {
    fail("rsvg-convert failed" + (WIFEXITED(status) ? " (exit status " + std::to_string(WEXITSTATUS(status)) + ")"
                                                    : std::string(" (ended by a signal)")));
  }
}

// The hypotheses of a spectra file over the observed values: every file is
// read and checked before anything is computed; each hypothesis's observed
// limit and (with toys) its expected limit, from the same toys for all, are
// written as one JSON line in the order of the file, the line a run on that
// hypothesis alone writes.
int run_spectra(const Spectra& sp) {
  namespace an = ul::analysis;
  const std::vector<an::SpectrumHypothesis> hyps = an::read_spectrum_hypotheses(sp.hypotheses);
  const an::ObservedValues obs = an::read_observed_values(sp.observed);
  if (obs.values.size() > static_cast<std::size_t>(ul::kMaxEvents)) {
    throw ul::FatalError(sp.observed, 0, sp.observed + ": " + std::to_string(obs.values.size()) + " events; at most " +
                         std::to_string(ul::kMaxEvents) + " are accepted");
  }
  auto hypothesis_text = [&](const an::SpectrumHypothesis& h) {
    return "hypothesis " + h.name + " (" + sp.hypotheses + ", line " + std::to_string(h.line) + ")";
  };
  auto range_text = [](const an::SignalShape& s) {
    return number_text(s.lower()) + " to " + number_text(s.upper());
  };
  // Each observed value within the range of every hypothesis.
  for (const auto& h : hyps) {
    for (std::size_t i = 0; i < obs.values.size(); ++i) {
      const double v = obs.values[i];
      if (!(v >= h.shape.lower() && v <= h.shape.upper())) {
        throw ul::FatalError(sp.observed, obs.lines[i],
                             sp.observed + ", line " + std::to_string(obs.lines[i]) + ": the value " + number_text(v) +
                             " lies outside the range " + range_text(h.shape) + " of " + hypothesis_text(h));
      }
    }
  }
  std::vector<double> sorted = obs.values;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::size_t> one_group = {0, sorted.size()};

  std::optional<an::BackgroundShape> shape;
  if (sp.toys.wanted && !sp.toys.shape_path.empty()) {
    shape = an::read_shape(sp.toys.shape_path, sp.toys.shape_format, an::ShapeAxis::Observed);
    // Every value a toy can draw lies within every hypothesis's range.
    for (const auto& h : hyps) {
      if (sp.toys.background > 0.0 && (shape->lower() < h.shape.lower() || shape->upper() > h.shape.upper())) {
        throw ul::FatalError(sp.toys.shape_path + ": the toys' background reaches from " +
                             number_text(shape->lower()) + " to " + number_text(shape->upper()) +
                             ", beyond the range " + range_text(h.shape) + " of " + hypothesis_text(h));
      }
    }
  }

  const an::LimitEngine engine(sp.settings);
  // Everything is read and checked before a Slurm run is submitted.
  if (sp.toys.wanted && sp.cluster != nullptr && sp.cluster->active()) {
    return submit_toys(sp.args, *sp.cluster, sp.toys.count, sp.toys.background, hyps.size());
  }
  // A shard computes its share of the toys only.
  const bool shard_run = sp.toys.wanted && sp.split.shard;
  std::vector<std::vector<double>> fractions;
  fractions.reserve(hyps.size());
  if (!shard_run) {
    for (const auto& h : hyps) fractions.push_back(an::grouped_fractions(h.shape, sorted, one_group));
  }
  const std::vector<std::span<const double>> lists(fractions.begin(), fractions.end());
  const auto results = an::compute_limits(engine, lists, sp.threads);

  std::vector<std::optional<an::ExpectedLimit>> expected(hyps.size());
  if (sp.toys.wanted) {
    // The same toys for every hypothesis, a block of toys at a time (their
    // values through each hypothesis's signal distribution), and within it a
    // block of hypotheses at a time, as many as keep some 2^18 limits in
    // memory at once (every thread busy to the end of a block; memory
    // bounded whatever the number of hypotheses and toys).
    const an::ToyBlockLimits block = [&](std::uint64_t first, std::size_t n) {
      const an::ToyEvents uniforms = an::draw_toy_uniforms(sp.toys.background, first, n, sp.toys.seed, sp.threads);
      // Without background every toy is empty and no shape is needed.
      const an::ToyEvents toys = shape ? an::toy_values(uniforms, *shape) : uniforms;
      const std::size_t per_block = std::max<std::size_t>(1, (std::size_t{1} << 18) / std::max<std::size_t>(1, n));
      std::vector<std::vector<ul::Result>> per_hypothesis;
      per_hypothesis.reserve(hyps.size());
      for (std::size_t h0 = 0; h0 < hyps.size(); h0 += per_block) {
        const std::size_t h1 = std::min(hyps.size(), h0 + per_block);
        std::vector<std::vector<double>> f;
        for (std::size_t h = h0; h < h1; ++h) f.push_back(an::grouped_fractions(hyps[h].shape, toys.values, toys.offsets));
        for (auto& limits : an::limits_under_hypotheses(engine, f, toys.offsets, sp.threads)) {
          per_hypothesis.push_back(std::move(limits));
        }
      }
      return per_hypothesis;
    };
    const an::ToyStudy study{sp.settings,
                             sp.toys.count,
                             sp.toys.seed,
                             sp.toys.background,
                             an::shape_fingerprint(sp.toys.shape_path, sp.toys.shape_format),
                             an::tables_fingerprint(sp.settings),
                             "spectra:" + ul::jobs::files_fingerprint({sp.hypotheses})};
    std::filesystem::path written;
    const auto sets = an::run_toy_study_sets(study, sp.split, hyps.size(), block, &written);
    if (!sets) {
      std::cerr << kProgram << ": shard written: " << written.string() << '\n';
      return 0;
    }
    for (std::size_t h = 0; h < hyps.size(); ++h) expected[h] = (*sets)[h];
  }

  for (std::size_t h = 0; h < hyps.size(); ++h) {
    const ul::Result& r = results[h];
    Report report{.result = r,
                  .events_name = sp.observed,
                  .hypothesis = hyps[h].name,
                  .events_per_unit = hyps[h].scale,
                  .parameter = hyps[h].parameter,
                  .hypotheses_file = sp.hypotheses};
    if (expected[h]) {
      report.expected = expected_json(*expected[h], echo_of(sp.toys, sp.settings.cl, sp.settings.ifmin), hyps[h].scale);
    }
    for (const auto& msg : r.console) {
      std::cerr << kProgram << ": hypothesis " << hyps[h].name << ": library message: " << msg << '\n';
    }
    std::cout << json_report(report);
    if (!r.valid()) {
      std::cerr << kProgram << ": warning: hypothesis " << hyps[h].name << ": the root search failed (status word "
                << r.status << "); the limit is not valid\n";
    }
  }
  std::cout.flush();
  if (!sp.curve_svg.empty() || !sp.curve_png.empty()) {
    an::LimitCurvePlot plot = sp.plot;
    char cl_text[32];
    std::snprintf(cl_text, sizeof cl_text, "%g %%", 100.0 * sp.settings.cl);
    plot.cl_text = cl_text;
    for (std::size_t h = 0; h < hyps.size(); ++h) {
      plot.parameter.push_back(hyps[h].parameter);
      plot.observed.push_back(results[h].limit / hyps[h].scale);
      if (expected[h]) {
        const auto& q = expected[h]->quantiles;
        const double s = hyps[h].scale;
        plot.q025.push_back(q[0].value / s);
        plot.q16.push_back(q[1].value / s);
        plot.median.push_back(q[2].value / s);
        plot.q84.push_back(q[3].value / s);
        plot.q975.push_back(q[4].value / s);
      }
    }
    std::string doc;
    try {
      doc = an::limit_curve_svg(plot);
    } catch (const ul::ArgumentError& e) {
      throw ul::FatalError((sp.curve_svg.empty() ? sp.curve_png : sp.curve_svg) + ": cannot draw the curve: " +
                           e.what());
    }
    if (!sp.curve_svg.empty()) write_file(sp.curve_svg, doc);
    if (!sp.curve_png.empty()) render_png(doc, sp.curve_png);
  }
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
  std::string spectra;
  std::string observed;
  std::string curve_svg;
  std::string curve_png;
  std::string parameter_label = "parameter";
  std::string parameter_unit;
  std::string limit_label = "upper limit";
  std::string limit_unit;
  std::string curve_title;
  std::string shard_text;
  std::string shard_dir;
  bool merge = false;
  ul::jobs::slurm::ClusterOptions cluster;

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
                 "A fractions file of signal hypotheses, one a line: NAME SCALE F1 F2 ... FN, the fractions of the N "
                 "events under that hypothesis (increasing) and SCALE, a factor the limit is multiplied by (as "
                 "ScaleNum/ScaleDen; the SCALE of --spectra is a divisor instead); one result line each, computed "
                 "in parallel")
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
                 "(LOW HIGH CONTENT a line), 'cdf' (X F a line, F from 0 to 1, linear between) or 'spectrum' (X "
                 "DNDX a line, linear between)")
      ->type_name("sample|histogram|cdf|spectrum");
  app.add_option("--spectra", spectra,
                 "A spectra file of signal hypotheses over the observed variable: for each a line 'hypothesis NAME "
                 "PARAMETER SCALE spectrum|cdf' and then its points, 'X VALUE' a line (dN/dx, or the CDF from 0 to "
                 "1); SCALE is the expected number of signal events per unit of the quantity limited. One JSON "
                 "line per hypothesis, computed in parallel, with the limit divided by SCALE and, with --toys, "
                 "the expected limit under that hypothesis from the same toys (the toys' background is then given "
                 "over the observed variable)")
      ->type_name("FILE");
  app.add_option("--observed", observed,
                 "The observed values of the events (e.g. energies) for --spectra: one a line, any order; blank "
                 "lines and lines starting with # skipped")
      ->type_name("FILE");
  app.add_option("--curve-svg", curve_svg,
                 "With --spectra: also draw the limit curve (the scaled limit against each hypothesis's parameter, "
                 "with the expected median and its 68 % and 95 % bands under --toys) as SVG into FILE")
      ->type_name("FILE");
  app.add_option("--curve-png", curve_png, "The same picture as PNG, rendered by rsvg-convert (librsvg2-bin)")
      ->type_name("FILE");
  app.add_option("--parameter-label", parameter_label, "Name of the hypotheses' parameter on the curve (default "
                                                       "'parameter')")
      ->type_name("TEXT");
  app.add_option("--parameter-unit", parameter_unit, "Unit of the parameter, shown in brackets")->type_name("TEXT");
  app.add_option("--limit-label", limit_label, "Name of the limited quantity on the curve (default 'upper limit')")
      ->type_name("TEXT");
  app.add_option("--limit-unit", limit_unit, "Unit of the limited quantity (of the scaled limit), shown in brackets")
      ->type_name("TEXT");
  app.add_option("--curve-title", curve_title, "Title of the curve (default: the confidence level)")->type_name("TEXT");
  app.add_option("--shard", shard_text,
                 "Compute only shard K of N of the toys (the toy indices split in N even ranges) and write their "
                 "limits into the shard directory, for --merge; nothing is printed")
      ->type_name("K/N");
  app.add_option("--shard-dir", shard_dir, "Directory of the toys' shards (default: shards)")->type_name("DIR");
  app.add_flag("--merge", merge,
               "Take the toys' limits from the shards in the shard directory (every one must be there, made with "
               "the same toy options and tables) and write what one run over all toys writes");
  ul::jobs::slurm::add_cluster_options(app, cluster);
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
      throw UsageError("--output", "\"" + output + "\" is not one of line, text, json");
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
      throw UsageError("--mub", "a known background of " + number_text(request.mub) +
                                    " events needs --background FILE with its cumulative fraction at each event");
    }
    if (!background.empty() && !(request.mub > 0.0)) {
      throw UsageError("--background", "background fractions need --mub, the expected number of known background "
                                       "events (above 0)");
    }
    // The toys' settings, the same for several inputs and for spectra.
    Toys toys;
    toys.wanted = !toys_text.empty();
    if (!toys.wanted && (!shard_text.empty() || merge || cluster.active())) {
      throw UsageError(!shard_text.empty() ? "--shard" : merge ? "--merge" : "--slurm",
                       "splits the toys of a study: needs --toys");
    }
    if (toys.wanted) {
      toys.count = static_cast<std::size_t>(parse_count("--toys", toys_text, 1, 100'000'000));
      toys.seed = static_cast<std::uint64_t>(parse_count("--seed", seed_text, 0, INT64_MAX));
      if (toy_background_text.empty()) {
        throw UsageError("--toy-background", "--toys needs the expected number of background events of a toy");
      }
      toys.background = parse_double(Param::MuB, toy_background_text);
      if (!(std::isfinite(toys.background) && toys.background >= 0.0)) {
        throw UsageError("--toy-background", number_text(toys.background) + " is not a finite number of at least 0");
      }
      toys.shape_path = toy_shape;
      if (toy_shape_format == "sample") {
        toys.shape_format = ul::analysis::ShapeFormat::Sample;
      } else if (toy_shape_format == "histogram") {
        toys.shape_format = ul::analysis::ShapeFormat::Histogram;
      } else if (toy_shape_format == "cdf") {
        toys.shape_format = ul::analysis::ShapeFormat::Cdf;
      } else if (toy_shape_format == "spectrum") {
        toys.shape_format = ul::analysis::ShapeFormat::Spectrum;
      } else {
        throw UsageError("--toy-shape-format",
                         "\"" + toy_shape_format + "\" is not one of sample, histogram, cdf, spectrum");
      }
    } else if (!toy_background_text.empty() || !toy_shape.empty()) {
      throw UsageError(toy_shape.empty() ? "--toy-background" : "--toy-shape", "needs --toys, the number of toys");
    }
    const bool curve_wanted = !curve_svg.empty() || !curve_png.empty();
    if (spectra.empty()) {
      if (!observed.empty()) throw UsageError("--observed", "the observed values go with --spectra FILE");
      if (curve_wanted) {
        throw UsageError(curve_svg.empty() ? "--curve-png" : "--curve-svg",
                         "the curve is drawn from the hypotheses of --spectra FILE");
      }
    } else {
      if (!events.empty() || !hypotheses.empty()) {
        throw UsageError("--spectra", "give the events as --observed values with --spectra, not EVENTS or "
                                      "--hypotheses as well");
      }
      if (observed.empty()) throw UsageError("--observed", "--spectra needs the observed values (--observed FILE)");
      if (output_opt->count() > 0 && output != "json") {
        throw UsageError("--output", "the hypotheses of --spectra are written as json");
      }
      if (request.mub > 0.0) {
        throw UsageError("--mub", "a known background belongs to one event file; it cannot be used with "
                                  "--spectra");
      }
      if (!svg.empty()) throw UsageError("--svg", "the picture is drawn for one event file only");
      if (toys.wanted && toys.background > 0.0 && toys.shape_path.empty()) {
        throw UsageError("--toy-shape", "with --spectra the toys' background needs its distribution over the "
                                        "observed variable (--toy-shape FILE)");
      }
      if (!curve_png.empty() && !on_path("rsvg-convert")) {
        throw UsageError("--curve-png", "rsvg-convert is not installed (Debian package librsvg2-bin)");
      }
      Spectra sp;
      sp.hypotheses = spectra;
      sp.observed = observed;
      sp.settings = {request.cl, request.ifmin, request.tables};
      sp.threads = static_cast<int>(parse_count("--threads", threads_text, 0, 1024));
      sp.toys = toys;
      sp.curve_svg = curve_svg;
      sp.curve_png = curve_png;
      sp.plot.x_label = parameter_label;
      sp.plot.x_unit = parameter_unit;
      sp.plot.y_label = limit_label;
      sp.plot.y_unit = limit_unit;
      sp.plot.title = curve_title;
      if (toys.wanted) {
        sp.split = toy_split(shard_text, shard_dir, merge, cluster, spectra == "-" || observed == "-" || toy_shape == "-");
        sp.cluster = &cluster;
        sp.args.assign(argv + 1, argv + argc);
      }
      return run_spectra(sp);
    }
    if (events.empty() && hypotheses.empty() && !toys.wanted) events.emplace_back("ULinput");
    if (events.size() > 1 || !hypotheses.empty() || toys.wanted) {
      if (output_opt->count() == 0) output = "json";
      if (output == "text") {
        throw UsageError("--output", "several inputs or toys give one line each: use json or line, not text");
      }
      if (toys.wanted && output != "json") throw UsageError("--output", "the expected limit of --toys is written as json");
      if (request.mub > 0.0) {
        throw UsageError("--mub", "a known background belongs to one event file; it cannot be used with several "
                                  "inputs, --hypotheses or --toys");
      }
      if (!svg.empty()) throw UsageError("--svg", "the picture is drawn for one event file only");
      if (std::count(events.begin(), events.end(), std::string("-")) > 1) {
        throw UsageError("EVENTS", "standard input can be read only once");
      }
      Many many;
      many.events = events;
      many.layout = events_layout;
      many.hypotheses = hypotheses;
      many.json = output == "json";
      many.settings = {request.cl, request.ifmin, request.tables};
      many.threads = static_cast<int>(parse_count("--threads", threads_text, 0, 1024));
      many.toys = toys;
      if (toys.wanted) {
        many.split = toy_split(shard_text, shard_dir, merge, cluster,
                               std::count(events.begin(), events.end(), std::string("-")) > 0 || hypotheses == "-" ||
                                   toy_shape == "-");
        many.cluster = &cluster;
        many.args.assign(argv + 1, argv + argc);
      }
      return run_many(many);
    }
    if (events.front() == "-" && background == "-") {
      throw UsageError("--background", "standard input is already taken by EVENTS");
    }
    const FractionFile ev = read_events(events.front(), events_layout);
    check_file("EVENTS", ev);
    request.events = ev.values;
    const double scale = ev.scale_num / ev.scale_den;
    if (!std::isfinite(scale)) {
      throw ul::FatalError(ev.name, 3, ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
                           " gives a scale factor ScaleNum/ScaleDen that is not finite");
    }
    if (!background.empty()) {
      const FractionFile bg = read_background(background, background_layout);
      check_file("--background", bg);
      if (bg.values.size() != ev.values.size()) {
        throw UsageError("--background (" + bg.name + ")",
                         std::to_string(bg.values.size()) + " background fractions for " +
                             std::to_string(ev.values.size()) + " events in " + ev.name +
                             "; one is needed for each event");
      }
      request.background = bg.values;
    }

    const ul::Result result = compute_limit(request);
    const Report report{.result = result, .scale = scale, .pass_value = ev.pass_value, .events_name = ev.name};

    if (!svg.empty()) {
      double lo = 0.0;
      double hi = 0.0;
      curve_range(request, result, lo, hi);
      write_file(svg, svg_picture(request, result, cmax_curve(request, lo, hi, kCurvePoints), table_levels(request)));
    }

    if (output == "text") {
      std::cout << text_report(report);
    } else {
      for (const auto& m : result.console) std::cerr << kProgram << ": library message: " << m << '\n';
      std::cout << (output == "line" ? result_line(report) : json_report(report));
    }
    if (!result.valid()) {
      std::cerr << kProgram << ": warning: the root search failed (status word " << result.status
                << "); the limit is not valid\n";
    }
    return 0;  // standard output is flushed and checked at the end of main
  } catch (const UsageError& e) {
    std::cerr << kProgram << ": " << e.parameter() << ": " << e.what() << '\n';
    return kExitUsage;
  } catch (const ul::ArgumentError& e) {
    std::cerr << kProgram << ": " << option_of(param_of(e)) << ": " << e.what() << '\n';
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

int main(int argc, char** argv) {
  // Before any file is opened: no file may become standard output or error.
  if (!ul::io::ensure_standard_descriptors()) return kExitFile;
  return ul::io::finish_standard_output(kProgram, run(argc, argv), kExitFile);
}
