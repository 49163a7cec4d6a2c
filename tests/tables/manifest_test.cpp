// Table manifests: the shipped one against the shipped files and what
// data/README.md records, reading and writing, the messages for malformed
// lines, and the provenance check of a loaded file in each case (matching,
// quick, altered, unlisted, a copy of a shipped file, an unreadable manifest).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/errors.hpp"
#include "io/sha256.hpp"
#include "scratch_dir.hpp"
#include "tables/manifest.hpp"
#include "tables/table_files.hpp"
#include "tables/table_set_update.hpp"

namespace {

namespace fs = std::filesystem;
using ul::tables::Manifest;
using ul::tables::ManifestEntry;

// Seeds and experiment counts as data/README.md records them for each shipped file.
struct Shipped {
  const char* file;
  const char* stage;
  std::uint64_t experiments;
};
constexpr Shipped kShipped[] = {{"CLtable.txt", "cltable", 100'000'000},
                                {"CLtableNew.txt", "cltablenew", 500'000'000},
                                {"ymintable.txt", "ymintable", 100'000'000},
                                {"y_vs_CLf.txt", "y_vs_clf", 100'000'000},
                                {"CMaxflowNew.txt", "cmax", 3'000'000},
                                {"CMaxfLow.txt", "cmax", 1'600'000},
                                {"CMaxf.txt", "cmax", 1'000'000}};

TEST(ShippedManifest, ListsEveryShippedFileWithItsHashSeedAndExperiments) {
  const std::optional<Manifest> m = ul::tables::read_manifest(UL_DATA_DIR);
  ASSERT_TRUE(m.has_value());
  // With the counts equal and each of these distinct names found below, the manifest has no room
  // for an entry beyond the shipped files.
  ASSERT_EQ(m->entries.size(), std::size(kShipped));
  for (const Shipped& s : kShipped) {
    const ManifestEntry* e = m->find(s.file);
    // A missing entry ends the test here, because the checks that follow dereference e.
    ASSERT_NE(e, nullptr) << s.file;
    EXPECT_EQ(e->sha256, ul::io::sha256_file_hex(fs::path(UL_DATA_DIR) / s.file)) << s.file;
    EXPECT_EQ(e->stage, s.stage) << s.file;
    EXPECT_EQ(e->mode, "full") << s.file;
    EXPECT_EQ(e->seed, 20261221u) << s.file;
    EXPECT_EQ(e->experiments, s.experiments) << s.file;
    EXPECT_EQ(e->generator, "upperlim-tablegen") << s.file;
  }
  // Written in the one canonical form.
  EXPECT_EQ(ul::tables::manifest_text(*m), ul::testing::read_file(fs::path(UL_DATA_DIR) / ul::tables::kManifestName));
  // And no warning for any shipped file.
  for (const Shipped& s : kShipped) EXPECT_EQ(ul::tables::provenance_warning(fs::path(UL_DATA_DIR) / s.file), "");
}

// The text argument is the content the file is meant to have; only its digest goes into the entry.
// The 20000 experiments reappear in the quick-table warning expected below, so the two must change
// together.
ManifestEntry entry(const std::string& file, const std::string& text, const std::string& mode) {
  ManifestEntry e;
  e.file = file;
  e.sha256 = ul::io::sha256_hex(text);
  e.stage = "cltable";
  e.mode = mode;
  e.seed = 7;
  e.experiments = 20000;
  e.generator = "upperlim-tablegen";
  e.version = "9.8.7";
  return e;
}

TEST(Manifest, WriteThenReadGivesTheSameEntriesAndPutReplacesInPlace) {
  const ul::testing::ScratchDir dir;
  Manifest m;
  m.put(entry("CLtable.txt", "a", "quick"));
  m.put(entry("CMaxf.txt", "b", "full"));
  // This has the file name of the first entry, so it takes over slot 0: the list stays at two
  // entries and CMaxf.txt stays in slot 1, where the later checks look for it.
  m.put(entry("CLtable.txt", "c", "custom"));
  ASSERT_EQ(m.entries.size(), 2u);
  EXPECT_EQ(m.entries[0].mode, "custom");
  ul::tables::write_manifest(dir.path(), m);
  EXPECT_FALSE(fs::exists(dir.path() / "MANIFEST.txt.tmp"));
  const auto back = ul::tables::read_manifest(dir.path());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(ul::tables::manifest_text(*back), ul::tables::manifest_text(m));
  // Comparing the two texts would miss a field that manifest_text leaves out both times, so some
  // fields are also checked against the values entry() gave them.
  EXPECT_EQ(back->entries[1].sha256, ul::io::sha256_hex("b"));
  EXPECT_EQ(back->entries[1].experiments, 20000u);
  EXPECT_EQ(back->entries[1].version, "9.8.7");
  // A directory without a manifest gives an empty optional and no exception; it is malformed
  // content that throws.
  EXPECT_FALSE(ul::tables::read_manifest(dir.path() / "nowhere").has_value());
}

struct BadLine {
  const char* name;
  const char* line;
  const char* message;  // after "<file>, line 3: "
  // GoogleTest finds this overload through the argument's type and prints the case name instead of
  // the raw bytes of the struct.
  friend void PrintTo(const BadLine& b, std::ostream* os) { *os << b.name; }
};

class MalformedManifest : public ::testing::TestWithParam<BadLine> {};

TEST_P(MalformedManifest, NamesTheFileTheLineAndWhatIsWrong) {
  const ul::testing::ScratchDir dir;
  // The comment and the blank line put the bad line at 3, which shows that skipped lines still
  // count in the reported number.
  ul::testing::write_file(dir.path() / "MANIFEST.txt", std::string("# comment\n\n") + GetParam().line + "\n");
  try {
    (void)ul::tables::read_manifest(dir.path());
    FAIL() << "no error";
  } catch (const ul::FatalError& e) {
    EXPECT_EQ(e.what(), (dir.path() / "MANIFEST.txt").string() + ", line 3: " + GetParam().message);
  }
}

const std::string kHash(64, 'a');

INSTANTIATE_TEST_SUITE_P(
    Lines, MalformedManifest,
    ::testing::Values(BadLine{"no_hash", "CMaxf.txt mode=full", "the entry of CMaxf.txt has no sha256 field"},
                      BadLine{"short_hash", "CMaxf.txt sha256=abc", "sha256=abc is not 64 hexadecimal digits"},
                      BadLine{"upper_case_hash",
                              "CMaxf.txt sha256=ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789",
                              "sha256=ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789 is not 64 "
                              "hexadecimal digits"},
                      BadLine{"not_key_value", "CMaxf.txt full", "\"full\" is not a key=value field"},
                      BadLine{"bad_count", "CMaxf.txt experiments=1e6", "experiments=1e6 is not a count"},
                      BadLine{"negative_seed", "CMaxf.txt seed=-1", "seed=-1 is not a count"}),
    [](const auto& p) { return std::string(p.param.name); });

// A directory with one table file and, unless `mode` is empty, a manifest
// listing it with the digest of `listed`.
struct TableDir {
  // The file holds `text` while the manifest records the digest of `listed`: equal strings make a
  // matching table, different ones an altered table. With an empty mode no manifest is written and
  // `listed` is ignored.
  explicit TableDir(const std::string& text, const std::string& mode, const std::string& listed) {
    ul::testing::write_file(dir.path() / "CLtable.txt", text);
    if (!mode.empty()) {
      Manifest m;
      m.put(entry("CLtable.txt", listed, mode));
      ul::tables::write_manifest(dir.path(), m);
    }
  }
  [[nodiscard]] fs::path file() const { return dir.path() / "CLtable.txt"; }
  ul::testing::ScratchDir dir;
};

// Every lookup outside the test's directories is switched off: no UPPERLIM_TABLES.
class Provenance : public ::testing::Test {
 protected:
  // The old value is copied into a string before unsetenv, which may invalidate the pointer from
  // getenv. The installed directory is pointed at an empty one, so no manifest there can vouch for
  // a test's file.
  void SetUp() override {
    if (const char* v = std::getenv("UPPERLIM_TABLES")) saved_ = v;
    unsetenv("UPPERLIM_TABLES");
    ul::tables::set_installed_table_directory(empty_.path());
  }
  // If the variable was not set before, SetUp has already left it as it was. The installed
  // directory is cleared here because empty_ is destroyed after TearDown.
  void TearDown() override {
    if (saved_) setenv("UPPERLIM_TABLES", saved_->c_str(), 1);
    ul::tables::set_installed_table_directory({});
  }
  std::optional<std::string> saved_;
  ul::testing::ScratchDir empty_;
};

TEST_F(Provenance, FullOrFixtureTableThatMatchesItsManifestIsSilent) {
  EXPECT_EQ(ul::tables::provenance_warning(TableDir("x\n", "full", "x\n").file()), "");
  EXPECT_EQ(ul::tables::provenance_warning(TableDir("x\n", "fixture", "x\n").file()), "");
  EXPECT_EQ(ul::tables::provenance_warning(TableDir("x\n", "custom", "x\n").file()), "");
}

TEST_F(Provenance, QuickTableNamesItsDirectory) {
  const TableDir t("x\n", "quick", "x\n");
  EXPECT_EQ(ul::tables::provenance_warning(t.file()),
            "the tables in " + t.dir.path().string() +
                " were made with --quick (CLtable.txt: 20000 experiments), to check the generator only; limits "
                "computed from them are not accurate");
}

TEST_F(Provenance, AlteredOrUnlistedFileNamesItsDirectoryAndDigest) {
  const TableDir altered("x\n", "full", "y\n");
  // The digest in the message is that of the file as it stands, \"x\", not the listed \"y\", cut
  // to the first 16 of its 64 digits.
  EXPECT_EQ(ul::tables::provenance_warning(altered.file()),
            "CLtable.txt in " + altered.dir.path().string() + " differs from the file its manifest lists (SHA-256 " +
                ul::io::sha256_hex("x\n").substr(0, 16) + "...): where it came from is not recorded");
  const TableDir unlisted("x\n", "", "");
  EXPECT_EQ(ul::tables::provenance_warning(unlisted.file()),
            "CLtable.txt in " + unlisted.dir.path().string() + " matches no table manifest (SHA-256 " +
                ul::io::sha256_hex("x\n").substr(0, 16) + "...): where it came from is not recorded");
}

TEST_F(Provenance, CopyOfAShippedFileIsKnownByTheShippedManifest) {
  // The shipped set as the installed tables; a copy of one of its files elsewhere.
  const TableDir shipped("x\n", "full", "x\n");
  ul::tables::set_installed_table_directory(shipped.dir.path());
  // This directory has no manifest of its own, so the silence can only come from the digest
  // matching the installed manifest. The temporary TableDir lives until the call has returned.
  EXPECT_EQ(ul::tables::provenance_warning(TableDir("x\n", "", "").file()), "");
  // A quick set vouches for nothing.
  const TableDir quick("z\n", "quick", "z\n");
  ul::tables::set_installed_table_directory(quick.dir.path());
  // The digest matches here too; the quick mode of the installed entry is what keeps it from
  // counting.
  EXPECT_NE(ul::tables::provenance_warning(TableDir("z\n", "", "").file()), "");
}

TEST_F(Provenance, UnreadableManifestIsAWarningNotAFailure) {
  const TableDir t("x\n", "", "");
  ul::testing::write_file(t.dir.path() / "MANIFEST.txt", "CLtable.txt sha256=12\n");
  // The reader's own message, with file and line, becomes the first half of the warning, and
  // nothing is thrown to the caller.
  EXPECT_EQ(ul::tables::provenance_warning(t.file()),
            (t.dir.path() / "MANIFEST.txt").string() + ", line 1: sha256=12 is not 64 hexadecimal digits; where the " +
                "tables in " + t.dir.path().string() + " came from cannot be checked");
}

struct KindCase {
  const char* name;
  const char* table;   // the table file's content
  const char* mode;    // its manifest entry's mode ("" : no manifest)
  const char* listed;  // the content the manifest lists
  bool switching;      // a switch of the set is under way
  ul::Warning::Kind kind;
};

class ProvenanceKinds : public Provenance, public ::testing::WithParamInterface<KindCase> {};

// Each warning says what it is about by its kind and the file checked; the
// message is for people.
TEST_P(ProvenanceKinds, NameTheirKindAndFile) {
  const KindCase& c = GetParam();
  const TableDir t(c.table, c.mode, c.listed);
  if (c.switching) fs::create_directory(t.dir.path() / ul::tables::kSwitchDirName);
  const auto w = ul::tables::provenance_check(t.file());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->kind, c.kind);
  EXPECT_EQ(w->file, t.file().string());
  EXPECT_EQ(w->message, ul::tables::provenance_warning(t.file()));
  EXPECT_NE(w->message.find(t.dir.path().string()), std::string::npos) << w->message;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProvenanceKinds,
    ::testing::Values(KindCase{"quick", "x\n", "quick", "x\n", false, ul::Warning::Kind::QuickTables},
                      KindCase{"altered", "x\n", "full", "y\n", false, ul::Warning::Kind::UnrecordedTable},
                      KindCase{"unlisted", "x\n", "", "", false, ul::Warning::Kind::UnrecordedTable},
                      KindCase{"switching", "x\n", "full", "x\n", true, ul::Warning::Kind::HalfSwitchedTables}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Provenance, UnreadableManifestIsOfItsOwnKind) {
  const TableDir t("x\n", "", "");
  ul::testing::write_file(t.dir.path() / "MANIFEST.txt", "CLtable.txt sha256=12\n");
  const auto w = ul::tables::provenance_check(t.file());
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->kind, ul::Warning::Kind::UncheckedTable);
  EXPECT_FALSE(ul::tables::provenance_check(TableDir("x\n", "full", "x\n").file()).has_value());
}

// Kept warnings: one per directory, whatever the number of its files.
TEST_F(Provenance, KeptOncePerDirectory) {
  const TableDir quick("x\n", "quick", "x\n");
  ul::testing::write_file(quick.dir.path() / "CMaxf.txt", "unlisted\n");
  const TableDir unlisted("x\n", "", "");
  std::vector<ul::Warning> kept;
  {
    const ul::tables::KeepProvenanceWarnings keep(kept);
    ul::tables::warn_about_provenance(quick.file());
    ul::tables::warn_about_provenance(quick.dir.path() / "CMaxf.txt");
    ul::tables::warn_about_provenance(unlisted.file());
  }
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].kind, ul::Warning::Kind::QuickTables);
  EXPECT_EQ(kept[0].file, quick.file().string());
  EXPECT_EQ(kept[1].kind, ul::Warning::Kind::UnrecordedTable);
}

// Standard error of `body`, read back through a temporary file.
template <class F>
std::string stderr_of(F body) {
  // Text still buffered must go to the real stderr before the descriptor is switched. Switching
  // the descriptor, not the stream, captures the output of every thread in the process.
  std::fflush(stderr);
  std::FILE* tmp = std::tmpfile();
  const int saved = dup(fileno(stderr));
  dup2(fileno(tmp), fileno(stderr));
  body();
  // Flushed while the temporary file is still in place; after the next dup2 the text would go to
  // the real stderr.
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  // The duplicated descriptor shares its file offset with tmp, which now stands at the end of what
  // was written.
  std::rewind(tmp);
  std::string s;
  for (int c; (c = std::fgetc(tmp)) != EOF;) s += static_cast<char>(c);
  std::fclose(tmp);
  return s;
}

TEST_F(Provenance, OneLinePerDirectoryFromAnyNumberOfFilesAndThreads) {
  const TableDir quick("x\n", "quick", "x\n");
  // This file is unlisted and would earn a warning by itself, but its directory has the quick
  // table too, and one line must cover both.
  ul::testing::write_file(quick.dir.path() / "CMaxf.txt", "unlisted\n");
  const TableDir fine("x\n", "full", "x\n");
  const std::string err = stderr_of([&] {
    std::vector<std::thread> threads;
    // Four threads make five rounds of three calls, 60 calls in all, and the expected output is a
    // single line.
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int k = 0; k < 5; ++k) {
          ul::tables::warn_about_provenance(quick.file());
          ul::tables::warn_about_provenance(quick.dir.path() / "CMaxf.txt");
          ul::tables::warn_about_provenance(fine.file());
        }
      });
    }
    // The threads are joined inside the captured body, so each has finished writing before stderr
    // is put back.
    for (auto& th : threads) th.join();
  });
  ASSERT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // Finding the prefix with rfind at position 0 means that the output starts with it.
  EXPECT_EQ(err.rfind("upperlim: warning: ", 0), 0u) << err;
  EXPECT_NE(err.find(quick.dir.path().string()), std::string::npos) << err;
}

}  // namespace
