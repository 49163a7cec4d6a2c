// The generator's framework: random streams, parallel loops, shards.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "io/errors.hpp"
#include "scratch_dir.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/sharded_stage.hpp"

namespace ul::tablegen {
namespace {

// ---- Random streams -------------------------------------------------------

TEST(RandomStream, ExperimentSeesTheSameNumbersWhateverWasDrawnBefore) {
  // Drawing other experiments' streams first (as another thread would) does
  // not change experiment 7's numbers; stage and seed enter the key.
  RandomStream a(5, StageId::cltable, 7);
  std::vector<std::uint64_t> first;
  for (int j = 0; j < 10; ++j) first.push_back(a.bits());
  RandomStream other(5, StageId::cltable, 8);
  for (int j = 0; j < 1000; ++j) (void)other.bits();
  // A second stream with the same key must start again from its first number, so no state may be
  // shared between streams or kept from a.
  RandomStream b(5, StageId::cltable, 7);
  for (int j = 0; j < 10; ++j) EXPECT_EQ(b.bits(), first[static_cast<std::size_t>(j)]);
  // Each of these differs from a in one argument only: the stage, the seed, or the fourth one,
  // which a leaves at its default. An equal first draw would mean that this argument does not
  // enter the key.
  RandomStream c(5, StageId::cltablenew, 7);
  RandomStream d(6, StageId::cltable, 7);
  RandomStream e(5, StageId::cltable, 7, 1);
  EXPECT_NE(c.bits(), first[0]);
  EXPECT_NE(d.bits(), first[0]);
  EXPECT_NE(e.bits(), first[0]);
}

struct MomentCase {
  const char* name;
  double (*draw)(RandomStream&);
  double mean, variance, fourth;  // E[v], Var[v], E[(v - mean)^4]
};

class VariateMoments : public ::testing::TestWithParam<MomentCase> {};

TEST_P(VariateMoments, MatchTheDistribution) {
  // 10^6 draws: mean, variance and fourth central moment within 6 standard
  // errors (the errors of the moments from the sample's own higher moments).
  const MomentCase& c = GetParam();
  RandomStream s(20261221, StageId::validation, 3);
  const int n = 1'000'000;
  std::vector<double> v(n);
  double lo = 1e300;
  double hi = -1e300;
  for (double& x : v) {
    x = c.draw(s);
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  const double mean = std::accumulate(v.begin(), v.end(), 0.0) / n;
  // The sums are taken about the exact mean c.mean, not the sample mean, so dividing by n needs no
  // n - 1 correction. The eighth power is kept only because the error of the fourth moment depends
  // on it.
  double m2 = 0.0;
  double m4 = 0.0;
  double m8 = 0.0;
  for (double x : v) {
    const double d2 = (x - c.mean) * (x - c.mean);
    m2 += d2;
    m4 += d2 * d2;
    m8 += d2 * d2 * d2 * d2;
  }
  m2 /= n;
  m4 /= n;
  m8 /= n;
  EXPECT_NEAR(mean, c.mean, 6.0 * std::sqrt(c.variance / n));
  EXPECT_NEAR(m2, c.variance, 6.0 * std::sqrt((m4 - m2 * m2) / n));
  // Var[d^4] = E[d^8] - E[d^4]^2. For the uniform case that is 1/2304 - 1/6400, a root of 1/60, so
  // the tolerance is 6 / 60 / 1000 = 1e-4 on a moment of 0.0125.
  EXPECT_NEAR(m4, c.fourth, 6.0 * std::sqrt((m8 - m4 * m4) / n));
  // Strict bounds: neither 0 nor 1 may be drawn. The other two distributions have no upper end to
  // check.
  if (std::string(c.name) == "uniform") {
    EXPECT_GT(lo, 0.0);
    EXPECT_LT(hi, 1.0);
  }
}

// The fourth moment of the uniform case is the integral of (v - 1/2)^4 over (0, 1), 2 (1/2)^5 / 5
// = 1/80. The lambdas capture nothing, so they convert to the plain function pointer in
// MomentCase.
INSTANTIATE_TEST_SUITE_P(
    Formulas, VariateMoments,
    ::testing::Values(MomentCase{"uniform", [](RandomStream& s) { return s.uniform(); }, 0.5, 1.0 / 12, 1.0 / 80},
                      MomentCase{"exponential", [](RandomStream& s) { return s.exponential(); }, 1.0, 1.0, 9.0},
                      MomentCase{"normal", [](RandomStream& s) { return s.normal(); }, 0.0, 1.0, 3.0}),
    [](const auto& tp) { return std::string(tp.param.name); });

// ---- Parallel loops ---------------------------------------------------------

TEST(Parallel, AccumulatedHistogramDoesNotDependOnThreads) {
  const IndexRange range{3, 50'003};
  auto run = [&](int threads) {
    return parallel_accumulate(
        range, threads, [] { return std::vector<std::uint64_t>(64, 0); },
        [](std::uint64_t i, std::vector<std::uint64_t>& h) {
          // The stream is keyed by the index, not by the thread, so an index lands in the same bin
          // whichever worker takes it.
          RandomStream s(1, StageId::validation, i);
          ++h[s.bits() % 64];
        },
        [](std::vector<std::uint64_t>& into, std::vector<std::uint64_t>&& part) {
          // Integer sums do not depend on the order in which the parts arrive; floating-point sums
          // could differ in the last bits.
          for (std::size_t j = 0; j < into.size(); ++j) into[j] += part[j];
        },
        nullptr, 97);
  };
  const auto one = run(1);
  // One count per index, 50000 in all: a skipped or repeated index shows here, and the comparison
  // below carries the check to the other thread counts.
  EXPECT_EQ(std::accumulate(one.begin(), one.end(), std::uint64_t{0}), range.size());
  for (int threads : {2, 3, 8}) EXPECT_EQ(run(threads), one) << threads << " threads";
}

TEST(Parallel, MapReturnsResultsInIndexOrder) {
  const auto out = parallel_map(
      IndexRange{10, 1010}, 4, [](std::uint64_t i) { return i * i; }, nullptr, 7);
  ASSERT_EQ(out.size(), 1000U);
  for (std::size_t j = 0; j < out.size(); ++j) EXPECT_EQ(out[j], (j + 10) * (j + 10));
}

TEST(Parallel, WorkerExceptionReachesTheCaller) {
  EXPECT_THROW(parallel_map(IndexRange{0, 1000}, 4,
                            [](std::uint64_t i) -> int {
                              if (i == 517) throw std::runtime_error("bad experiment");
                              return 0;
                            }),
               std::runtime_error);
}

// ---- Shards -----------------------------------------------------------------

TEST(Shard, RangesPartitionTheIndicesExactly) {
  // The totals cover an empty range, fewer indices than shards, uneven divisions, and a value for
  // which total * k wraps around 64 bits from k = 4 on.
  for (std::uint64_t total : {0ULL, 1ULL, 7ULL, 1000ULL, 100'000'001ULL, (1ULL << 62) + 3}) {
    for (int n : {1, 2, 3, 7, 64}) {
      std::uint64_t next = 0;
      for (int k = 0; k < n; ++k) {
        const IndexRange r = shard_range(total, k, n);
        EXPECT_EQ(r.begin, next);
        // No shard may exceed the rounded-down share by more than one: 7 indices in 3 shards allow
        // at most 3 each, and 1 index in 64 shards leaves 63 of them empty.
        EXPECT_LE(r.size(), total / n + 1);
        next = r.end;
      }
      EXPECT_EQ(next, total) << total << " in " << n;
    }
  }
}

TEST(Shard, ParsesOneBasedSpecification) {
  int k = -1;
  int n = -1;
  parse_shard("3/8", k, n);
  EXPECT_EQ(k, 2);
  EXPECT_EQ(n, 8);
  for (const char* bad : {"0/2", "3/2", "2", "a/2", "1/0", "1/2x", "/2", ""}) {
    EXPECT_THROW(parse_shard(bad, k, n), ul::ArgumentError) << bad;
  }
}

// The one fingerprint in its two forms, against FNV-1a computed separately
// (the project's offset basis 1469598103934665603, prime 1099511628211): the
// sized form over "a" and "bc" each closed by its 8-byte size, 16 digits;
// the joined form over "abc", and over "daa" without its leading zero.
TEST(Shard, FingerprintsInBothForms) {
  const ul::testing::ScratchDir dir;
  const auto file = [&](const char* name, const char* text) {
    std::ofstream(dir.path() / name, std::ios::binary) << text;
    return dir.path() / name;
  };
  const std::vector<std::filesystem::path> two = {file("a.txt", "a"), file("bc.txt", "bc")};
  EXPECT_EQ(files_fingerprint(two), "aeb55c4814d4b1d6");
  EXPECT_EQ(files_fingerprint(two, ul::jobs::FingerprintForm::joined), "e16801510db89efd");
  EXPECT_EQ(files_fingerprint({file("daa.txt", "daa")}, ul::jobs::FingerprintForm::joined), "cbacc5126437817");
  try {
    (void)files_fingerprint({dir.path() / "missing.txt"});
    FAIL() << "no error";
  } catch (const ul::FatalError& e) {
    EXPECT_EQ(e.path(), (dir.path() / "missing.txt").string());
  }
}

TEST(Shard, PartialResultsRoundTripAndMergeBySumAndConcatenation) {
  const ul::testing::ScratchDir dir_scratch;
  const auto& dir = dir_scratch.path();
  const std::uint64_t total = 10;
  for (int k = 0; k < 3; ++k) {
    const IndexRange r = shard_range(total, k, 3);
    PartialResult p("demo", "cfg", r);
    p.counts("h") = {r.size(), 1, static_cast<std::uint64_t>(k)};
    // Multiples of 0.5 are exact in binary, so the comparisons after the round trip can ask for
    // equality, and each value tells its index, which exposes a wrong order of concatenation.
    for (std::uint64_t i = r.begin; i < r.end; ++i) p.values("v").push_back(0.5 * static_cast<double>(i));
    p.write(shard_file(dir, "demo", k, 3));
    EXPECT_EQ(PartialResult::read(shard_file(dir, "demo", k, 3)), p);
  }
  const PartialResult merged = merge_partials(dir, "demo", "cfg", total);
  EXPECT_EQ(merged.range(), (IndexRange{0, total}));
  // Counters add up element by element: the shard sizes to 10, the ones to 3, and the shard
  // numbers 0 + 1 + 2 to 3.
  EXPECT_EQ(merged.counts("h"), (std::vector<std::uint64_t>{10, 3, 3}));
  ASSERT_EQ(merged.values("v").size(), total);
  for (std::uint64_t i = 0; i < total; ++i) EXPECT_EQ(merged.values("v")[i], 0.5 * static_cast<double>(i));

  // A shard of another configuration, or a missing one, is refused.
  EXPECT_THROW((void)merge_partials(dir, "demo", "other cfg", total), FatalError);
  // Removed only after the configuration check, which needs the full set of shards so that the
  // mismatch alone can cause its error.
  std::filesystem::remove(shard_file(dir, "demo", 1, 3));
  EXPECT_THROW((void)merge_partials(dir, "demo", "cfg", total), FatalError);
}

// A run given --shard 1/1 (the one task of an array of one) writes its
// partial result and no table; the merge of that one shard finishes with
// what a run without shards finishes with.
TEST(Shard, OneOfOneWritesItsPartialResultForTheMerge) {
  const ul::testing::ScratchDir dir;
  const auto simulate = [](IndexRange r) {
    PartialResult p("demo", "cfg", r);
    p.counts("n") = {r.size(), 7};
    return p;
  };
  std::vector<PartialResult> finished;
  const auto finish = [&](const PartialResult& p) { finished.push_back(p); };
  StageOptions o;
  o.shard_dir = dir.path() / "shards";
  o.shard_run = true;
  // False means that finish was not called. The file written here is the input of the merge below,
  // so this run must come first.
  EXPECT_FALSE(run_sharded(o, "demo", "cfg", 10, simulate, finish));
  EXPECT_TRUE(finished.empty());
  EXPECT_TRUE(std::filesystem::exists(shard_file(o.shard_dir, "demo", 0, 1)));
  o.shard_run = false;
  o.merge = true;
  EXPECT_TRUE(run_sharded(o, "demo", "cfg", 10, simulate, finish));
  // With both flags off the range is simulated directly, which gives the result the merged one is
  // compared with.
  o.merge = false;
  EXPECT_TRUE(run_sharded(o, "demo", "cfg", 10, simulate, finish));
  ASSERT_EQ(finished.size(), 2u);
  EXPECT_EQ(finished[0], finished[1]);
  EXPECT_EQ(finished[0].counts("n"), (std::vector<std::uint64_t>{10, 7}));
}

// A partial result with a little of everything: its file is small enough
// for every one of its bits to be flipped in turn.
PartialResult small_partial(IndexRange r) {
  PartialResult p("demo", "seed=7 experiments=10", r);
  p.counts("h") = {r.size(), 3, 0, 12};
  for (std::uint64_t i = r.begin; i < r.end; ++i) p.values("v").push_back(0.25 * static_cast<double>(i) + 1.0);
  return p;
}

std::string file_bytes(const std::filesystem::path& p) { return ul::testing::read_file(p); }

// Where a flipped bit lands in the file of small_partial({0, 4}): the layout
// is the magic (8 bytes), stage (8 + 4), config (8 + 21), range (16), counts
// (8, then name 8 + 1, size 8, 4 x 8), values (8, then name 8 + 1, size 8,
// 4 x 8), then the checksum (64 hexadecimal digits).
struct FlipCase {
  const char* name;
  std::size_t byte;  // from the start, or (when from_end) from the end
  bool from_end;
  const char* message;  // what the refusal says
};

class ShardFlip : public ::testing::TestWithParam<FlipCase> {};

TEST_P(ShardFlip, IsRefusedNamingTheFile) {
  const ul::testing::ScratchDir dir;
  const auto file = shard_file(dir.path(), "demo", 0, 1);
  small_partial({0, 4}).write(file);
  std::string bytes = file_bytes(file);
  const FlipCase& c = GetParam();
  ASSERT_LT(c.byte, bytes.size());
  bytes[c.from_end ? bytes.size() - 1 - c.byte : c.byte] ^= 0x10;
  ul::testing::write_file(file, bytes);
  try {
    (void)merge_partials(dir.path(), "demo", "seed=7 experiments=10", 4);
    ADD_FAILURE() << "a shard with a flipped bit was merged";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "partial-result file " + file.string() + ": " + c.message);
  }
}

const char* const kDamaged =
    "its checksum does not match its content: the file is damaged (a byte changed, lost or added); compute this "
    "shard again";

INSTANTIATE_TEST_SUITE_P(
    Positions, ShardFlip,
    ::testing::Values(FlipCase{"magic", 3, false, "not a partial-result file (no such header)"},
                      FlipCase{"stage_length", 8, false, kDamaged}, FlipCase{"stage", 17, false, kDamaged},
                      FlipCase{"config", 30, false, kDamaged}, FlipCase{"range_end", 61, false, kDamaged},
                      FlipCase{"count_value", 110, false, kDamaged}, FlipCase{"value", 64 + 3, true, kDamaged},
                      FlipCase{"checksum_first", 63, true, kDamaged}, FlipCase{"checksum_last", 0, true, kDamaged}),
    [](const ::testing::TestParamInfo<FlipCase>& i) { return std::string(i.param.name); });

// Not only at those places: every single bit of the file, flipped in turn,
// makes it unreadable; so do a lost and an added byte.
TEST(Shard, EveryFlippedBitIsRefused) {
  const ul::testing::ScratchDir dir;
  const auto file = shard_file(dir.path(), "demo", 0, 1);
  small_partial({0, 4}).write(file);
  const std::string good = file_bytes(file);
  ASSERT_EQ(PartialResult::read(file), small_partial({0, 4}));
  std::size_t accepted = 0;
  for (std::size_t bit = 0; bit < 8 * good.size(); ++bit) {
    std::string bad = good;
    bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
    ul::testing::write_file(file, bad);
    try {
      (void)PartialResult::read(file);
      ++accepted;
    } catch (const FatalError&) {
    }
  }
  EXPECT_EQ(accepted, 0u) << "of " << 8 * good.size() << " bits";
  for (const std::string& bad :
       {good.substr(0, good.size() - 1), good.substr(1), good + "\n", good.substr(0, 40) + good.substr(41)}) {
    ul::testing::write_file(file, bad);
    EXPECT_THROW((void)PartialResult::read(file), FatalError);
  }
}

// What is not a shard is said for what it is.
TEST(Shard, ADirectoryOrAnOldFileIsNamedForWhatItIs) {
  const ul::testing::ScratchDir dir;
  const auto file = shard_file(dir.path(), "demo", 0, 1);
  std::filesystem::create_directory(file);
  try {
    (void)merge_partials(dir.path(), "demo", "cfg", 4);
    ADD_FAILURE() << "a directory was merged";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "partial-result file " + file.string() + ": is a directory, not a file");
  }
  std::filesystem::remove(file);
  // The layout of earlier versions, without the checksum.
  small_partial({0, 4}).write(file);
  std::string old = file_bytes(file);
  old[7] = '1';
  ul::testing::write_file(file, old.substr(0, old.size() - 64));
  try {
    (void)PartialResult::read(file);
    ADD_FAILURE() << "a file without a checksum was read";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "partial-result file " + file.string() +
                  ": written by an earlier version, without a checksum: compute this shard again");
  }
  ul::testing::write_file(file, "");
  EXPECT_THROW((void)PartialResult::read(file), FatalError);
}

}  // namespace
}  // namespace ul::tablegen
