// Several inputs in one run (event files, the lines of a hypotheses file)
// and the toys of an expected limit.
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>

#include "analysis/input_files.hpp"
#include "analysis/run_limit.hpp"
#include "arguments.hpp"
#include "progress_line.hpp"
#include "runs.hpp"
#include "toy_submission.hpp"

namespace ul::frontend {

using analysis::number_text;
using analysis::Request;
using io::FractionFile;

namespace {

// One input of several: its fractions and what its result line carries.
struct Input {
  Request request;
  double scale = 1.0;
  double pass_value = 0.0;
  std::string name;
  std::string hypothesis;
};

}  // namespace

ToyEcho echo_of(const Toys& t, double cl, std::int64_t ifmin) {
  return ToyEcho{t.seed, t.background, t.shape_path, cl, ifmin};
}

// How --shard, --shard-dir, --merge and the Slurm options split the toys
// (checked); `reads_stdin`: an input comes from standard input.
analysis::ToySplit toy_split(const std::string& shard_text, const std::string& shard_dir, bool merge,
                             const ul::jobs::slurm::ClusterOptions& cluster, bool reads_stdin) {
  analysis::ToySplit split;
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
  if (const std::string p = ul::jobs::slurm::check_cluster_options(cluster, !shard_text.empty() || merge); !p.empty()) {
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
    const FractionFile ev = read_event_file(path, m.form);
    Input in;
    in.request.events = ev.values;
    in.scale = ev.scale_num / ev.scale_den;
    if (!std::isfinite(in.scale)) {
      throw ul::FatalError(ev.name, 3,
                           ev.name + ", line 3: ScaleDen = " + number_text(ev.scale_den) +
                               " gives a scale factor ScaleNum/ScaleDen that is not finite");
    }
    in.pass_value = ev.pass_value;
    in.name = ev.name;
    inputs.push_back(std::move(in));
  }
  if (!m.hypotheses.empty()) {
    for (auto& h : analysis::read_hypotheses(m.hypotheses)) {
      Input in;
      in.request.events = std::move(h.fractions);
      in.scale = h.scale;
      in.name = io::input_name(m.hypotheses) + ", line " + std::to_string(h.line);
      in.hypothesis = h.name;
      inputs.push_back(std::move(in));
    }
  }
  std::optional<analysis::BackgroundShape> shape;
  if (m.toys.wanted) {
    shape = m.toys.shape_path.empty() ? analysis::BackgroundShape::histogram({0.0, 1.0}, {1.0})
                                      : analysis::read_shape(m.toys.shape_path, m.toys.shape_format);
  }

  const analysis::LimitEngine engine(m.settings);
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
  const ul::Progress progress = run_progress("limits");
  progress.expect(lists.size());
  const auto results = analysis::compute_limits(engine, lists, m.threads, progress);
  // The toys before any line is written: a run stopped by Ctrl-C writes none.
  std::optional<analysis::ExpectedLimit> expected;
  if (m.toys.wanted) {
    const analysis::ToyStudy study{m.settings,
                                   m.toys.count,
                                   m.toys.seed,
                                   m.toys.background,
                                   analysis::shape_fingerprint(m.toys.shape_path, m.toys.shape_format),
                                   analysis::tables_fingerprint(m.settings),
                                   {}};
    std::filesystem::path written;
    expected = analysis::run_toy_study(engine, *shape, study, m.split, m.threads, &written, progress);
    end_progress_line();
    if (!expected) {
      std::cerr << kProgram << ": shard written: " << written.string() << '\n';
      return 0;
    }
  }
  end_progress_line();
  for (std::size_t i = 0; i < results.size(); ++i) check_scaled(results[i], inputs[i].scale, inputs[i].name);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Input& in = inputs[i];
    const ul::Result& r = results[i];
    const Report report{.result = r,
                        .scale = in.scale,
                        .pass_value = in.pass_value,
                        .events_name = in.name,
                        .hypothesis = in.hypothesis};
    for (const auto& msg : r.console) std::cerr << kProgram << ": " << in.name << ": library message: " << msg << '\n';
    std::cout << (m.json ? json_report(report) : result_line(report));
    if (!r.valid()) {
      std::cerr << kProgram << ": warning: " << in.name << ": the root search failed (status word " << r.status
                << "); the limit is not valid\n";
    }
  }
  if (expected) {
    std::cout << expected_report(
        expected_json(*expected, echo_of(m.toys, m.settings.cl, m.settings.ifmin), std::nullopt));
  }
  return 0;  // standard output is flushed and checked at the end of main
}

}  // namespace ul::frontend
