// The common frame of a sharded stage of the generator, and the names of the
// jobs layer (shards, partial results, Slurm) the stages use.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "jobs/shard.hpp"
#include "tablegen/stages.hpp"

namespace ul::tablegen {

using jobs::files_fingerprint;
using jobs::IndexRange;
using jobs::merge_partials;
using jobs::parse_shard;
using jobs::PartialResult;
using jobs::shard_file;
using jobs::shard_range;
using jobs::write_text_file;

/// The common frame of a sharded stage:
///  - with options.merge: merges the shards in options.shard_dir, then finish();
///  - with options.shard_run (or shard_count > 1): simulate(its share), written
///    to the shard dir (a Slurm array of one task writes shard 1/1, merged alone);
///  - otherwise: simulate(all indices), then finish().
/// Returns true when finish() ran (a table was written).
bool run_sharded(const StageOptions& options, std::string_view stage, const std::string& config, std::uint64_t total,
                 const std::function<PartialResult(IndexRange)>& simulate,
                 const std::function<void(const PartialResult&)>& finish);

}  // namespace ul::tablegen
