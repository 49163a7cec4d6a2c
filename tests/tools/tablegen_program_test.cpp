// The table generator's command line in a scratch directory: --out is
// required, a full table set is never overwritten without --force (and with
// it the shipped y_vs_CLf.txt is written again byte for byte), and every run
// enters what it wrote in the manifest beside the tables (hashes checked with
// coreutils' sha256sum).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"
#include "tables/manifest.hpp"

namespace {

namespace fs = std::filesystem;
using ul::testing::ScratchDir;

const std::string kTablegen = UL_TABLEGEN_PROGRAM;

std::string sha256sum(const fs::path& file) {
  std::FILE* p = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
  if (p == nullptr) return "";
  char buf[65] = {};
  const std::size_t n = std::fread(buf, 1, 64, p);
  ::pclose(p);
  return std::string(buf, n);
}

void copy_shipped(const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(UL_DATA_DIR)) {
    if (e.path().extension() == ".txt") fs::copy_file(e.path(), to / e.path().filename());
  }
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TablegenProgram, RefusesToRunWithoutOut) {
  const ScratchDir dir;
  const auto r = dir.run(kTablegen, "", {"--stage", "y_vs_clf"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console,
            "upperlim-tablegen: --out DIR is required: the directory the tables and their manifest are written to "
            "(nothing is written to the working directory unasked)\n");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(TablegenProgram, FullTablesAreOverwrittenOnlyWithForce) {
  const ScratchDir dir;
  const fs::path tables = dir.path() / "tables";
  copy_shipped(tables);
  const auto refused = dir.run(kTablegen, "", {"--out", "tables", "--stage", "y_vs_clf", "--no-progress"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.console, "upperlim-tablegen: " + (fs::path("tables") / "y_vs_CLf.txt").string() +
                                 " is a full table (100000000 experiments, seed 20261221, listed in " +
                                 (fs::path("tables") / "MANIFEST.txt").string() +
                                 "); not overwritten: give another --out, or --force to replace it\n");
  // A quick run is refused as well, before anything is computed.
  EXPECT_EQ(dir.run(kTablegen, "", {"--out", "tables", "--quick", "--no-progress"}).status, 1);
  for (const auto& e : fs::directory_iterator(tables)) {
    EXPECT_EQ(file_text(e.path()), file_text(fs::path(UL_DATA_DIR) / e.path().filename())) << e.path();
  }

  // With --force: the stage inverts the shipped ymintable.txt again, giving the
  // shipped bytes, and the manifest keeps its entries.
  const auto forced = dir.run(kTablegen, "", {"--out", "tables", "--stage", "y_vs_clf", "--no-progress", "--force"});
  ASSERT_EQ(forced.status, 0) << forced.console;
  EXPECT_NE(forced.console.find("--force: replacing the full table"), std::string::npos) << forced.console;
  EXPECT_EQ(file_text(tables / "y_vs_CLf.txt"), file_text(fs::path(UL_DATA_DIR) / "y_vs_CLf.txt"));
  const auto m = ul::tables::read_manifest(tables);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->entries.size(), 7u);
  const ul::tables::ManifestEntry* e = m->find("y_vs_CLf.txt");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->sha256, sha256sum(tables / "y_vs_CLf.txt"));
  EXPECT_EQ(e->mode, "full");
  EXPECT_EQ(e->seed, 20261221u);
  EXPECT_EQ(e->experiments, 100'000'000u);  // the paths behind the ymintable.txt it inverts
  EXPECT_EQ(e->version, UL_PROJECT_VERSION);
}

TEST(TablegenProgram, QuickRunEntersItsFilesInTheManifest) {
  const ScratchDir dir;
  const fs::path tables = dir.path() / "tables";
  ul::testing::write_synthetic_tables(tables);  // fixture entries: may be replaced
  const auto r =
      dir.run(kTablegen, "", {"--out", "tables", "--quick", "--seed", "99", "--stage", "ymintable", "--no-progress"});
  ASSERT_EQ(r.status, 0) << r.console;
  const auto m = ul::tables::read_manifest(tables);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->entries.size(), 7u);
  for (const auto& e : m->entries) {
    EXPECT_EQ(e.sha256, sha256sum(tables / e.file)) << e.file;
    EXPECT_EQ(e.mode, e.file == "ymintable.txt" ? "quick" : "fixture") << e.file;
  }
  const ul::tables::ManifestEntry* y = m->find("ymintable.txt");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->stage, "ymintable");
  EXPECT_EQ(y->seed, 99u);
  EXPECT_EQ(y->experiments, 100'000u);
  EXPECT_EQ(y->generator, "upperlim-tablegen");
  EXPECT_EQ(y->version, UL_PROJECT_VERSION);
}

std::string events(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string((i - 0.5) / n) + "\n";
  return s;
}

// Every program that loads a table of a quick set says so in one line on
// standard error naming the directory, and computes its result as usual; the
// batch program appends its line to ULoutput and keeps what was there.
TEST(TablegenProgram, ProgramsWarnOnceAboutAQuickTableSetAndStillWork) {
  const ScratchDir dir;
  const fs::path tables = dir.path() / "tables";
  ul::testing::write_synthetic_tables(tables);
  // Quick ymintable.txt and its inverse y_vs_CLf.txt, which the large-N
  // starting estimate reads.
  ASSERT_EQ(dir.run(kTablegen, "", {"--out", "tables", "--quick", "--stage", "ymintable", "--no-progress"}).status, 0);
  ASSERT_EQ(dir.run(kTablegen, "", {"--out", "tables", "--quick", "--stage", "y_vs_clf", "--no-progress"}).status, 0);
  // One line naming the directory and the first quick file loaded (both files are quick).
  const auto is_warning = [](const std::string& text, const fs::path& where) {
    const std::string head = "upperlim: warning: the tables in " + where.string() + " were made with --quick (";
    const std::string tail =
        ": 100000 experiments), to check the generator only; limits computed from them are "
        "not accurate\n";
    if (std::count(text.begin(), text.end(), '\n') != 1 || text.rfind(head, 0) != 0 ||
        text.size() < head.size() + tail.size() || text.compare(text.size() - tail.size(), tail.size(), tail) != 0) {
      return false;
    }
    const std::string file = text.substr(head.size(), text.size() - head.size() - tail.size());
    return file == "ymintable.txt" || file == "y_vs_CLf.txt";
  };

  // 100 events: the starting estimate runs.
  dir.write("ev.txt", events(100));
  const std::string cli = std::string(UL_CLI_PROGRAM) + "' '--tables' '" + fs::absolute(tables).string() +
                          "' '--events-format' 'list' '--output' 'line' 'ev.txt'";
  const std::string cmd = "cd '" + dir.path().string() + "' && '" + cli + " > out.txt 2> err.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_TRUE(is_warning(dir.read("err.txt"), fs::absolute(tables).lexically_normal())) << dir.read("err.txt");
  EXPECT_EQ(dir.read("out.txt").size(), 90u) << dir.read("out.txt");

  // The batch program with the quick set in its working directory.
  const ScratchDir run;
  for (const auto& e : fs::directory_iterator(tables)) fs::copy_file(e.path(), run.path() / e.path().filename());
  run.write("ULinput", "1.0\n0.0\n1.0\n" + events(100));
  const std::string earlier =
      " 0.100000E+01 0.000000E+00    0               0               1 0.000000E+00 0.000000E+00\n";
  run.write("ULoutput", earlier);
  const auto r = run.run(UL_PROGRAM);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(is_warning(r.console, run.path())) << r.console;
  const std::string out = run.read("ULoutput");
  ASSERT_EQ(out.size(), 2 * earlier.size()) << out;
  EXPECT_EQ(out.substr(0, earlier.size()), earlier);
}

}  // namespace
