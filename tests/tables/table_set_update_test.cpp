// Replacing tables and their manifest as one set: the switch moves exactly
// the files written and the manifest; an update abandoned before its switch
// leaves the old set; a switch interrupted half-way is said by the manifest
// check and completed by the next writer; one writer at a time. (Killing
// real runs at random moments: tests/tools/kill_test.cpp.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "io/files.hpp"
#include "io/sha256.hpp"
#include "scratch_dir.hpp"
#include "tables/manifest.hpp"
#include "tables/table_set_update.hpp"

namespace {

namespace fs = std::filesystem;
using ul::tables::TableSetUpdate;
using ul::testing::ScratchDir;

// A manifest of `files` as they are in `dir`.
void write_manifest_of(const fs::path& dir, const std::vector<std::string>& files) {
  ul::tables::Manifest m;
  for (const auto& f : files) {
    ul::tables::ManifestEntry e;
    e.file = f;
    e.sha256 = ul::io::sha256_file_hex(dir / f);
    e.stage = "test";
    e.mode = "fixture";
    m.put(e);
  }
  ul::tables::write_manifest(dir, m);
}

ino_t inode(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Two tables and their manifest.
void old_set(const ScratchDir& dir) {
  dir.write("CLtable.txt", "old CLtable\n");
  dir.write("CMaxf.txt", "old CMaxf\n");
  write_manifest_of(dir.path(), {"CLtable.txt", "CMaxf.txt"});
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> notes;
const ul::tables::UpdateNote kNote = [](const std::string& line) { notes.push_back(line); };

TEST(TableSetUpdate, CommitSwitchesTheFilesWrittenAndTheManifest) {
  const ScratchDir dir;
  old_set(dir);
  const std::string old_manifest = dir.read("MANIFEST.txt");
  const ino_t kept = inode(dir / "CMaxf.txt");
  TableSetUpdate update(dir.path(), kNote);
  const fs::path staging = update.stage();
  // The stages read the current set there...
  EXPECT_EQ(ul::testing::read_file(staging / "CMaxf.txt"), "old CMaxf\n");
  // ... and writing a file there leaves the directory's own alone.
  ul::io::write_file_atomically(staging / "CLtable.txt", "new CLtable\n");
  write_manifest_of(staging, {"CLtable.txt", "CMaxf.txt"});
  EXPECT_EQ(dir.read("CLtable.txt"), "old CLtable\n");
  EXPECT_EQ(dir.read("MANIFEST.txt"), old_manifest);
  update.commit({"CLtable.txt"});
  EXPECT_EQ(dir.read("CLtable.txt"), "new CLtable\n");
  EXPECT_EQ(dir.read("CMaxf.txt"), "old CMaxf\n");
  EXPECT_EQ(inode(dir / "CMaxf.txt"), kept);  // not written again
  EXPECT_NE(dir.read("MANIFEST.txt"), old_manifest);
  EXPECT_EQ(ul::tables::provenance_warning(dir / "CLtable.txt"), "");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"CLtable.txt", "CMaxf.txt", "MANIFEST.txt"}));
}

TEST(TableSetUpdate, AnUpdateWithoutCommitLeavesTheOldSet) {
  const ScratchDir dir;
  old_set(dir);
  const std::string old_manifest = dir.read("MANIFEST.txt");
  {
    TableSetUpdate update(dir.path(), kNote);
    const fs::path staging = update.stage();
    ul::io::write_file_atomically(staging / "CLtable.txt", "new CLtable\n");
    write_manifest_of(staging, {"CLtable.txt", "CMaxf.txt"});
  }
  EXPECT_EQ(dir.read("CLtable.txt"), "old CLtable\n");
  EXPECT_EQ(dir.read("MANIFEST.txt"), old_manifest);
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"CLtable.txt", "CMaxf.txt", "MANIFEST.txt"}));
}

// What a writer killed after step 1 leaves: some new files in place, the
// rest (and the new manifest) in the switch directory. A reader is told;
// the next writer completes the switch.
TEST(TableSetUpdate, AnInterruptedSwitchIsSaidAndCompleted) {
  const ScratchDir dir;
  old_set(dir);
  const fs::path rest = dir / std::string(ul::tables::kSwitchDirName);
  fs::create_directory(rest);
  ul::testing::write_file(rest / "CMaxf.txt", "new CMaxf\n");
  dir.write("CLtable.txt", "new CLtable\n");  // moved already
  ul::testing::write_file(rest / "CLtable.txt", "new CLtable\n");
  write_manifest_of(rest, {"CLtable.txt", "CMaxf.txt"});
  fs::remove(rest / "CLtable.txt");
  const std::string warning = ul::tables::provenance_warning(dir / "CLtable.txt");
  EXPECT_EQ(warning, ul::tables::interrupted_switch(dir.path()));
  EXPECT_NE(warning.find("are half switched to a new set"), std::string::npos) << warning;
  EXPECT_NE(warning.find("--recover"), std::string::npos) << warning;

  notes.clear();
  { const TableSetUpdate update(dir.path(), kNote); }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], "completed the interrupted switch of the tables in " + dir.path().string() +
                          " to their new set (CMaxf.txt, MANIFEST.txt)");
  EXPECT_EQ(dir.read("CMaxf.txt"), "new CMaxf\n");
  EXPECT_EQ(ul::tables::interrupted_switch(dir.path()), "");
  EXPECT_EQ(ul::tables::provenance_warning(dir / "CLtable.txt"), "");
  EXPECT_EQ(ul::tables::provenance_warning(dir / "CMaxf.txt"), "");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"CLtable.txt", "CMaxf.txt", "MANIFEST.txt"}));
}

TEST(TableSetUpdate, TheStagingOfAKilledWriterIsRemoved) {
  const ScratchDir dir;
  old_set(dir);
  const fs::path staging = dir / std::string(ul::tables::kStagingDirName);
  fs::create_directory(staging);
  ul::testing::write_file(staging / "CLtable.txt.tmp.123.0", "half a tab");
  notes.clear();
  { const TableSetUpdate update(dir.path(), kNote); }
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("removed the unfinished tables of an interrupted run"), std::string::npos) << notes[0];
  EXPECT_EQ(dir.read("CLtable.txt"), "old CLtable\n");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"CLtable.txt", "CMaxf.txt", "MANIFEST.txt"}));
}

// A second writer waits, saying so, until the first one is done.
TEST(TableSetUpdate, OneWriterAtATime) {
  const ScratchDir dir;
  old_set(dir);
  std::atomic<bool> second_in{false};
  std::vector<std::string> said;
  std::thread second;
  {
    TableSetUpdate first(dir.path(), kNote);
    second = std::thread([&] {
      const TableSetUpdate update(dir.path(), [&](const std::string& line) { said.push_back(line); });
      second_in = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(second_in.load());
  }
  second.join();
  EXPECT_TRUE(second_in.load());
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "waiting for another run that writes tables into " + dir.path().string());
}

}  // namespace
