#include "options.hpp"

#include <memory>
#include <sstream>
#include <string_view>

#include "arguments.hpp"
#include "upperlim/version.hpp"

namespace ul::frontend {

std::string wrap_text(const std::string& text, std::size_t indent, std::size_t width) {
  const std::string pad(indent, ' ');
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // A line that starts with blanks (an example command) is kept as it is.
    if (!line.empty() && line.front() == ' ') {
      out += pad + line + "\n";
      continue;
    }
    std::string current = pad;
    std::istringstream words(line);
    for (std::string word; words >> word;) {
      if (current.size() > pad.size() && current.size() + 1 + word.size() > width) {
        out += current + "\n";
        current = pad;
      }
      if (current.size() > pad.size()) current += ' ';
      current += word;
    }
    out += current + "\n";
  }
  return out;
}

namespace {

// Help as a terminal shows it: each option on a line of its own, its
// description below it, indented and wrapped within 80 columns.
class WrappedHelp : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* opt, bool is_positional) const override {
    return "  " + make_option_name(opt, is_positional) + make_option_opts(opt) + "\n" +
           wrap_text(make_option_desc(opt), 6);
  }
  std::string make_description(const CLI::App* app) const override {
    return wrap_text(app->get_description(), 0) + "\n";
  }
  std::string make_footer(const CLI::App* app) const override { return wrap_text(app->get_footer(), 0); }
};

constexpr const char* kFooter =
    "Examples:\n"
    "  upperlim-cli --events-format list events.txt\n"
    "  upperlim-cli --cl 0.95 --fmin 0.1 --output json ULinput\n"
    "  upperlim-cli --events-column energy_cdf --picture limit.svg events.csv\n"
    "  upperlim-cli --known-background 2.5 --known-background-fractions bg.txt \\\n"
    "      --known-background-format list --events-format list events.txt\n"
    "  upperlim-cli --toys 10000 --background-model 3 --events-format list events.txt\n"
    "  upperlim-cli --spectra spectra.txt --observed energies.txt --toys 2000 \\\n"
    "      --background-model 3 --curve curve.svg --curve curve.png\n"
    "Progress, with an estimate of the time left, is shown on standard error when it is a terminal. Ctrl-C stops "
    "a run within a fraction of a second: nothing partial is written, and the exit status is 130.\n"
    "Exit status: 0 when everything asked was done (a failed root search is reported in the status word and on "
    "standard error), 1 for a bad option or value, 2 for a file that cannot be read, is malformed or cannot be "
    "written (events, background, tables, picture: a result already printed stays valid), 3 when a library check "
    "stopped the computation, 130 when interrupted.";

}  // namespace

namespace {

// The event files and their layouts.
void add_event_options(CLI::App& app, Options& o) {
  app.add_option("EVENTS", o.events,
                 "Event files (default ULinput); '-' reads standard input. The layout is the ULinput one (ScaleNum, "
                 "PassValue and ScaleDen on three header lines, then one E12.6 fraction a line; the limit is scaled "
                 "by ScaleNum/ScaleDen) unless --events-format or --events-column says otherwise; a file ending in "
                 ".npy is a NumPy array. A ULinput header that reads as three fractions is refused: give "
                 "--events-format. Several files give one result line each (JSON unless --output line), computed in "
                 "parallel.")
      ->type_name("FILE");
  auto* format_opt = app.add_option("--events-format", o.events_format,
                                    "Layout of EVENTS: 'ulinput', 'list' (one fraction a line, as written; blank "
                                    "lines and lines starting with # skipped) or 'npy' (a 1-D float64 or float32 "
                                    "NumPy array, little endian)")
                         ->type_name("ulinput|list|npy");
  app.add_option("--events-column", o.events_column,
                 "EVENTS are a table with a header line (comma-separated, or separated by blanks): the fractions "
                 "are the column of this name")
      ->type_name("NAME")
      ->excludes(format_opt);
}

// The settings of the limit: confidence level, minimum fraction, known
// background.
void add_limit_options(CLI::App& app, Options& o) {
  app.add_option("--cl", o.cl_text, "Confidence level, from 0.8 to 0.995 (default 0.9)")->type_name("FLOAT");
  auto* ifmin_opt = app.add_option("--ifmin", o.ifmin_text,
                                   "Selects the minimum interval fraction fmin: an integer from 1 to 7 for fmin = "
                                   "0, 0.01, 0.02, 0.05, 0.1, 0.2, 0.5 (default 1, no minimum)")
                        ->type_name("INT");
  auto* fmin_opt = app.add_option("--fmin", o.fmin_text,
                                  "The minimum interval fraction itself, instead of --ifmin: one of 0, 0.01, 0.02, "
                                  "0.05, 0.1, 0.2, 0.5")
                       ->type_name("FLOAT");
  ifmin_opt->excludes(fmin_opt);
  app.add_option("--known-background", o.known_background_text,
                 "Expected number of known background events, subtracted from the limit: a finite number of at "
                 "least 0 (default 0, none); above 0 it needs --known-background-fractions")
      ->type_name("MU");
  app.add_option("--known-background-fractions", o.known_background_fractions,
                 "Cumulative fraction of the known background's distribution at each event, one per event in the "
                 "order of EVENTS, each 0 to 1 and not decreasing; '-' reads standard input")
      ->type_name("FILE");
  app.add_option("--known-background-format", o.known_background_format,
                 "Layout of --known-background-fractions: 'bginput' (default: a leading line that is not used, then "
                 "one E12.6 value a line) or 'list' (one fraction a line)")
      ->type_name("bginput|list");
}

// Several inputs, the threads, and the toys of an expected limit with their
// background model.
void add_many_and_toy_options(CLI::App& app, Options& o) {
  app.add_option("--hypotheses", o.hypotheses,
                 "A fractions file of signal hypotheses, one a line: NAME SCALE F1 F2 ... FN, the fractions of the N "
                 "events under that hypothesis (increasing) and SCALE, a factor the limit is multiplied by (as "
                 "ScaleNum/ScaleDen); one result line each, computed in parallel; '-' reads standard input")
      ->type_name("FILE");
  app.add_option("--threads", o.threads_text,
                 "Threads, an integer from 0 to 1024 (default 0: as many as the CPUs this process may run on, and "
                 "inside a Slurm job no more than SLURM_CPUS_PER_TASK)")
      ->type_name("INT");
  app.add_option("--toys", o.toys_text,
                 "Also compute the expected limit from this many background-only toy experiments: one more JSON "
                 "line {\"expected\": ...} with the median and the 2.5, 16, 84, 97.5 % quantiles and their Monte "
                 "Carlo errors. Without EVENTS or --hypotheses only that line is written.")
      ->type_name("INT");
  app.add_option("--seed", o.seed_text,
                 "Seed of the toys' random streams (default 0); toy t always uses stream (seed, t), so the result "
                 "does not depend on --threads")
      ->type_name("INT");
  app.add_option("--background-model", o.background_model_text,
                 "The toys' background model: the expected number of background events in each toy (needed with "
                 "--toys); at most as many as a toy can take (the largest number of events)")
      ->type_name("COUNT");
  app.add_option("--background-model-shape", o.background_model_shape,
                 "Distribution of the toys' background (default: uniform over the signal's fraction axis; with "
                 "--spectra uniform over the range every hypothesis covers); '-' reads standard input")
      ->type_name("FILE");
  app.add_option("--background-model-format", o.background_model_format,
                 "Layout of --background-model-shape: 'sample' (default: one simulated value a line, resampled), "
                 "'histogram' (LOW HIGH CONTENT a line), 'cdf' (X F a line, F from 0 to 1, linear between) or "
                 "'spectrum' (X DNDX a line, linear between)")
      ->type_name("sample|histogram|cdf|spectrum");
  app.add_option("--shard", o.shard_text,
                 "Compute only shard K of N of the toys (the toy indices split in N even ranges) and write their "
                 "limits into the shard directory, for --merge; nothing is printed")
      ->type_name("K/N");
  app.add_option("--shard-dir", o.shard_dir, "Directory of the toys' shards (default: shards)")->type_name("DIR");
  app.add_flag("--merge", o.merge,
               "Take the toys' limits from the shards in the shard directory (every one must be there, made with "
               "the same toy options and tables) and write what one run over all toys writes");
}

// Spectra over an observed variable, and the pictures.
void add_spectra_and_picture_options(CLI::App& app, Options& o) {
  app.add_option("--picture", o.pictures,
                 "Also draw the limit of one event file (800 x 600): the events with the interval that set the "
                 "limit, and CMax(mu) against its critical value with the limit marked. The format is the file's "
                 "extension: .svg, or .png (rendered by rsvg-convert, Debian package librsvg2-bin); repeatable")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_option("--spectra", o.spectra,
                 "A spectra file of signal hypotheses over the observed variable: for each a line 'hypothesis NAME "
                 "PARAMETER EVENTS_PER_UNIT spectrum|cdf' and then its points, 'X VALUE' a line (dN/dx, or the CDF "
                 "from 0 to 1); EVENTS_PER_UNIT is the expected number of signal events per unit of the quantity "
                 "limited, and the limit is divided by it. One JSON line per hypothesis, computed in parallel, "
                 "with, under --toys, the expected limit from the same toys (the background model is then over the "
                 "observed variable); '-' reads standard input")
      ->type_name("FILE");
  app.add_option("--observed", o.observed,
                 "The observed values of the events (e.g. energies) for --spectra: one a line, any order; blank "
                 "lines and lines starting with # skipped; '-' reads standard input")
      ->type_name("FILE");
  app.add_option("--curve", o.curves,
                 "With --spectra: also draw the limit curve (the scaled limit against each hypothesis's parameter, "
                 "with the expected median and its 68 % and 95 % bands under --toys); the format is the file's "
                 "extension, .svg or .png (rsvg-convert); repeatable")
      ->type_name("FILE")
      ->allow_extra_args(false);
  app.add_option("--parameter-label", o.parameter_label,
                 "Name of the hypotheses' parameter on the curve (default 'parameter')")
      ->type_name("TEXT");
  app.add_option("--parameter-unit", o.parameter_unit, "Unit of the parameter, shown in brackets")->type_name("TEXT");
  app.add_option("--limit-label", o.limit_label, "Name of the limited quantity on the curve (default 'upper limit')")
      ->type_name("TEXT");
  app.add_option("--limit-unit", o.limit_unit, "Unit of the limited quantity (of the scaled limit), shown in brackets")
      ->type_name("TEXT");
  app.add_option("--curve-title", o.curve_title, "Title of the curve (default: the confidence level)")
      ->type_name("TEXT");
}

}  // namespace

void add_options(CLI::App& app, Options& o, CLI::Option*& output_opt) {
  app.formatter(std::make_shared<WrappedHelp>());
  app.description(
      "Upper limit, at a chosen confidence level, on the expected number of signal events, from the gaps "
      "between the observed events. The events are given as the cumulative fraction of the expected signal "
      "distribution below each of them (0 to 1, increasing).");
  app.name(kProgram);
  app.set_version_flag("--version", std::string(kProgram) + " " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.footer(kFooter);

  add_event_options(app, o);
  add_limit_options(app, o);
  app.add_option("--tables", o.tables,
                 "Directory holding all seven table files (default: the working directory, then $UPPERLIM_TABLES, "
                 "then the tables installed with the program)")
      ->type_name("DIR");
  output_opt = app.add_option("--output", o.output,
                              "What to print: 'line' (the 89-column result line of the batch program), 'text' "
                              "(default, for a person) or 'json'")
                   ->type_name("line|text|json");
  add_spectra_and_picture_options(app, o);
  add_many_and_toy_options(app, o);
  ul::jobs::slurm::add_cluster_options(app, o.cluster);
}

}  // namespace ul::frontend
