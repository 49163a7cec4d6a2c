#include "options.hpp"

#include "arguments.hpp"
#include "upperlim/version.hpp"

namespace ul::frontend {

void add_options(CLI::App& app, Options& o, CLI::Option*& output_opt) {
  app.description(
      "Upper limit, at a chosen confidence level, on the expected number of signal events, from the gaps "
      "between the observed events. The events are given as the cumulative fraction of the expected signal "
      "distribution below each of them (0 to 1, increasing).");
  app.name(kProgram);
  app.set_version_flag("--version", std::string(kProgram) + " " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.footer(
      "Exit status: 0 when the limit was computed (a failed root search is reported in the status word and on "
      "standard error), 1 for a bad option or value, 2 for a file that cannot be read or is malformed (events, "
      "background, tables, picture), 3 when a library check stopped the computation.");


  app.add_option("EVENTS", o.events,
                 "Event files (default ULinput). In the ULinput layout: ScaleNum, PassValue and ScaleDen on three "
                 "header lines, then one event fraction a line (E12.6 fields); the limit in the result line is "
                 "scaled by ScaleNum/ScaleDen. '-' reads standard input. Several files give one result line each "
                 "(JSON unless --output line), computed in parallel.")
      ->type_name("FILE");
  app.add_option("--events-format", o.events_format,
                 "Layout of EVENTS: 'ulinput' (default) or 'list' (one fraction a line, as written; blank lines "
                 "and lines starting with # skipped)")
      ->type_name("ulinput|list");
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
  app.add_option("--mub", o.mub_text,
                 "Expected number of known background events, a finite number of at least 0 (default 0, no known "
                 "background); above 0 it needs --background")
      ->type_name("FLOAT");
  app.add_option("--background", o.background,
                 "Cumulative fraction of the known background's distribution at each event, one per event in the "
                 "order of EVENTS, each 0 to 1 and not decreasing; in the BGinput layout (a leading line that is "
                 "not used, then one E12.6 value a line) or a list. '-' reads standard input.")
      ->type_name("FILE");
  app.add_option("--background-format", o.background_format,
                 "Layout of --background: 'bginput' (default) or 'list' (one fraction a line)")
      ->type_name("bginput|list");
  app.add_option("--tables", o.tables,
                 "Directory holding all seven table files (default: the working directory, then $UPPERLIM_TABLES, "
                 "then the tables installed with the program)")
      ->type_name("DIR");
  output_opt = app.add_option("--output", o.output,
                 "What to print: 'line' (the 89-column result line of the batch program), 'text' (default, for a "
                 "person) or 'json'")
      ->type_name("line|text|json");
  app.add_option("--hypotheses", o.hypotheses,
                 "A fractions file of signal hypotheses, one a line: NAME SCALE F1 F2 ... FN, the fractions of the N "
                 "events under that hypothesis (increasing) and SCALE, a factor the limit is multiplied by (as "
                 "ScaleNum/ScaleDen; the SCALE of --spectra is a divisor instead); one result line each, computed "
                 "in parallel")
      ->type_name("FILE");
  app.add_option("--threads", o.threads_text, "Threads for several inputs or toys (default 0: every core)")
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
  app.add_option("--toy-background", o.toy_background_text,
                 "Expected number of background events in each toy (needed with --toys)")
      ->type_name("FLOAT");
  app.add_option("--toy-shape", o.toy_shape,
                 "Distribution of the toys' background over the signal's fraction axis (default: uniform, the shape "
                 "of the signal)")
      ->type_name("FILE");
  app.add_option("--toy-shape-format", o.toy_shape_format,
                 "Layout of --toy-shape: 'sample' (default: one simulated value a line, resampled), 'histogram' "
                 "(LOW HIGH CONTENT a line), 'cdf' (X F a line, F from 0 to 1, linear between) or 'spectrum' (X "
                 "DNDX a line, linear between)")
      ->type_name("sample|histogram|cdf|spectrum");
  app.add_option("--spectra", o.spectra,
                 "A spectra file of signal hypotheses over the observed variable: for each a line 'hypothesis NAME "
                 "PARAMETER SCALE spectrum|cdf' and then its points, 'X VALUE' a line (dN/dx, or the CDF from 0 to "
                 "1); SCALE is the expected number of signal events per unit of the quantity limited. One JSON "
                 "line per hypothesis, computed in parallel, with the limit divided by SCALE and, with --toys, "
                 "the expected limit under that hypothesis from the same toys (the toys' background is then given "
                 "over the observed variable)")
      ->type_name("FILE");
  app.add_option("--observed", o.observed,
                 "The observed values of the events (e.g. energies) for --spectra: one a line, any order; blank "
                 "lines and lines starting with # skipped")
      ->type_name("FILE");
  app.add_option("--curve-svg", o.curve_svg,
                 "With --spectra: also draw the limit curve (the scaled limit against each hypothesis's parameter, "
                 "with the expected median and its 68 % and 95 % bands under --toys) as SVG into FILE")
      ->type_name("FILE");
  app.add_option("--curve-png", o.curve_png, "The same picture as PNG, rendered by rsvg-convert (librsvg2-bin)")
      ->type_name("FILE");
  app.add_option("--parameter-label", o.parameter_label, "Name of the hypotheses' parameter on the curve (default "
                                                       "'parameter')")
      ->type_name("TEXT");
  app.add_option("--parameter-unit", o.parameter_unit, "Unit of the parameter, shown in brackets")->type_name("TEXT");
  app.add_option("--limit-label", o.limit_label, "Name of the limited quantity on the curve (default 'upper limit')")
      ->type_name("TEXT");
  app.add_option("--limit-unit", o.limit_unit, "Unit of the limited quantity (of the scaled limit), shown in brackets")
      ->type_name("TEXT");
  app.add_option("--curve-title", o.curve_title, "Title of the curve (default: the confidence level)")->type_name("TEXT");
  app.add_option("--shard", o.shard_text,
                 "Compute only shard K of N of the toys (the toy indices split in N even ranges) and write their "
                 "limits into the shard directory, for --merge; nothing is printed")
      ->type_name("K/N");
  app.add_option("--shard-dir", o.shard_dir, "Directory of the toys' shards (default: shards)")->type_name("DIR");
  app.add_flag("--merge", o.merge,
               "Take the toys' limits from the shards in the shard directory (every one must be there, made with "
               "the same toy options and tables) and write what one run over all toys writes");
  ul::jobs::slurm::add_cluster_options(app, o.cluster);
  app.add_option("--svg", o.svg,
                 "Also write a picture to FILE (SVG, 800 x 600): the events with the interval that set the limit, "
                 "and CMax(mu) against its critical value with the limit marked")
      ->type_name("FILE");

}

}  // namespace ul::frontend
