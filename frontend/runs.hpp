// The option program's kinds of run, each given its checked settings: one
// limit (with its picture), several inputs (event files, a hypotheses file)
// with the toys of an expected limit, and the hypotheses of a spectra file
// over observed values (with toys and the picture of the curve). Each reads
// and checks every file before it computes anything, writes its results on
// standard output and returns the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/curve_svg.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/request.hpp"
#include "analysis/toy_study.hpp"
#include "analysis/toys.hpp"
#include "event_input.hpp"
#include "io/fraction_files.hpp"
#include "jobs/cluster_options.hpp"
#include "report.hpp"

namespace ul::frontend {

/// Background-only toy experiments.
struct Toys {
  bool wanted = false;
  std::size_t count = 0;
  std::uint64_t seed = 0;
  double background = 0.0;
  std::string shape_path;  // empty: none given
  analysis::ShapeFormat shape_format = analysis::ShapeFormat::Sample;
};

/// One limit from one event file, with its known background and picture.
struct Single {
  analysis::Request request;  // the settings; its events and background are read here
  std::string events;
  EventForm form;
  std::string background;  // the known background's fractions; empty: none
  io::Layout background_layout = io::Layout::Fixed;
  std::string output = "text";
  std::vector<std::string> pictures;  // each .svg or .png
};

/// Several inputs (event files, the lines of a hypotheses file) and toys.
struct Many {
  std::vector<std::string> events;
  EventForm form;
  std::string hypotheses;
  bool json = true;
  analysis::LimitSettings settings;
  int threads = 0;
  Toys toys;
  analysis::ToySplit split;  // the toys here, one shard of them, or the merge of the shards
  const jobs::slurm::ClusterOptions* cluster = nullptr;
  std::vector<std::string> args;  // the command line, for the jobs of a Slurm run
};

/// The hypotheses of a spectra file over observed values, with their toys and
/// the picture of the curve.
struct Spectra {
  std::string hypotheses;
  std::string observed;
  analysis::LimitSettings settings;
  int threads = 0;
  Toys toys;
  std::vector<std::string> curves;  // each .svg or .png
  analysis::LimitCurvePlot plot;    // the texts of the picture
  analysis::ToySplit split;         // as for Many
  const jobs::slurm::ClusterOptions* cluster = nullptr;
  std::vector<std::string> args;
};

/// The toys' settings as the JSON of their expected limit echoes them.
[[nodiscard]] ToyEcho echo_of(const Toys& t, double cl, std::int64_t ifmin);

/// How --shard, --shard-dir, --merge and the Slurm options split the toys
/// (checked); `reads_stdin`: an input comes from standard input.
[[nodiscard]] analysis::ToySplit toy_split(const std::string& shard_text, const std::string& shard_dir, bool merge,
                                           const jobs::slurm::ClusterOptions& cluster, bool reads_stdin);

int run_single(Single s);
int run_many(const Many& m);
int run_spectra(const Spectra& sp);

}  // namespace ul::frontend
