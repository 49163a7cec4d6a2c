// The option program's command line: every option's text as given, and the
// declaration of the options with their help (wrapped at 80 columns, with
// examples).
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "jobs/cluster_options.hpp"

namespace ul::frontend {

/// The options as given on the command line (converted and checked later).
struct Options {
  std::vector<std::string> events;
  std::string events_format;  // empty: not given (the ULinput layout, refused when it reads as a list)
  std::string events_column;  // empty: not a table with a header line
  std::string cl_text = "0.9";
  std::string ifmin_text;
  std::string fmin_text;
  std::string known_background_text = "0";
  std::string known_background_fractions;
  std::string known_background_format = "bginput";
  std::string tables;
  std::string output = "text";
  std::vector<std::string> pictures;
  std::string hypotheses;
  std::string threads_text = "0";
  std::string toys_text;
  std::string seed_text = "0";
  std::string background_model_text;
  std::string background_model_shape;
  std::string background_model_format = "sample";
  std::string spectra;
  std::string observed;
  std::vector<std::string> curves;
  std::string parameter_label = "parameter";
  std::string parameter_unit;
  std::string limit_label = "upper limit";
  std::string limit_unit;
  std::string curve_title;
  std::string shard_text;
  std::string shard_dir;
  bool merge = false;
  jobs::slurm::ClusterOptions cluster;
  bool output_given = false;  // --output was given (several inputs default to json)
};

/// Declares every option of `app`, each writing into `o`; `output` is set to
/// the --output option, whose count tells whether it was given.
void add_options(CLI::App& app, Options& o, CLI::Option*& output);

/// `text` wrapped at word boundaries within `width` columns, every line
/// starting with `indent`; a line break in `text` is kept.
[[nodiscard]] std::string wrap_text(const std::string& text, std::size_t indent, std::size_t width = 80);

}  // namespace ul::frontend
