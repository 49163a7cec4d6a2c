// upperlim-tablegen: computes the table files of the upper-limit library by
// Monte Carlo and closed forms, stage by stage in dependency order.
//
//   upperlim-tablegen --out data --stage all
//   upperlim-tablegen --out data --stage cltable --shard 2/4 --shard-dir shards   (one shard)
//   upperlim-tablegen --out data --stage cltable --merge --shard-dir shards       (merge them)
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "tables/table_files.hpp"
#include "tools/tablegen/shard.hpp"
#include "tools/tablegen/stages.hpp"
#include "upperlim/version.hpp"

namespace {

using StageFn = void (*)(const ul::tablegen::StageOptions&);

struct StageEntry {
  const char* name;
  const char* files;
  StageFn fn;
};

// Stages in dependency order: each may read the tables of those before it.
constexpr std::array<StageEntry, 5> kStages{{
    {"cltable", "CLtable.txt", &ul::tablegen::stage_cltable},
    {"cltablenew", "CLtableNew.txt", &ul::tablegen::stage_cltablenew},
    {"ymintable", "ymintable.txt", &ul::tablegen::stage_ymintable},
    {"y_vs_clf", "y_vs_CLf.txt", &ul::tablegen::stage_y_vs_clf},
    {"cmax", "CMaxflowNew.txt, CMaxfLow.txt, CMaxf.txt", &ul::tablegen::stage_cmax},
}};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

int run(int argc, char** argv) {
  ul::tablegen::StageOptions options;
  std::string stage = "all";
  std::string shard;
  std::string out_dir = ".";
  std::string shard_dir;
  bool no_progress = false;

  CLI::App app{"Computes the probability and critical-value tables of the upper-limit library."};
  app.name("upperlim-tablegen");
  app.set_version_flag("--version", "upperlim-tablegen " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.add_option("--out", out_dir, "directory the tables are written to (and read back from)");
  app.add_option("--seed", options.seed, "base seed of every random stream")->capture_default_str();
  app.add_option("--threads", options.threads, "worker threads (0: all cores); results do not depend on it")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--quick", options.quick, "few experiments: checks the tool end to end in seconds");
  app.add_option("--experiments", options.experiments,
                 "number of experiments of a Monte Carlo stage (default: the stage's own)");
  std::string names = "all";
  for (const auto& s : kStages) names += std::string("|") + s.name;
  app.add_option("--stage", stage, "stage to run (" + names + ")")->capture_default_str();
  app.add_option("--shard", shard, "simulate only shard K of N (1 <= K <= N) and write its partial result");
  app.add_option("--shard-dir", shard_dir, "directory of partial results (default: OUT/shards)");
  app.add_flag("--merge", options.merge, "merge the partial results in the shard directory into the table");
  app.add_flag("--no-progress", no_progress, "no progress display on standard error");
  try {
    app.parse(argc, argv);
    if (!shard.empty()) ul::tablegen::parse_shard(shard, options.shard_index, options.shard_count);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  options.progress = !no_progress;
  options.out_dir = out_dir;
  options.shard_dir = shard_dir.empty() ? options.out_dir / "shards" : std::filesystem::path(shard_dir);

  stage = lower(stage);
  const bool all = stage == "all";
  if (!all && std::none_of(kStages.begin(), kStages.end(), [&](const StageEntry& s) { return stage == s.name; })) {
    std::fprintf(stderr, "unknown stage '%s' (expected %s)\n", stage.c_str(), names.c_str());
    return 1;
  }
  if ((options.shard_count > 1 || options.merge) && all) {
    // Each stage reads the tables of the stages before it, so shards of one
    // stage can only run once the earlier tables exist.
    std::fprintf(stderr, "--shard and --merge need a single --stage\n");
    return 1;
  }
  if (options.shard_count > 1 && options.merge) {
    std::fprintf(stderr, "--shard and --merge exclude each other\n");
    return 1;
  }

  std::filesystem::create_directories(options.out_dir);
  // Later stages read the tables just written through the library's lookups.
  ul::tables::set_table_directory(options.out_dir);
  for (const auto& s : kStages) {
    if (!all && stage != s.name) continue;
    const std::string files = "(" + std::string(s.files) + ")";
    ul::io::console_free({"stage ", s.name, " ", std::string_view(files)});
    const auto start = std::chrono::steady_clock::now();
    s.fn(options);
    ul::tables::reset_tables();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ul::io::console_free({"stage ", s.name, " finished in", seconds, "s"});
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ul::FatalError& e) {
    std::fprintf(stderr, "upperlim-tablegen: %s\n", e.what());
    return ul::kFatalExitStatus;
  } catch (const ul::ProgramStop& e) {
    std::fprintf(stderr, "upperlim-tablegen: a library routine stopped the program\n");
    return e.status == 0 ? 1 : e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upperlim-tablegen: %s\n", e.what());
    return 1;
  }
}
