// The hypotheses of a spectra file over observed values: their limits, the
// expected limits from the same toys, and the picture of the curve.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <span>

#include "analysis/spectrum.hpp"
#include "analysis/toys.hpp"
#include "arguments.hpp"
#include "jobs/shard.hpp"
#include "pictures.hpp"
#include "progress_line.hpp"
#include "runs.hpp"
#include "statistic/records.hpp"
#include "toy_submission.hpp"

namespace ul::frontend {

using analysis::number_text;

namespace an = ul::analysis;

namespace {

std::string hypothesis_text(const Spectra& sp, const an::SpectrumHypothesis& h) {
  return "hypothesis " + h.name + " (" + io::input_name(sp.hypotheses) + ", line " + std::to_string(h.line) + ")";
}

std::string range_text(const an::SignalShape& s) { return number_text(s.lower()) + " to " + number_text(s.upper()); }

// The observed values, each within the range of every hypothesis, sorted.
std::vector<double> checked_observed(const Spectra& sp, const std::vector<an::SpectrumHypothesis>& hyps) {
  const an::ObservedValues obs = an::read_observed_values(sp.observed);
  if (obs.values.size() > static_cast<std::size_t>(ul::kMaxEvents)) {
    throw ul::FatalError(sp.observed, 0,
                         io::input_name(sp.observed) + ": " + std::to_string(obs.values.size()) + " events; at most " +
                             std::to_string(ul::kMaxEvents) + " are accepted");
  }
  for (const auto& h : hyps) {
    for (std::size_t i = 0; i < obs.values.size(); ++i) {
      const double v = obs.values[i];
      if (!(v >= h.shape.lower() && v <= h.shape.upper())) {
        throw ul::FatalError(sp.observed, obs.lines[i],
                             io::input_name(sp.observed) + ", line " + std::to_string(obs.lines[i]) + ": the value " +
                                 number_text(v) + " lies outside the range " + range_text(h.shape) + " of " +
                                 hypothesis_text(sp, h));
      }
    }
  }
  std::vector<double> sorted = obs.values;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The toys' background over the observed variable, every value a toy can
// draw within every hypothesis's range; without a shape file uniform over
// the range all hypotheses cover (none without background).
std::optional<an::BackgroundShape> checked_shape(const Spectra& sp, const std::vector<an::SpectrumHypothesis>& hyps) {
  std::optional<an::BackgroundShape> shape;
  if (!sp.toys.wanted) return shape;
  if (sp.toys.shape_path.empty()) {
    // Uniform over the range every hypothesis covers.
    if (sp.toys.background > 0.0) {
      double lo = hyps.front().shape.lower();
      double hi = hyps.front().shape.upper();
      for (const auto& h : hyps) {
        lo = std::max(lo, h.shape.lower());
        hi = std::min(hi, h.shape.upper());
      }
      if (!(lo < hi)) {
        throw ul::FatalError(io::input_name(sp.hypotheses) +
                             ": the hypotheses share no range for a uniform background model; "
                             "give its distribution (--background-model-shape FILE)");
      }
      shape = an::BackgroundShape::histogram({lo, hi}, {1.0});
    }
    return shape;
  }
  shape = an::read_shape(sp.toys.shape_path, sp.toys.shape_format, an::ShapeAxis::Observed);
  for (const auto& h : hyps) {
    if (sp.toys.background > 0.0 && (shape->lower() < h.shape.lower() || shape->upper() > h.shape.upper())) {
      throw ul::FatalError(io::input_name(sp.toys.shape_path) + ": the background model reaches from " +
                           number_text(shape->lower()) + " to " + number_text(shape->upper()) + ", beyond the range " +
                           range_text(h.shape) + " of " + hypothesis_text(sp, h));
    }
  }
  return shape;
}

// The expected limit of every hypothesis from the same toys, or nothing when
// this run computes one shard of them (written, and named on stderr).
std::optional<std::vector<an::ExpectedLimit>> expected_limits(const Spectra& sp, const an::LimitEngine& engine,
                                                              const std::vector<an::SpectrumHypothesis>& hyps,
                                                              const std::optional<an::BackgroundShape>& shape,
                                                              const ul::Progress& progress) {
  // The same toys for every hypothesis, a block of toys at a time (their
  // values through each hypothesis's signal distribution), and within it a
  // block of hypotheses at a time, as many as keep some 2^18 limits in
  // memory at once (every thread busy to the end of a block; memory
  // bounded whatever the number of hypotheses and toys).
  const an::ToyBlockLimits block = [&](std::uint64_t first, std::size_t n) {
    const an::ToyEvents uniforms =
        an::draw_toy_uniforms(sp.toys.background, first, n, sp.toys.seed, sp.threads, progress);
    // Without background every toy is empty and no shape is needed.
    const an::ToyEvents toys = shape ? an::toy_values(uniforms, *shape) : uniforms;
    const std::size_t per_block = std::max<std::size_t>(1, (std::size_t{1} << 18) / std::max<std::size_t>(1, n));
    std::vector<std::vector<ul::Result>> per_hypothesis;
    per_hypothesis.reserve(hyps.size());
    for (std::size_t h0 = 0; h0 < hyps.size(); h0 += per_block) {
      const std::size_t h1 = std::min(hyps.size(), h0 + per_block);
      std::vector<std::vector<double>> f;
      for (std::size_t h = h0; h < h1; ++h)
        f.push_back(an::grouped_fractions(hyps[h].shape, toys.values, toys.offsets));
      for (auto& limits : an::limits_under_hypotheses(engine, f, toys.offsets, sp.threads, progress)) {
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
  auto sets = an::run_toy_study_sets(study, sp.split, hyps.size(), block, &written, progress);
  end_progress_line();
  if (!sets) std::cerr << kProgram << ": shard written: " << written.string() << '\n';
  return sets;
}

// The picture of the curve: each hypothesis's scaled limit against its
// parameter, with the expected median and bands when there are toys; the
// exit status (the results are printed before it).
int draw_curve(const Spectra& sp, const std::vector<an::SpectrumHypothesis>& hyps,
               const std::vector<ul::Result>& results, const std::vector<std::optional<an::ExpectedLimit>>& expected) {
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
    std::cerr << kProgram << ": " << sp.curves.front() << ": cannot draw the curve: " << e.what() << '\n'
              << kProgram << ": the results are printed above; no curve was written\n";
    return kExitFile;
  }
  return write_pictures(sp.curves, doc);
}

}  // namespace

// Every file is read and checked before anything is computed; each
// hypothesis's observed limit and (with toys) its expected limit, from the
// same toys for all, are written as one JSON line in the order of the file,
// the line a run on that hypothesis alone writes.
int run_spectra(const Spectra& sp) {
  const std::vector<an::SpectrumHypothesis> hyps = an::read_spectrum_hypotheses(sp.hypotheses);
  const std::vector<double> sorted = checked_observed(sp, hyps);
  const std::vector<std::size_t> one_group = {0, sorted.size()};
  const std::optional<an::BackgroundShape> shape = checked_shape(sp, hyps);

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
  const ul::Progress progress = run_progress("limits");
  progress.expect(lists.size());
  const auto results = an::compute_limits(engine, lists, sp.threads, progress);

  std::vector<std::optional<an::ExpectedLimit>> expected(hyps.size());
  if (sp.toys.wanted) {
    const auto sets = expected_limits(sp, engine, hyps, shape, progress);
    if (!sets) return 0;
    for (std::size_t h = 0; h < hyps.size(); ++h) expected[h] = (*sets)[h];
  }

  end_progress_line();
  for (std::size_t h = 0; h < hyps.size(); ++h) {
    const ul::Result& r = results[h];
    Report report{.result = r,
                  .events_name = io::input_name(sp.observed),
                  .hypothesis = hyps[h].name,
                  .events_per_unit = hyps[h].scale,
                  .parameter = hyps[h].parameter,
                  .hypotheses_file = io::input_name(sp.hypotheses)};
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
  if (!std::cout) return kExitFile;
  return sp.curves.empty() ? 0 : draw_curve(sp, hyps, results, expected);
}

}  // namespace ul::frontend
