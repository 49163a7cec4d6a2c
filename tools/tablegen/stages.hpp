// Stages of the table generator. Each stage writes its table file(s) into
// the output directory; later stages read the files of earlier ones through
// the library's own lookups, so a statistic and its critical value always
// come from the same functions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ul::tablegen {

struct StageOptions {
  std::filesystem::path out_dir = ".";  // where the table files are written (and read back)
  std::uint64_t seed = 20261221;        // base seed of every random stream
  int threads = 0;                      // 0: all cores; results never depend on it
  bool quick = false;                   // few experiments: shows the tool works end to end
  std::uint64_t experiments = 0;        // 0: the stage's own count; otherwise this many (studies, tests)
  int shard_index = 0;                  // this run computes shard shard_index of shard_count
  int shard_count = 1;
  bool shard_run = false;           // --shard given: write the partial result (of shard 1/1 too)
  std::filesystem::path shard_dir;  // where partial results of shards are written / merged from
  bool merge = false;               // merge the shards found in shard_dir instead of simulating
  bool progress = true;             // progress display on standard error
  std::vector<std::string> only;    // non-empty: of a stage with several files, compute and write only
                                    // these (the others are read from out_dir as they are)
};

/// A table file a stage has written into out_dir, and the number of Monte
/// Carlo experiments behind its values (for the manifest).
struct WrittenTable {
  std::string file;
  std::uint64_t experiments = 0;
};
using WrittenTables = std::vector<WrittenTable>;

// Each returns the files it wrote (none for a shard run, which writes only
// its partial result).
WrittenTables stage_cltable(const StageOptions& options);     // CLtable.txt
WrittenTables stage_cltablenew(const StageOptions& options);  // CLtableNew.txt
WrittenTables stage_ymintable(const StageOptions& options);   // ymintable.txt
WrittenTables stage_y_vs_clf(const StageOptions& options);    // y_vs_CLf.txt (needs ymintable.txt)
WrittenTables stage_cmax(const StageOptions& options);  // CMaxflowNew.txt, CMaxfLow.txt, CMaxf.txt (needs all above)

}  // namespace ul::tablegen
