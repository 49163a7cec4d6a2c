// Splitting a stage (of the table generator, of a coverage study, of a toy
// study) into shards and merging their partial results.
//
// A stage simulates experiment indices 0 .. total-1. Shard k of n (0-based
// here, 1-based on the command line) takes the indices [k*total/n,
// (k+1)*total/n). Its partial result -- integer counts, which merge by
// summation, and per-experiment values, which merge by concatenation in shard
// order -- is written to <shard dir>/<stage>.shard-<k+1>-of-<n>.bin. Merging
// every shard gives exactly the partial result of one run over all indices,
// so a stage that builds its table from a PartialResult writes the same bytes
// either way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ul::jobs {

/// A half-open range of experiment indices [begin, end).
struct IndexRange {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  [[nodiscard]] std::uint64_t size() const noexcept { return end > begin ? end - begin : 0; }
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

/// The indices of shard `index` (0-based) of `count` out of [0, total).
[[nodiscard]] IndexRange shard_range(std::uint64_t total, int index, int count);

/// Parses "K/N" (1 <= K <= N) into a 0-based index and a count; throws
/// ul::ArgumentError (about "shard") with a message on a malformed value.
void parse_shard(std::string_view text, int& index, int& count);

/// What one run (or one shard) of a stage has accumulated.
class PartialResult {
 public:
  PartialResult() = default;
  /// `stage` names the stage; `config` describes everything that must agree
  /// between shards for their results to be combined (seed, experiment
  /// count, grids, levels); merge_partials refuses shards that differ.
  PartialResult(std::string stage, std::string config, IndexRange range)
      : stage_(std::move(stage)), config_(std::move(config)), range_(range) {}

  /// Counts merged by summation, element by element.
  std::vector<std::uint64_t>& counts(const std::string& name) { return counts_[name]; }
  [[nodiscard]] const std::vector<std::uint64_t>& counts(const std::string& name) const;
  /// Values merged by concatenation in index order (per-experiment results).
  std::vector<double>& values(const std::string& name) { return values_[name]; }
  [[nodiscard]] const std::vector<double>& values(const std::string& name) const;

  [[nodiscard]] const std::string& stage() const noexcept { return stage_; }
  [[nodiscard]] const std::string& config() const noexcept { return config_; }
  [[nodiscard]] IndexRange range() const noexcept { return range_; }

  /// Appends `next`, which must cover the indices right after this one.
  void append(const PartialResult& next);

  void write(const std::filesystem::path& file) const;
  static PartialResult read(const std::filesystem::path& file);

  friend bool operator==(const PartialResult&, const PartialResult&) = default;

 private:
  std::string stage_;
  std::string config_;
  IndexRange range_;
  std::map<std::string, std::vector<std::uint64_t>> counts_;
  std::map<std::string, std::vector<double>> values_;
};

/// File name of a shard's partial result.
[[nodiscard]] std::filesystem::path shard_file(const std::filesystem::path& dir, std::string_view stage, int index,
                                               int count);

/// Reads every shard of `stage` in `dir` (all of 1..n for one n must be
/// there), checks that each has `config` and that together they cover
/// [0, total), and returns their merge. Throws ul::FatalError otherwise.
[[nodiscard]] PartialResult merge_partials(const std::filesystem::path& dir, std::string_view stage,
                                           const std::string& config, std::uint64_t total);

/// The two forms of a fingerprint, as partial results have recorded them.
enum class FingerprintForm {
  sized,   ///< the bytes of each file closed by its size (8 bytes, least significant first); 16 hex digits
  joined,  ///< the bytes of all files as one run, no sizes; hex without leading zeros (the form of the
           ///< generator's input tables and of the coverage runs' tables)
};

/// The one fingerprint of the project: a hash (64-bit FNV-1a, in
/// hexadecimal) of the bytes of the files, in order, in the form given:
/// partial results record the input files they were made from with it, so
/// that shards of other inputs are never merged. Throws ul::FatalError when a
/// file cannot be read.
[[nodiscard]] std::string files_fingerprint(const std::vector<std::filesystem::path>& files,
                                            FingerprintForm form = FingerprintForm::sized);

/// Writes `text` to `file` (through a temporary file renamed into place, so a
/// reader never sees half a table); throws ul::FatalError on failure.
void write_text_file(const std::filesystem::path& file, std::string_view text);

}  // namespace ul::jobs
