#include "analysis/toy_study.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "analysis/request.hpp"
#include "io/errors.hpp"
#include "tables/layout/files.hpp"
#include "tables/table_files.hpp"
#include "upperlim/version.hpp"

namespace ul::analysis {

namespace {

// Toys made and computed at a time: their events and limits are held in
// memory together, so a shard of millions of large toys needs no more than a
// block. With many sets (hypotheses) fewer toys, to hold some 2^18 limits;
// with many events a toy fewer too, to hold some 2^23 events (their uniforms
// and their values, 8 bytes each: 134 MB). Which toys share a block changes
// no limit: each toy draws from its own stream.
constexpr std::uint64_t kBlockToys = 4096;
constexpr std::uint64_t kBlockLimits = std::uint64_t{1} << 18;
constexpr double kBlockEvents = 8388608.0;

// A double as its exact hexadecimal form, so that no two values share a text.
std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

}  // namespace

ToyBlockLimits shaped_toy_limits(const LimitEngine& engine, const BackgroundShape& shape, const ToyStudy& study,
                                 int threads, const Progress& progress, const SignalShape* known) {
  const bool subtract = engine.settings().known_background > 0.0;
  if (subtract && known == nullptr) {
    throw request_error(Param::Background,
                        "a known background needs its distribution to give the toys' events "
                        "their known-background fractions");
  }
  return [&engine, &shape, &study, threads, progress, known, subtract](std::uint64_t first, std::size_t n) {
    const ToyEvents toys =
        toy_values(draw_toy_uniforms(study.background, first, n, study.seed, threads, progress), shape);
    std::vector<std::span<const double>> lists;
    lists.reserve(toys.size());
    for (std::size_t t = 0; t < toys.size(); ++t) lists.push_back(toys.toy(t));
    std::vector<double> known_values;
    std::vector<std::span<const double>> known_lists;
    if (subtract) {
      known_values = grouped_fractions(*known, toys.values, toys.offsets);
      for (std::size_t t = 0; t < toys.size(); ++t) {
        known_lists.emplace_back(known_values.data() + toys.offsets[t], toys.offsets[t + 1] - toys.offsets[t]);
      }
    }
    return std::vector<std::vector<Result>>{compute_limits(engine, lists, threads, progress, known_lists)};
  };
}

// The count of a toy taken well above its mean: 10 standard deviations.
std::uint64_t toy_block_toys(double background, std::size_t sets) {
  const double b = std::max(background, 0.0);
  const double events = b + 10.0 * std::sqrt(b) + 10.0;
  const auto by_events = static_cast<std::uint64_t>(std::max(1.0, kBlockEvents / events));
  return std::clamp<std::uint64_t>(std::min(kBlockLimits / std::max<std::size_t>(sets, 1), by_events), 1, kBlockToys);
}

std::string shape_fingerprint(const std::string& path, ShapeFormat format) {
  if (path.empty()) return "uniform";
  const char* name = format == ShapeFormat::Sample      ? "sample"
                     : format == ShapeFormat::Histogram ? "histogram"
                     : format == ShapeFormat::Cdf       ? "cdf"
                                                        : "spectrum";
  return std::string(name) + ":" + jobs::files_fingerprint({path});
}

std::string tables_fingerprint(const LimitSettings& settings, jobs::FingerprintForm form) {
  std::vector<std::filesystem::path> files;
  for (const std::string_view name : tables::layout::reordered(tables::layout::kFingerprintOrder)) {
    files.push_back(settings.tables.empty() ? tables::locate_table(name)
                                            : tables::locate_table_in(settings.tables, name));
  }
  return jobs::files_fingerprint(files, form);
}

std::string toy_config(const ToyStudy& s, std::size_t sets) {
  return "toys version=" + std::string(kVersion) + " toys=" + std::to_string(s.toys) +
         " seed=" + std::to_string(s.seed) + " background=" + exact(s.background) + " shape=" + s.shape +
         " cl=" + exact(s.settings.cl) + " ifmin=" + std::to_string(s.settings.ifmin) + " tables=" + s.tables +
         " sets=" + std::to_string(sets) + " hypotheses=" + s.hypotheses +
         // A study with a known background subtracted says so; one without
         // keeps the text it always had.
         (s.settings.known_background > 0.0
              ? " known_background=" + exact(s.settings.known_background) + " known_shape=" + s.known_background
              : std::string());
}

jobs::PartialResult toy_limit_sets(const ToyStudy& study, jobs::IndexRange range, std::size_t sets,
                                   const ToyBlockLimits& block, const Progress& progress) {
  check_toy_background(study.background);
  progress.expect(range.size() * sets);
  jobs::PartialResult part(std::string(kToyStage), toy_config(study, sets), range);
  auto& failed = part.counts("failed");
  failed.assign(sets, 0);
  std::vector<std::vector<double>*> limits;
  for (std::size_t k = 0; k < sets; ++k) {
    limits.push_back(&part.values("limits." + std::to_string(k)));
    limits.back()->reserve(static_cast<std::size_t>(range.size()));
  }
  const std::uint64_t block_toys = toy_block_toys(study.background, sets);
  for (std::uint64_t first = range.begin; first < range.end; first += block_toys) {
    const auto n = static_cast<std::size_t>(std::min(block_toys, range.end - first));
    progress.check();
    const std::vector<std::vector<Result>> outcomes = block(first, n);
    if (outcomes.size() != sets) throw std::logic_error("toy block: wrong number of sets of limits");
    for (std::size_t k = 0; k < sets; ++k) {
      if (outcomes[k].size() != n) throw std::logic_error("toy block: wrong number of limits");
      for (const auto& o : outcomes[k]) {
        limits[k]->push_back(o.limit);
        if (search_failed(o.status)) ++failed[k];
      }
    }
  }
  return part;
}

jobs::PartialResult toy_limits(const LimitEngine& engine, const BackgroundShape& shape, const ToyStudy& study,
                               jobs::IndexRange range, int threads, const Progress& progress,
                               const SignalShape* known) {
  return toy_limit_sets(study, range, 1, shaped_toy_limits(engine, shape, study, threads, progress, known), progress);
}

std::vector<ExpectedLimit> expected_sets(const jobs::PartialResult& all, std::size_t sets) {
  std::vector<ExpectedLimit> out(sets);
  for (std::size_t k = 0; k < sets; ++k) {
    const auto& limits = all.values("limits." + std::to_string(k));
    out[k].toys = limits.size();
    out[k].failed = static_cast<std::size_t>(all.counts("failed").at(k));
    if (!limits.empty()) out[k].quantiles = quantiles(limits, kBandProbabilities);
  }
  return out;
}

ExpectedLimit expected_of(const jobs::PartialResult& all) { return expected_sets(all, 1).front(); }

std::optional<std::vector<ExpectedLimit>> run_toy_study_sets(const ToyStudy& study, const ToySplit& split,
                                                             std::size_t sets, const ToyBlockLimits& block,
                                                             std::filesystem::path* written, const Progress& progress) {
  if (split.merge) {
    return expected_sets(jobs::merge_partials(split.dir, kToyStage, toy_config(study, sets), study.toys), sets);
  }
  const auto range = jobs::shard_range(study.toys, split.index, split.count);
  const jobs::PartialResult part = toy_limit_sets(study, range, sets, block, progress);
  progress.check();  // a stop during the last block writes no shard
  progress.report();
  if (!split.shard) return expected_sets(part, sets);
  std::error_code ec;
  std::filesystem::create_directories(split.dir, ec);
  if (ec) throw FatalError("cannot create the shard directory " + split.dir.string() + ": " + ec.message());
  const auto file = jobs::shard_file(split.dir, kToyStage, split.index, split.count);
  part.write(file);
  if (written != nullptr) *written = file;
  return std::nullopt;
}

std::optional<ExpectedLimit> run_toy_study(const LimitEngine& engine, const BackgroundShape& shape,
                                           const ToyStudy& study, const ToySplit& split, int threads,
                                           std::filesystem::path* written, const Progress& progress,
                                           const SignalShape* known) {
  auto e = run_toy_study_sets(study, split, 1, shaped_toy_limits(engine, shape, study, threads, progress, known),
                              written, progress);
  if (!e) return std::nullopt;
  return std::move(e->front());
}

}  // namespace ul::analysis
