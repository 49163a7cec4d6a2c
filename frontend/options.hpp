// The option program's command line: every option's text as given, and the
// declaration of the options with their help.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "jobs/cluster_options.hpp"

namespace ul::frontend {

/// The options as given on the command line (converted and checked later).
struct Options {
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

  bool output_given = false;  // --output was given (several inputs default to json)
};

/// Declares every option of `app`, each writing into `o`; `output` is set to
/// the --output option, whose count tells whether it was given.
void add_options(CLI::App& app, Options& o, CLI::Option*& output);

}  // namespace ul::frontend
