// The common frame of a sharded stage of the generator.
#include <filesystem>
#include <string>

#include "io/console.hpp"
#include "tablegen/sharded_stage.hpp"

namespace ul::tablegen {

bool run_sharded(const StageOptions& options, std::string_view stage, const std::string& config, std::uint64_t total,
                 const std::function<PartialResult(IndexRange)>& simulate,
                 const std::function<void(const PartialResult&)>& finish) {
  if (options.merge) {
    const PartialResult merged = merge_partials(options.shard_dir, stage, config, total);
    finish(merged);
    return true;
  }
  const IndexRange range = shard_range(total, options.shard_index, options.shard_count);
  const PartialResult part = simulate(range);
  if (options.shard_run || options.shard_count > 1) {
    std::filesystem::create_directories(options.shard_dir);
    const auto file = shard_file(options.shard_dir, stage, options.shard_index, options.shard_count);
    part.write(file);
    const std::string name = file.string();
    io::console_free({"shard written: ", std::string_view(name)});
    return false;
  }
  finish(part);
  return true;
}

}  // namespace ul::tablegen
