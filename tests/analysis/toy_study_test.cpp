// An expected-limit study split into shards: the limits of a range of toys
// against the library's own entry on events drawn straight from each toy's
// stream; shards of 1, 2 and 5 merged to the bits of one run; merges that
// must be refused (a shard missing, or made with other toy options, shape or
// tables), with a message naming the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/toy_study.hpp"
#include "io/errors.hpp"
#include "numerics/random_stream.hpp"
#include "scratch_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ul::analysis;
using ul::testing::ScratchDir;

const LimitEngine& shipped_engine() {
  static const LimitEngine engine(LimitSettings{0.9, 1, UL_DATA_DIR});
  return engine;
}

// A shape that is not the signal's: a histogram piling 3/4 of the
// background into the upper half.
const BackgroundShape& tilted() {
  static const BackgroundShape s = BackgroundShape::histogram({0.0, 0.5, 1.0}, {1.0, 3.0});
  return s;
}

ToyStudy study_of(std::uint64_t toys, std::uint64_t seed, double background) {
  ToyStudy s;
  s.settings = shipped_engine().settings();
  s.toys = toys;
  s.seed = seed;
  s.background = background;
  s.shape = "histogram:tilted";
  s.tables = tables_fingerprint(s.settings);
  return s;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Toys around the end of the first block of a study (and a second block):
// each limit is that of the library's entry on the toy's own events, drawn
// here from its stream (seed, t) -- Poisson count, then uniforms, through
// the shape's quantile, sorted -- whatever the threads.
TEST(ToyLimits, AreTheLimitsOfEachToysOwnEvents) {
  const ToyStudy s = study_of(5000, 77, 3.0);
  const ul::jobs::IndexRange range{4090, 4100};
  const ul::Tables tables = ul::Tables::load(UL_DATA_DIR);
  std::vector<double> expected;
  std::uint64_t failed = 0;
  for (std::uint64_t t = range.begin; t < range.end; ++t) {
    ul::RandomStream stream(s.seed, kToyStreamUse, t);
    std::vector<double> events(static_cast<std::size_t>(stream.poisson(s.background)));
    for (double& x : events) x = tilted().quantile(stream.uniform());
    std::sort(events.begin(), events.end());
    const ul::Result r = ul::upper_limit(events, ul::Options{}, tables);
    expected.push_back(r.limit);
    if (search_failed(r.status)) ++failed;
  }
  for (int threads : {1, 2}) {
    const auto part = toy_limits(shipped_engine(), tilted(), s, range, threads);
    EXPECT_EQ(part.range(), range);
    EXPECT_EQ(part.config(), toy_config(s));
    ASSERT_EQ(part.values("limits.0").size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(bits(part.values("limits.0")[i]), bits(expected[i])) << "toy " << range.begin + i;
    }
    EXPECT_EQ(part.counts("failed"), std::vector<std::uint64_t>{failed});
  }
}

// The toys of a range are asked for a block at a time, blocks that hold at
// most some 2^23 events (the events of a block are held in memory together)
// and 4096 toys, one after another in toy order, and their limits kept in
// that order.
TEST(ToyLimits, BlocksAreBoundedByTheirEvents) {
  struct Case {
    double background;
    std::size_t sets;
  };
  for (const Case& e : {Case{3.0, 1}, Case{1.0e4, 1}, Case{1.0e5, 1}, Case{1.0e4, 1000}}) {
    const ToyStudy s = study_of(200, 1, e.background);
    // A toy's events taken 10 standard deviations above their mean.
    const double events = e.background + 10.0 * std::sqrt(e.background) + 10.0;
    std::vector<std::pair<std::uint64_t, std::size_t>> asked;
    const ToyBlockLimits block = [&](std::uint64_t first, std::size_t n) {
      asked.emplace_back(first, n);
      std::vector<std::vector<ul::Result>> out(e.sets, std::vector<ul::Result>(n));
      for (auto& set : out) {
        for (std::size_t i = 0; i < n; ++i) set[i].limit = static_cast<double>(first + i);
      }
      return out;
    };
    const auto part = toy_limit_sets(s, {10, 210}, e.sets, block);
    std::uint64_t next = 10;
    for (const auto& [first, n] : asked) {
      EXPECT_EQ(first, next);
      EXPECT_LE(n, 4096u);
      EXPECT_LE(static_cast<double>(n) * events, 8388608.0) << e.background;
      EXPECT_LE(n * e.sets, std::size_t{1} << 18);
      next += n;
    }
    // Blocks as large as those bounds allow: few of them.
    EXPECT_EQ(asked.front().second, std::min<std::uint64_t>(200, toy_block_toys(e.background, e.sets)));
    EXPECT_EQ(next, 210u);
    const auto& limits = part.values("limits.0");
    ASSERT_EQ(limits.size(), 200u);
    for (std::size_t i = 0; i < limits.size(); ++i) EXPECT_EQ(limits[i], static_cast<double>(10 + i));
  }
}

struct SplitCase {
  const char* name;
  int shards;
};

class ToyShards : public ::testing::TestWithParam<SplitCase> {};

// Shards written one by one (as array tasks would, each on its own threads)
// and merged give the expected limit of one run bit for bit, and the merged
// limits are the one run's. With 300 toys and 5 shards each shard holds 60.
TEST_P(ToyShards, MergeToTheBitsOfOneRun) {
  const ScratchDir dir;
  const ToyStudy s = study_of(300, 5, 8.0);
  const auto one = run_toy_study(shipped_engine(), tilted(), s, ToySplit{}, 2);
  ASSERT_TRUE(one.has_value());
  const int n = GetParam().shards;
  for (int k = 0; k < n; ++k) {
    ToySplit split{k, n, true, false, dir / "shards"};
    fs::path written;
    EXPECT_FALSE(run_toy_study(shipped_engine(), tilted(), s, split, 1 + k % 2, &written).has_value());
    EXPECT_EQ(written, ul::jobs::shard_file(dir / "shards", kToyStage, k, n));
    EXPECT_TRUE(fs::exists(written));
  }
  const auto merged = run_toy_study(shipped_engine(), tilted(), s, ToySplit{0, 1, false, true, dir / "shards"}, 2);
  ASSERT_TRUE(merged.has_value());
  EXPECT_EQ(merged->toys, 300u);
  EXPECT_EQ(merged->failed, one->failed);
  ASSERT_EQ(merged->quantiles.size(), one->quantiles.size());
  for (std::size_t q = 0; q < one->quantiles.size(); ++q) {
    for (auto field : {&QuantileEstimate::probability, &QuantileEstimate::value, &QuantileEstimate::lower,
                       &QuantileEstimate::upper, &QuantileEstimate::error}) {
      EXPECT_EQ(bits(merged->quantiles[q].*field), bits(one->quantiles[q].*field)) << q;
    }
  }
  EXPECT_EQ(ul::jobs::merge_partials(dir / "shards", kToyStage, toy_config(s), s.toys),
            toy_limits(shipped_engine(), tilted(), s, {0, s.toys}, 2));
  // No temporary file is left beside the shards.
  for (const auto& e : fs::directory_iterator(dir / "shards")) {
    EXPECT_EQ(e.path().extension(), ".bin") << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Splits, ToyShards,
                         ::testing::Values(SplitCase{"one", 1}, SplitCase{"two", 2}, SplitCase{"five", 5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Three shards of a study of 60 toys; the merge of another study is refused.
struct MismatchCase {
  const char* name;
  void (*change)(ToyStudy&);
};

class ToyMergeRefuses : public ::testing::TestWithParam<MismatchCase> {};

TEST_P(ToyMergeRefuses, ShardsOfAnotherStudy) {
  const ScratchDir dir;
  const ToyStudy s = study_of(60, 21, 2.0);
  for (int k = 0; k < 3; ++k) {
    (void)run_toy_study(shipped_engine(), tilted(), s, ToySplit{k, 3, true, false, dir / "shards"}, 2);
  }
  ToyStudy other = s;
  GetParam().change(other);
  ASSERT_NE(toy_config(other), toy_config(s));
  try {
    (void)run_toy_study(shipped_engine(), tilted(), other, ToySplit{0, 1, false, true, dir / "shards"}, 2);
    FAIL() << "merged";
  } catch (const ul::FatalError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("toys.shard-1-of-3.bin was made with other settings"), std::string::npos) << what;
    EXPECT_NE(what.find(toy_config(other)), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ToyMergeRefuses,
                         ::testing::Values(MismatchCase{"seed", [](ToyStudy& s) { s.seed = 22; }},
                                           MismatchCase{"toys", [](ToyStudy& s) { s.toys = 61; }},
                                           MismatchCase{"background",
                                                        [](ToyStudy& s) { s.background = std::nextafter(2.0, 3.0); }},
                                           MismatchCase{"cl", [](ToyStudy& s) { s.settings.cl = 0.95; }},
                                           MismatchCase{"ifmin", [](ToyStudy& s) { s.settings.ifmin = 2; }},
                                           MismatchCase{"shape", [](ToyStudy& s) { s.shape = "uniform"; }},
                                           MismatchCase{"tables", [](ToyStudy& s) { s.tables = "0123456789abcdef"; }}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ToyMergeRefuses, AMissingShardAndAnEmptyDirectory) {
  const ScratchDir dir;
  const ToyStudy s = study_of(40, 3, 1.0);
  for (int k : {0, 2})
    (void)run_toy_study(shipped_engine(), tilted(), s, ToySplit{k, 3, true, false, dir / "shards"}, 2);
  const ToySplit merge{0, 1, false, true, dir / "shards"};
  try {
    (void)run_toy_study(shipped_engine(), tilted(), s, merge, 2);
    FAIL() << "merged";
  } catch (const ul::FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "missing shard " + (dir / "shards" / "toys.shard-2-of-3.bin").string());
  }
  fs::create_directories(dir / "empty");
  EXPECT_THROW((void)run_toy_study(shipped_engine(), tilted(), s, ToySplit{0, 1, false, true, dir / "empty"}, 2),
               ul::FatalError);
}

// One bit flipped in a shard's limits (the merge would otherwise move a
// quantile) is refused, naming the file.
TEST(ToyMergeRefuses, AShardWithAFlippedBit) {
  const ScratchDir dir;
  const ToyStudy s = study_of(60, 21, 2.0);
  for (int k = 0; k < 3; ++k)
    (void)run_toy_study(shipped_engine(), tilted(), s, ToySplit{k, 3, true, false, dir / "shards"}, 2);
  const fs::path file = ul::jobs::shard_file(dir / "shards", kToyStage, 1, 3);
  std::string bytes = ul::testing::read_file(file);
  bytes[bytes.size() - 64 - 5] ^= 0x01;  // a bit of the last limit (its mantissa)
  ul::testing::write_file(file, bytes);
  try {
    (void)run_toy_study(shipped_engine(), tilted(), s, ToySplit{0, 1, false, true, dir / "shards"}, 2);
    FAIL() << "merged";
  } catch (const ul::FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "partial-result file " + file.string() +
                                         ": its checksum does not match its content: the file is damaged (a byte "
                                         "changed, lost or added); compute this shard again");
  }
}

// The identities a shard records: a shape by its bytes (not its path), the
// tables by the bytes of all seven files.
TEST(ToyStudyIdentity, ShapeAndTablesByTheirContent) {
  const ScratchDir dir;
  dir.write("a.txt", "0.1\n0.7\n");
  dir.write("b.txt", "0.1\n0.7\n");
  dir.write("c.txt", "0.1\n0.8\n");
  const auto id = [&](const char* f, ShapeFormat fmt) { return shape_fingerprint((dir / f).string(), fmt); };
  EXPECT_EQ(id("a.txt", ShapeFormat::Sample), id("b.txt", ShapeFormat::Sample));
  EXPECT_NE(id("a.txt", ShapeFormat::Sample), id("c.txt", ShapeFormat::Sample));
  EXPECT_NE(id("a.txt", ShapeFormat::Sample), id("a.txt", ShapeFormat::Cdf));
  EXPECT_EQ(shape_fingerprint("", ShapeFormat::Sample), "uniform");
  EXPECT_THROW((void)id("none.txt", ShapeFormat::Sample), ul::FatalError);

  fs::copy(UL_DATA_DIR, dir / "tables", fs::copy_options::recursive);
  LimitSettings copy{0.9, 1, dir / "tables"};
  const std::string shipped = tables_fingerprint(shipped_engine().settings());
  EXPECT_EQ(tables_fingerprint(copy), shipped);
  { std::ofstream(dir / "tables" / "CMaxfLow.txt", std::ios::app) << "\n"; }
  EXPECT_NE(tables_fingerprint(copy), shipped);
}

}  // namespace
