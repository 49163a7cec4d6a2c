// upperlim-tablegen: computes the table files of the upper-limit library by
// Monte Carlo and closed forms, stage by stage in dependency order, and
// records in MANIFEST.txt beside them how each file was made (seed,
// experiments, full or quick, generator version, SHA-256).
//
// --out is required: the working directory is the first place every program
// looks for tables, so none are ever written there unasked. A file that the
// target directory's manifest lists as a full table (the shipped set in
// data/, an installed set) is never overwritten without --force.
//
//   upperlim-tablegen --out new-tables --stage all
//   upperlim-tablegen --out new-tables --stage cltable --shard 2/4 --shard-dir shards   (one shard)
//   upperlim-tablegen --out new-tables --stage cltable --merge --shard-dir shards       (merge them)
//   upperlim-tablegen --out new-tables --stage all --slurm run1    (job arrays on a Slurm cluster)
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/interrupt.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/sha256.hpp"
#include "io/standard_streams.hpp"
#include "jobs/cluster_options.hpp"
#include "jobs/shard.hpp"
#include "tablegen/stage_costs.hpp"
#include "tablegen/stages.hpp"
#include "tables/manifest.hpp"
#include "tables/table_files.hpp"
#include "tables/table_set_update.hpp"
#include "upperlim/version.hpp"

namespace {

using StageFn = ul::tablegen::WrittenTables (*)(const ul::tablegen::StageOptions&);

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

// The table files a stage writes, from its entry's list.
std::vector<std::string> files_of(const StageEntry& s) {
  std::vector<std::string> out;
  std::string_view rest = s.files;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    out.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return out;
}

// Refuses (returns false, with a message) to overwrite a full table that the
// manifest of the output directory lists, unless forced.
bool may_overwrite(const std::filesystem::path& dir, const std::vector<std::string>& files, bool force) {
  const auto manifest = ul::tables::read_manifest(dir);
  if (!manifest) return true;
  bool ok = true;
  for (const auto& f : files) {
    const ul::tables::ManifestEntry* e = manifest->find(f);
    std::error_code ec;
    if (e == nullptr || e->mode != "full" || !std::filesystem::exists(dir / f, ec)) continue;
    if (force) {
      std::fprintf(stderr, "upperlim-tablegen: --force: replacing the full table %s (%llu experiments)\n",
                   (dir / f).c_str(), static_cast<unsigned long long>(e->experiments));
      continue;
    }
    std::fprintf(stderr,
                 "upperlim-tablegen: %s is a full table (%llu experiments, seed %llu, listed in %s); not "
                 "overwritten: give another --out, or --force to replace it\n",
                 (dir / f).c_str(), static_cast<unsigned long long>(e->experiments),
                 static_cast<unsigned long long>(e->seed), (dir / ul::tables::kManifestName).c_str());
    ok = false;
  }
  return ok;
}

// Enters the files a stage wrote into the manifest of the output directory.
void record_in_manifest(const ul::tablegen::StageOptions& options, const char* stage,
                        const ul::tablegen::WrittenTables& written) {
  if (written.empty()) return;
  ul::tables::Manifest manifest = ul::tables::read_manifest(options.out_dir).value_or(ul::tables::Manifest{});
  for (const auto& w : written) {
    ul::tables::ManifestEntry e;
    e.file = w.file;
    e.sha256 = ul::io::sha256_file_hex(options.out_dir / w.file);
    e.stage = stage;
    e.mode = options.quick ? "quick" : options.experiments > 0 ? "custom" : "full";
    e.seed = options.seed;
    e.experiments = w.experiments;
    e.generator = "upperlim-tablegen";
    e.version = std::string(ul::kVersion);
    manifest.put(std::move(e));
  }
  ul::tables::write_manifest(options.out_dir, manifest);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The run as Slurm jobs: per stage a job array of shards and a merge job
// (a single job for a stage without Monte Carlo), each stage after the one
// before it, since it reads the tables that one writes.
int submit_to_slurm(const ul::tablegen::StageOptions& options, const std::string& stage,
                    const ul::jobs::slurm::ClusterOptions& cluster, bool force) {
  namespace slurm = ul::jobs::slurm;
  slurm::Plan plan;
  plan.dir = std::filesystem::absolute(cluster.dir).lexically_normal();
  const std::string out = std::filesystem::absolute(options.out_dir).lexically_normal().string();
  const std::string self = slurm::self_path();
  for (const auto& s : kStages) {
    if (stage != "all" && stage != s.name) continue;
    const ul::tablegen::StageCost* cost = ul::tablegen::find_stage_cost(s.name);
    if (cost == nullptr) {
      ul::io::console_free({"stage ", s.name, " has no cost estimate for a cluster run"});
      return 1;
    }
    std::vector<std::string> command{self, "--out", out, "--stage", s.name, "--seed", std::to_string(options.seed)};
    if (options.quick) command.emplace_back("--quick");
    if (options.experiments > 0) {
      command.emplace_back("--experiments");
      command.push_back(std::to_string(options.experiments));
    }
    command.emplace_back("--no-progress");
    if (force) command.emplace_back("--force");
    slurm::Step step;
    step.name = s.name;
    // A --quick merge runs its checks a thousandth as long: 3.7 s at most
    // on 4 threads (cmax, three shards; docs/cluster.md).
    step.merge_core_seconds = options.quick ? std::min(cost->merge_core_seconds, 30.0) : cost->merge_core_seconds;
    step.merge_memory_mb = cost->merge_memory_mb;
    step.merge_command = command;
    if (!cost->parts.empty()) {
      const double work = cost->core_seconds(options);
      step.tasks = cluster.tasks_for(work);
      for (const auto& p : cost->parts) step.shard_stages.emplace_back(p.shard_stage);
      step.task_command = command;
      step.task_core_seconds = work / step.tasks;
      step.task_memory_mb = cost->task_memory_mb;
      step.merge_command.insert(step.merge_command.end(), {"--merge", "--shard-dir", (plan.dir / "shards").string()});
    }
    plan.steps.push_back(std::move(step));
  }
  return slurm::run_plan(plan, cluster.site, cluster.action());
}

// What the command line asks for.
struct Arguments {
  ul::tablegen::StageOptions options;
  std::string stage = "all";
  std::string names = "all";  // the choices of --stage, as listed in its help
  std::string shard;
  std::string out_dir;
  std::string shard_dir;
  bool no_progress = false;
  bool force = false;
  bool recover = false;
  ul::jobs::slurm::ClusterOptions cluster;
};

void add_options(CLI::App& app, Arguments& a) {
  app.name("upperlim-tablegen");
  app.set_version_flag("--version", "upperlim-tablegen " + std::string(ul::kVersion),
                       "Print the program's name and version and exit");
  app.add_option("--out", a.out_dir,
                 "directory the tables are written to (and read back from), with their manifest; required")
      ->type_name("DIR");
  app.add_flag("--force", a.force, "overwrite tables that the manifest of --out lists as full (the shipped set)");
  app.add_option("--seed", a.options.seed, "base seed of every random stream")->capture_default_str();
  app.add_option("--threads", a.options.threads, "worker threads (0: all cores); results do not depend on it")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--quick", a.options.quick, "few experiments: checks the tool end to end in seconds");
  app.add_option("--experiments", a.options.experiments,
                 "number of experiments of a Monte Carlo stage (default: the stage's own)");
  for (const auto& s : kStages) a.names += std::string("|") + s.name;
  app.add_option("--stage", a.stage, "stage to run (" + a.names + ")")->capture_default_str();
  app.add_option("--shard", a.shard, "simulate only shard K of N (1 <= K <= N) and write its partial result");
  app.add_option("--shard-dir", a.shard_dir, "directory of partial results (default: OUT/shards)");
  app.add_flag("--merge", a.options.merge, "merge the partial results in the shard directory into the table");
  app.add_flag("--no-progress", a.no_progress, "no progress display on standard error");
  app.add_flag("--recover", a.recover,
               "only complete the switch of the tables in --out that a killed run left half done (every run "
               "that writes tables there does so first), then exit");
  app.add_option("--only", a.options.only,
                 "of a stage with several files (cmax), compute and write only these (e.g. --only CMaxf.txt); "
                 "the others are read from --out as they are")
      ->type_name("FILE");
  ul::jobs::slurm::add_cluster_options(app, a.cluster);
}

// Whether the stage, --only and the splitting options fit together; says
// what does not on standard error.
bool choices_fit(const Arguments& a, bool all) {
  const auto& options = a.options;
  if (!all && std::none_of(kStages.begin(), kStages.end(), [&](const StageEntry& s) { return a.stage == s.name; })) {
    std::fprintf(stderr, "unknown stage '%s' (expected %s)\n", a.stage.c_str(), a.names.c_str());
    return false;
  }
  if ((options.shard_run || options.merge) && all) {
    // Each stage reads the tables of the stages before it, so shards of one
    // stage can only run once the earlier tables exist.
    std::fprintf(stderr, "--shard and --merge need a single --stage\n");
    return false;
  }
  for (const auto& f : options.only) {
    const bool known = std::any_of(kStages.begin(), kStages.end(), [&](const StageEntry& s) {
      const auto fs = files_of(s);
      return (all || a.stage == s.name) && std::find(fs.begin(), fs.end(), f) != fs.end();
    });
    if (!known) {
      std::fprintf(stderr, "--only %s: not a file of the stage '%s'\n", f.c_str(), a.stage.c_str());
      return false;
    }
  }
  if (!options.only.empty() && a.cluster.active()) {
    std::fprintf(stderr, "--only is not passed to cluster jobs: run the stage without it there\n");
    return false;
  }
  if (options.shard_run && options.merge) {
    std::fprintf(stderr, "--shard and --merge exclude each other\n");
    return false;
  }
  return true;
}

// Runs the chosen stages here, each writing into `stage_options.out_dir` and
// recording its files in the manifest there, then switches the new set in
// through `update` (none for a shard). Returns the exit status.
int run_stages(const ul::tablegen::StageOptions& options, const ul::tablegen::StageOptions& stage_options,
               const std::string& stage, bool all, std::optional<ul::tables::TableSetUpdate>& update) {
  std::vector<std::string> written_files;
  try {
    for (const auto& s : kStages) {
      if (!all && stage != s.name) continue;
      ul::check_interrupt();
      const std::string files = "(" + std::string(s.files) + ")";
      ul::io::console_free({"stage ", s.name, " ", std::string_view(files)});
      const auto start = std::chrono::steady_clock::now();
      const ul::tablegen::WrittenTables written = s.fn(stage_options);
      record_in_manifest(stage_options, s.name, written);
      for (const auto& w : written) written_files.push_back(w.file);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ul::io::console_free({"stage ", s.name, " finished in", seconds, "s"});
    }
    // The last point of return: from here the new set is switched in whole
    // (Ctrl-C then only sets the flag), or by --recover if the run is killed.
    // A shard's partial result, once written, stays.
    if (update) ul::check_interrupt();
  } catch (const ul::Cancelled&) {
    update.reset();  // removes the staging directory; --out keeps its old set
    std::fflush(stdout);
    if (options.shard_run) {
      std::fprintf(stderr,
                   "upperlim-tablegen: interrupted (Ctrl-C): the shard stopped before writing its partial result; "
                   "no shard file was written to %s\n",
                   options.shard_dir.c_str());
    } else {
      std::fprintf(stderr,
                   "upperlim-tablegen: interrupted (Ctrl-C): the run stopped before switching in its tables; "
                   "nothing was written: the tables in %s and their manifest are as they were\n",
                   options.out_dir.c_str());
    }
    return ul::kExitInterrupted;
  }
  if (update) update->commit(written_files);
  return 0;
}

int run(int argc, char** argv) {
  Arguments a;
  auto& options = a.options;
  const ul::tables::UpdateNote note = [](const std::string& line) {
    std::fprintf(stderr, "upperlim-tablegen: %s\n", line.c_str());
  };

  CLI::App app{"Computes the probability and critical-value tables of the upper-limit library."};
  add_options(app, a);
  try {
    app.parse(argc, argv);
    if (!a.shard.empty()) ul::jobs::parse_shard(a.shard, options.shard_index, options.shard_count);
    options.shard_run = !a.shard.empty();
    const std::string problem = ul::jobs::slurm::check_cluster_options(a.cluster, !a.shard.empty() || options.merge);
    if (!problem.empty()) throw ul::ArgumentError("options", "", problem);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const ul::ArgumentError& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (a.out_dir.empty()) {
    std::fprintf(stderr,
                 "upperlim-tablegen: --out DIR is required: the directory the tables and their manifest are "
                 "written to (nothing is written to the working directory unasked)\n");
    return 1;
  }
  ul::install_interrupt_handler();
  options.progress = !a.no_progress;
  options.out_dir = a.out_dir;
  options.shard_dir = a.shard_dir.empty() ? options.out_dir / "shards" : std::filesystem::path(a.shard_dir);

  a.stage = lower(a.stage);
  const std::string& stage = a.stage;
  const bool all = stage == "all";
  if (!choices_fit(a, all)) return 1;

  if (a.recover) {
    // Only what an interrupted run left in --out.
    const ul::tables::TableSetUpdate update(options.out_dir, note);
    std::fprintf(stderr, "upperlim-tablegen: the tables in %s are a complete set\n", options.out_dir.c_str());
    return 0;
  }

  // A shard run writes only its partial result; every other run writes tables
  // (into a staging directory, then switched into --out with the manifest as
  // one set), holding the lock of --out from here to its end.
  const bool writes_tables = !options.shard_run || options.merge;
  std::optional<ul::tables::TableSetUpdate> update;
  if (writes_tables && !a.cluster.active()) update.emplace(options.out_dir, note);
  if (writes_tables) {
    std::vector<std::string> files;
    for (const auto& s : kStages) {
      if (!all && stage != s.name) continue;
      for (auto& f : files_of(s)) {
        if (options.only.empty() || std::find(options.only.begin(), options.only.end(), f) != options.only.end()) {
          files.push_back(std::move(f));
        }
      }
    }
    if (!may_overwrite(options.out_dir, files, a.force)) return 1;
  }

  // On a cluster the jobs write the tables (refused above where they may not).
  if (a.cluster.active()) return submit_to_slurm(options, stage, a.cluster, a.force);

  // The stages write into the staging directory and read the tables of the
  // stages before them (and those they do not write) from there alone,
  // through the library's lookups on tables of their own; a shard reads them
  // from --out.
  ul::tablegen::StageOptions stage_options = options;
  if (update) {
    stage_options.out_dir = update->stage();
  } else {
    ul::tables::complete_interrupted_switch_if_idle(options.out_dir, note);
  }
  return run_stages(options, stage_options, stage, all, update);
}

}  // namespace

static int run_main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const ul::FatalError& e) {
    std::fprintf(stderr, "upperlim-tablegen: %s\n", e.what());
    return ul::kFatalExitStatus;
  } catch (const ul::ProgramStop& e) {
    std::fprintf(stderr, "upperlim-tablegen: a library routine stopped the program\n");
    return e.status() == 0 ? 1 : e.status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "upperlim-tablegen: %s\n", e.what());
    return 1;
  }
}

int main(int argc, char** argv) {
  // Before any file is opened: no file may become standard output or error.
  if (!ul::io::ensure_standard_descriptors()) return ul::kFatalExitStatus;
  return ul::io::finish_standard_output("upperlim-tablegen", run_main(argc, argv), ul::kFatalExitStatus);
}
