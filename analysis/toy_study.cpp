#include "analysis/toy_study.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "io/errors.hpp"
#include "tables/table_files.hpp"
#include "upperlim/version.hpp"

namespace ul::analysis {

namespace {

// Toys made and computed at a time: their events are held in memory
// together, so a shard of millions of large toys needs no more than a block.
constexpr std::uint64_t kBlockToys = 4096;

// A double as its exact hexadecimal form, so that no two values share a text.
std::string exact(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%a", v);
  return buf;
}

}  // namespace

std::string shape_fingerprint(const std::string& path, ShapeFormat format) {
  if (path.empty()) return "uniform";
  const char* name = format == ShapeFormat::Sample ? "sample" : format == ShapeFormat::Histogram ? "histogram" : "cdf";
  return std::string(name) + ":" + tablegen::files_fingerprint({path});
}

std::string tables_fingerprint(const LimitSettings& settings) {
  std::vector<std::filesystem::path> files;
  for (const char* name : {"CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt", "CMaxflowNew.txt",
                           "CMaxfLow.txt", "CMaxf.txt"}) {
    files.push_back(settings.tables.empty() ? tables::locate_table(name) : tables::locate_table_in(settings.tables, name));
  }
  return tablegen::files_fingerprint(files);
}

std::string toy_config(const ToyStudy& s) {
  return "toys version=" + std::string(kVersion) + " toys=" + std::to_string(s.toys) + " seed=" + std::to_string(s.seed) +
         " background=" + exact(s.background) + " shape=" + s.shape + " cl=" + exact(s.settings.cl) +
         " ifmin=" + std::to_string(s.settings.ifmin) + " tables=" + s.tables;
}

tablegen::PartialResult toy_limits(const LimitEngine& engine, const BackgroundShape& shape, const ToyStudy& study,
                                   tablegen::IndexRange range, int threads) {
  tablegen::PartialResult part(std::string(kToyStage), toy_config(study), range);
  auto& limits = part.values("limits");
  auto& failed = part.counts("failed");
  failed.assign(1, 0);
  limits.reserve(static_cast<std::size_t>(range.size()));
  for (std::uint64_t first = range.begin; first < range.end; first += kBlockToys) {
    const std::uint64_t n = std::min(kBlockToys, range.end - first);
    const ToyEvents toys =
        toy_values(draw_toy_uniforms(study.background, first, static_cast<std::size_t>(n), study.seed, threads), shape);
    std::vector<std::span<const double>> lists;
    lists.reserve(toys.size());
    for (std::size_t t = 0; t < toys.size(); ++t) lists.push_back(toys.toy(t));
    for (const auto& o : compute_limits(engine, lists, threads)) {
      limits.push_back(o.limit);
      if (search_failed(o.status)) ++failed[0];
    }
  }
  return part;
}

ExpectedLimit expected_of(const tablegen::PartialResult& all) {
  ExpectedLimit e;
  const auto& limits = all.values("limits");
  e.toys = limits.size();
  e.failed = static_cast<std::size_t>(all.counts("failed").at(0));
  if (!limits.empty()) e.quantiles = quantiles(limits, kBandProbabilities);
  return e;
}

std::optional<ExpectedLimit> run_toy_study(const LimitEngine& engine, const BackgroundShape& shape,
                                           const ToyStudy& study, const ToySplit& split, int threads,
                                           std::filesystem::path* written) {
  if (split.merge) return expected_of(tablegen::merge_partials(split.dir, kToyStage, toy_config(study), study.toys));
  const auto range = tablegen::shard_range(study.toys, split.index, split.count);
  const tablegen::PartialResult part = toy_limits(engine, shape, study, range, threads);
  if (!split.shard) return expected_of(part);
  std::error_code ec;
  std::filesystem::create_directories(split.dir, ec);
  if (ec) throw FatalError("cannot create the shard directory " + split.dir.string() + ": " + ec.message());
  const auto file = tablegen::shard_file(split.dir, kToyStage, split.index, split.count);
  part.write(file);
  if (written != nullptr) *written = file;
  return std::nullopt;
}

}  // namespace ul::analysis
