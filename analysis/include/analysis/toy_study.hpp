// An expected-limit study from background-only toys, split into shards.
//
// Toy t always draws from its own stream (seed, t), so the toys [begin, end)
// of a shard give the same limits wherever and whenever they run. A shard's
// partial result holds its toys' limits in toy order and the count of failed
// searches, for each set of limits a toy gives (one, or one per signal
// hypothesis); the shards of a study, merged in order, hold exactly the
// limits of one run over every toy, so the quantiles -- the expected limits
// and their bands -- are the same bits either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/exclusion.hpp"
#include "analysis/input_files.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/toys.hpp"
#include "jobs/shard.hpp"

namespace ul::analysis {

/// Everything the toys' limits depend on; shards of studies that differ in
/// any of it are never merged.
struct ToyStudy {
  LimitSettings settings;
  std::uint64_t toys = 0;
  std::uint64_t seed = 0;
  double background = 0.0;  // the background model's expected events a toy (drawn, not subtracted)
  std::string shape;        // names the shape by its content: shape_fingerprint
  std::string tables;       // the seven table files' content: tables_fingerprint
  // With a set of limits per hypothesis: what names the hypotheses (e.g. a
  // hash of their file); empty for a study of one set.
  std::string hypotheses;
  // With a known background (settings.known_background above 0): what names
  // its distribution (e.g. shape_fingerprint of its file).
  std::string known_background{};
};

/// The shape's identity for a study: "uniform" for none (empty path), else
/// the format and a hash of the file's bytes (the path itself may differ
/// between the machines that run the shards). Throws ul::FatalError when the
/// file cannot be read.
[[nodiscard]] std::string shape_fingerprint(const std::string& path, ShapeFormat format);

/// The fingerprint (jobs::files_fingerprint, in the form given) of the seven
/// table files the limits of `settings` are computed with (from its
/// directory, or found by the usual search). Throws ul::TableError when one
/// is missing.
[[nodiscard]] std::string tables_fingerprint(const LimitSettings& settings,
                                             jobs::FingerprintForm form = jobs::FingerprintForm::sized);

/// The text that identifies a study of `sets` sets of limits in its shards.
[[nodiscard]] std::string toy_config(const ToyStudy& study, std::size_t sets = 1);

/// The stage name of the toys' partial results (shard files toys.shard-K-of-N.bin).
inline constexpr std::string_view kToyStage = "toys";

/// How a run splits the toys of a study.
struct ToySplit {
  int index = 0;  // this run computes shard index (0-based) of count ...
  int count = 1;
  bool shard = false;                    // ... and writes it to dir (for shard 1/1 too)
  bool merge = false;                    // merge the shards in dir instead of computing
  std::filesystem::path dir = "shards";  // where shards are written and merged from
};

/// The limits of the toys first .. first+n-1 of a study: one vector of n
/// outcomes (in toy order) for each set.
using ToyBlockLimits = std::function<std::vector<std::vector<Result>>(std::uint64_t first, std::size_t n)>;

/// How many toys are made and computed at a time (their events held in
/// memory together: at most 4096 toys, some 2^18 limits, some 2^23 events)
/// for `background` expected events a toy and `sets` sets of limits.
[[nodiscard]] std::uint64_t toy_block_toys(double background, std::size_t sets);

/// The limits of the toys in `range` of a study of `sets` sets: values
/// "limits.<s>" for set s = 0 .. sets-1 (toy order) and counts "failed" (per
/// set: toys whose root search failed). The toys are asked of `block` a
/// block at a time, so memory stays bounded whatever the range.
///
/// `progress` is told the range's limits (range.size() * sets, through
/// Progress::expect) and checked before each block; `block` counts the
/// limits it computes on the same Progress (compute_limits does) and checks
/// it, so that a stop ends the run within one limit: ul::Cancelled.
[[nodiscard]] jobs::PartialResult toy_limit_sets(const ToyStudy& study, jobs::IndexRange range, std::size_t sets,
                                                 const ToyBlockLimits& block, const Progress& progress = {});

/// The one set of limits of a study's toys drawn with `shape` and computed
/// by `engine`, with the known background of the engine's settings (when
/// above 0) of distribution `known` over the toys' values subtracted.
[[nodiscard]] ToyBlockLimits shaped_toy_limits(const LimitEngine& engine, const BackgroundShape& shape,
                                               const ToyStudy& study, int threads, const Progress& progress = {},
                                               const SignalShape* known = nullptr);

/// toy_limit_sets for shaped_toy_limits (one set).
[[nodiscard]] jobs::PartialResult toy_limits(const LimitEngine& engine, const BackgroundShape& shape,
                                             const ToyStudy& study, jobs::IndexRange range, int threads,
                                             const Progress& progress = {}, const SignalShape* known = nullptr);

/// The expected limits, one per set, of a partial result of every toy.
[[nodiscard]] std::vector<ExpectedLimit> expected_sets(const jobs::PartialResult& all, std::size_t sets);

/// The expected limit of a partial result of every toy of a study of one set.
[[nodiscard]] ExpectedLimit expected_of(const jobs::PartialResult& all);

/// A study of `sets` sets as the split asks: every toy here, or the merge
/// of the shards in split.dir (missing, foreign or overlapping shards:
/// ul::FatalError), giving the expected limit of each set; or one shard,
/// whose partial result is written (through a temporary file renamed into
/// place) to the file returned in `written`, giving nullopt. Progress as
/// toy_limit_sets; a stopped run (ul::Cancelled) writes no shard.
std::optional<std::vector<ExpectedLimit>> run_toy_study_sets(const ToyStudy& study, const ToySplit& split,
                                                             std::size_t sets, const ToyBlockLimits& block,
                                                             std::filesystem::path* written = nullptr,
                                                             const Progress& progress = {});

/// The same for one set: the study's toys drawn with `shape` and computed by
/// `engine` (shaped_toy_limits).
std::optional<ExpectedLimit> run_toy_study(const LimitEngine& engine, const BackgroundShape& shape,
                                           const ToyStudy& study, const ToySplit& split, int threads,
                                           std::filesystem::path* written = nullptr, const Progress& progress = {},
                                           const SignalShape* known = nullptr);

}  // namespace ul::analysis
