// RANLUX: the documented default sequence and state figures, seeding,
// luxury levels, skip-ahead, save and restore, the console lines, and
// agreement with std::ranlux24_base (the standard library's
// subtract-with-carry engine with lags 24 and 10 and base 2^24).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "numerics/detail/ranlux_state.hpp"
#include "numerics/ranlux.hpp"

namespace {

using ul::RANLUX;
using ul::RLUXAT;
using ul::RLUXGO;
using ul::RLUXIN;
using ul::RLUXUT;
using State = std::array<std::int32_t, 25>;

// Checks the RANLUX generator through its own calls and against std::ranlux24_base. The generator
// state is shared between tests, so the fixture resets it around each one; numbers, saved and
// counts then draw from it, copy its 25 words and read its counters. Engine tests seed with
// RLUXGO, build the engine from the saved state before a number is drawn, and step both together,
// with the engine discarding what the luxury level skips. Scaling by 2^24 and truncating turns a
// delivered number into the engine's integer and drops the extra low-order bits that small numbers
// carry.
constexpr double kTwo24 = 16777216.0;

// Every test starts from the program-start state, its console captured.
class Ranlux : public ::testing::Test {
 protected:
  // The state outlives the test object, so a seed or level left by an earlier test would spoil the
  // tests of the default start. GoogleTest constructs the fixture before SetUp, so the capture is
  // already in place here.
  void SetUp() override { ul::detail::ranlux_reset_state(); }
  void TearDown() override { ul::detail::ranlux_reset_state(); }
  ul::io::ConsoleCapture capture;
};

// n must not be negative, because the cast to size_t would ask for a huge vector. Tests of
// negative counts call RANLUX directly with their own buffer.
std::vector<float> numbers(std::int32_t n) {
  std::vector<float> v(static_cast<std::size_t>(n));
  RANLUX(v.data(), n);
  return v;
}

// Words 0 to 23 are the lagged values. Word 24 packs i24 + 100 j24 + 10000 in24 + 1000000 level,
// and its sign is the carry.
State saved() {
  State s{};
  RLUXUT(s);
  return s;
}

// k counts generator steps, discarded ones included, so above level 0 it runs ahead of the numbers
// delivered.
struct Counts {
  std::int32_t level, seed, k, m;
};

Counts counts() {
  Counts c{};
  RLUXAT(c.level, c.seed, c.k, c.m);
  return c;
}

// The 24 integer seeds from an integer seed: s <- 40014 s mod 2147483563,
// computed here in 64 bits, each kept mod 2^24.
std::array<std::int32_t, 24> seed_words(std::int64_t s) {
  // For seed 1 the first word is 40014. The next s is 40014^2 = 1601120196, still below the
  // modulus, and its word is 1601120196 mod 2^24 = 7284676.
  std::array<std::int32_t, 24> w{};
  for (auto& x : w) {
    // The product needs 64 bits: s can be near 2^31, which gives about 8.6e13. The full s is
    // carried to the next round; only the stored word is cut to 24 bits.
    s = (40014 * s) % 2147483563;
    x = static_cast<std::int32_t>(s % 16777216);
  }
  return w;
}

// The standard engine holding the same 24 words and carry as the external
// form `st`: its text form lists x(i-24) ... x(i-1) and the carry (and, for
// libstdc++, the position 0 of the oldest word). RANLUX's lag-24 position is
// entry i24 and the newest word sits just above it, cyclically.
std::ranlux24_base engine_from(const State& st) {
  // The sign holds only the carry, so it is removed before the decimal fields are split.
  const std::int32_t d = std::abs(st[24]);
  const int i24 = d % 100;
  std::ostringstream text;
  for (int n = 0; n < 24; ++n) {
    // Adding 48 keeps the dividend positive, since % in C++ gives a negative result for a negative
    // one. With i24 = 16 the order is 15, 14, ..., 0, 23, ..., 16.
    const int pos = (i24 - 1 - n + 48) % 24;  // i24, i24-1, ..., cyclic (0-based)
    text << st[static_cast<std::size_t>(pos)] << ' ';
  }
  text << (st[24] < 0 ? 1 : 0) << " 0";
  std::ranlux24_base eng;
  std::istringstream in(text.str());
  in >> eng;
  return eng;
}

// Right-justifies in 12 columns, the width in which RLUXIN prints its integers.
std::string i12(std::int64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%12lld", static_cast<long long>(v));
  return buf;
}

// ------------------------------------------------ the default sequence ----

TEST_F(Ranlux, DefaultInitializationFirstNumbers) {
  const auto v = numbers(5);
  EXPECT_EQ(capture.text(),
            " RANLUX DEFAULT INITIALIZATION:    314159265\n"
            " RANLUX DEFAULT LUXURY LEVEL =   3      p = 223\n");
  const double expected[5] = {0.53981817, 0.76155043, 0.06029940, 0.79600263, 0.30631220};
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(v[static_cast<std::size_t>(i)], expected[i], 5e-9) << i;
}

// The last word can be checked by hand: 896 steps leave 8 modulo 24, so i24 falls from 24 to 16
// and j24 from 10 to 2, and 100 = 4 * 24 + 4 gives in24 = 4.
TEST_F(Ranlux, StateAfterHundredNumbers) {
  numbers(60);
  numbers(40);  // two calls: the group position carries over
  const Counts c = counts();
  EXPECT_EQ(c.level, 3);
  EXPECT_EQ(c.seed, 314159265);
  EXPECT_EQ(c.k, 896);  // 100 delivered + 4 * 199 discarded
  EXPECT_EQ(c.m, 0);
  EXPECT_EQ(saved()[24], -3040216);  // i24 16, j24 2, in24 4, level 3, carry set
}

TEST_F(Ranlux, SmallNumbersGetExtraBits) {
  const auto v = numbers(10758);
  // The 10758th number is the first below 2^-12, so the loop stops one short of the end and the
  // last element is tested on its own.
  for (std::size_t i = 0; i + 1 < v.size(); ++i) ASSERT_GE(v[i], 1.0f / 4096.0f) << i;
  const float small = v.back();
  EXPECT_NEAR(small, 4.8448e-05, 5e-10);
  // Without extra bits this product would be a whole number; here it is about 812.8. The
  // multiplication is done in double and is exact.
  const double scaled = small * kTwo24;
  EXPECT_NE(scaled, std::floor(scaled)) << "no low-order bits were added";
}

// Reading the state or the counts must not trigger the default initialization, hence the empty
// console at the end. 3001024 means level 3, in24 = 0, j24 = 10, i24 = 24.
TEST_F(Ranlux, StateBeforeAnyInitialization) {
  const State s = saved();
  for (int i = 0; i < 24; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], 0);
  EXPECT_EQ(s[24], 3001024);
  const Counts c = counts();
  EXPECT_EQ(c.level, 3);
  EXPECT_EQ(c.seed, 0);
  EXPECT_EQ(c.k, 0);
  EXPECT_EQ(c.m, 0);
  EXPECT_EQ(capture.text(), "");
}

TEST_F(Ranlux, ZeroOrNegativeCountDeliversNothing) {
  // -1 cannot be a delivered number, so any write to the buffer shows.
  float buf[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  RANLUX(buf, 0);
  EXPECT_NE(capture.text().find("DEFAULT INITIALIZATION"), std::string::npos)
      << "the default initialization still runs";
  // Taken after the first call, because that call initializes the generator and changes the state.
  const State before = saved();
  RANLUX(buf, -3);
  RANLUX(buf, 0);
  EXPECT_EQ(saved(), before);
  EXPECT_EQ(counts().k, 0);
  for (float x : buf) EXPECT_EQ(x, -1.0f);
}

// ------------------------------------------------ restart and restore -----

TEST_F(Ranlux, RestartAndRestoreReproduceTheSequence) {
  numbers(100);
  const State at100 = saved();
  const auto rest = numbers(1000);

  // The skip count is 896 steps, not the 100 numbers delivered, because discarded values count
  // too.
  RLUXGO(3, 314159265, 896, 0);
  EXPECT_EQ(numbers(1000), rest) << "RLUXGO skip-ahead";

  RLUXIN(at100);
  EXPECT_EQ(numbers(1000), rest) << "RLUXIN restore";
  // A state restored from words has no known seed, and RLUXAT reports -1 for it.
  EXPECT_EQ(counts().seed, -1);
}

TEST_F(Ranlux, RestoreWritesTheStateAndLevel) {
  numbers(100);
  const State at100 = saved();
  // Drops the default initialization lines, so that the text compared below comes from RLUXIN
  // alone.
  capture.clear();
  RLUXIN(at100);
  std::string expected = " FULL INITIALIZATION OF RANLUX WITH 25 INTEGERS:\n";
  for (int line = 0; line < 5; ++line) {
    expected += "     ";
    for (int i = 0; i < 5; ++i) expected += i12(at100[static_cast<std::size_t>(5 * line + i)]);
    expected += '\n';
  }
  expected += " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  3\n";
  EXPECT_EQ(capture.text(), expected);
  EXPECT_EQ(saved(), at100) << "RLUXUT gives back what RLUXIN took";
  EXPECT_EQ(counts().k, 896) << "RLUXIN leaves the counts as they were";
}

struct RestoreCase {
  std::int32_t word25;
  std::int32_t level;  // luxlev after RLUXIN
  const char* line;    // the line after the 25 integers
};

// The parameter interface is added to the fixture because TestWithParam would bring in a second
// ::testing::Test base.
class RanluxRestore : public Ranlux, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RanluxRestore, LevelFromTheLastWord) {
  const auto& c = GetParam();
  State s{};
  // Distinct nonzero words below 2^24, so the case depends on the last word alone.
  for (int i = 0; i < 24; ++i) s[static_cast<std::size_t>(i)] = 1000 * (i + 1);
  s[24] = c.word25;
  RLUXIN(s);
  // Skip the heading and the five lines of integers.
  const std::string& text = capture.text();
  std::size_t pos = 0;
  for (int line = 0; line < 6; ++line) pos = text.find('\n', pos) + 1;
  EXPECT_EQ(text.substr(pos), c.line);
  EXPECT_EQ(counts().level, c.level);
}

INSTANTIATE_TEST_SUITE_P(Levels, RanluxRestore,
                         ::testing::Values(RestoreCase{1024, 0, " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  0\n"},
                                           RestoreCase{-4001024, 4, " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  4\n"},
                                           RestoreCase{30001024, 30, " RANLUX P-VALUE SET BY RLUXIN TO:   30\n"},
                                           // 223 given directly stays a p value in RLUXIN
                                           RestoreCase{223001024, 223, " RANLUX P-VALUE SET BY RLUXIN TO:  223\n"},
                                           RestoreCase{7001024, 4, " RANLUX ILLEGAL LUXURY RLUXIN:     7\n"},
                                           // lag positions outside 1..24 cannot index the lagged values
                                           RestoreCase{3009900, 3,
                                                       " RANLUX LUXURY LEVEL SET BY RLUXIN TO:  3\n"
                                                       " RANLUX ILLEGAL POINTERS RLUXIN:     0   99    0\n"}),
                         [](const auto& param) { return std::to_string(param.index); });

// The 199 discards follow the 24th number at once, so a run can only stop at remainders 0 to 23 of
// 223. 915 would be accepted; 916 falls among the discards.
TEST_F(Ranlux, RestartInsideDiscardedStretchIsReported) {
  RLUXGO(3, 314159265, 916, 0);  // 916 mod 223 = 24
  EXPECT_NE(capture.text().find("  Error in RESTARTING with RLUXGO:\n"
                                "  The values  314159265        916          0"
                                " cannot occur at luxury level    3\n"),
            std::string::npos)
      << capture.text();
  EXPECT_EQ((std::abs(saved()[24]) / 10000) % 100, 0) << "in24 reset to 0";
}

// Only the seed is replaced; the requested level 4 stays in force.
TEST_F(Ranlux, NegativeSeedFallsBackToDefault) {
  RLUXGO(4, -5, 0, 0);
  EXPECT_EQ(capture.text(),
            " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389\n"
            " Illegal initialization by RLUXGO, negative input seed\n"
            " RANLUX INITIALIZED BY RLUXGO FROM DEFAULT SEED\n");
  EXPECT_EQ(counts().seed, 314159265);
  EXPECT_EQ(counts().level, 4);
}

TEST_F(Ranlux, PositiveSeedLine) {
  RLUXGO(2, 12345, 7, 0);
  EXPECT_EQ(capture.text(),
            " RANLUX LUXURY LEVEL SET BY RLUXGO : 2     P=  97\n"
            " RANLUX INITIALIZED BY RLUXGO FROM SEEDS       12345           7           0\n");
  const Counts c = counts();
  EXPECT_EQ(c.seed, 12345);
  EXPECT_EQ(c.k, 7);
}

// ------------------------------------------ levels against the engine -----

struct LevelCase {
  std::int32_t level;      // given to RLUXGO
  std::int32_t luxlev;     // reported by RLUXAT
  std::int32_t p;          // steps per group of 24 delivered
  const char* level_line;  // the first console line(s)
};

// Same fixture and parameter combination as RanluxRestore.
class RanluxLevel : public Ranlux, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(RanluxLevel, DiscardsPMinus24AfterEvery24) {
  const auto& c = GetParam();
  RLUXGO(c.level, 4711, 0, 0);
  // Cuts the text before the seeding line, which leaves one line, or two when the level was
  // refused.
  EXPECT_EQ(capture.text().substr(0, capture.text().find(" RANLUX INITIALIZED")), c.level_line);
  EXPECT_EQ(counts().level, c.luxlev);
  auto eng = engine_from(saved());
  const auto v = numbers(24 * 40);
  for (std::size_t i = 0; i < v.size(); ++i) {
    ASSERT_EQ(static_cast<std::uint32_t>(v[i] * kTwo24), eng()) << "number " << i;
    // The engine has no luxury levels, so the skipping is done by hand after each 24th number; at
    // p = 24 it discards nothing.
    if (i % 24 == 23) eng.discard(static_cast<unsigned long long>(c.p - 24));
  }
  // The discards after the last group are already counted, so RANLUX makes them right after the
  // 24th number. For p = 97 that is 960 + 40 * 73 = 3880.
  EXPECT_EQ(counts().k, 40 * c.p);
}

INSTANTIATE_TEST_SUITE_P(Levels, RanluxLevel,
                         ::testing::Values(LevelCase{0, 0, 24, " RANLUX LUXURY LEVEL SET BY RLUXGO : 0     P=  24\n"},
                                           LevelCase{1, 1, 48, " RANLUX LUXURY LEVEL SET BY RLUXGO : 1     P=  48\n"},
                                           LevelCase{2, 2, 97, " RANLUX LUXURY LEVEL SET BY RLUXGO : 2     P=  97\n"},
                                           LevelCase{3, 3, 223, " RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223\n"},
                                           LevelCase{4, 4, 389, " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389\n"},
                                           LevelCase{-2, 3, 223, " RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223\n"},
                                           LevelCase{223, 3, 223,
                                                     " RANLUX LUXURY LEVEL SET BY RLUXGO : 3     P= 223\n"},
                                           LevelCase{24, 0, 24, " RANLUX LUXURY LEVEL SET BY RLUXGO : 0     P=  24\n"},
                                           LevelCase{30, 30, 30, " RANLUX P-VALUE SET BY RLUXGO TO:   30\n"},
                                           LevelCase{2000, 2000, 2000, " RANLUX P-VALUE SET BY RLUXGO TO: 2000\n"},
                                           LevelCase{7, 4, 389,
                                                     " RANLUX ILLEGAL LUXURY RLUXGO:       7\n"
                                                     " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389\n"},
                                           LevelCase{2001, 4, 389,
                                                     " RANLUX ILLEGAL LUXURY RLUXGO:    2001\n"
                                                     " RANLUX LUXURY LEVEL SET BY RLUXGO : 4     P= 389\n"}),
                         [](const auto& param) { return std::to_string(param.index); });

TEST_F(Ranlux, SeedingFollowsTheCongruentialGenerator) {
  // The last two seeds are the modulus less one and the largest 32-bit integer, which lies above
  // the modulus.
  for (std::int32_t seed : {1, 4711, 314159265, 2147483562, 2147483647}) {
    RLUXGO(0, seed, 0, 0);
    const State s = saved();
    const auto w = seed_words(seed);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(s[static_cast<std::size_t>(i)], w[static_cast<std::size_t>(i)]);
    EXPECT_EQ(std::abs(s[24]), 1024) << "i24 = 24, j24 = 10, in24 = 0, level 0";
    EXPECT_EQ(s[24] < 0, w[23] == 0) << "carry set only for a zero last word";
  }
}

// Level 0 has p = 24 and discards nothing, so the engine needs no discard and the step count
// equals the numbers delivered.
TEST_F(Ranlux, MillionNumbersAgreeWithStandardEngine) {
  RLUXGO(0, 314159265, 0, 0);
  auto eng = engine_from(saved());
  std::vector<float> v(1000);
  long mismatches = 0;
  for (int block = 0; block < 1000; ++block) {
    RANLUX(v.data(), 1000);
    for (float x : v) {
      ASSERT_GT(x, 0.0f);
      ASSERT_LT(x, 1.0f);
      if (static_cast<std::uint32_t>(x * kTwo24) != eng()) ++mismatches;
    }
  }
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(counts().k, 1000000);
}

TEST_F(Ranlux, LuxuryThreeAgreesWithDiscardedEngine) {
  RLUXGO(3, 98765, 0, 0);
  auto eng = engine_from(saved());
  // 240 is ten whole groups, which keeps i % 24 equal to the position in the group from block to
  // block.
  std::vector<float> v(240);
  for (int block = 0; block < 1000; ++block) {
    RANLUX(v.data(), 240);
    for (std::size_t i = 0; i < v.size(); ++i) {
      ASSERT_EQ(static_cast<std::uint32_t>(v[i] * kTwo24), eng()) << block;
      if (i % 24 == 23) eng.discard(199);
    }
  }
}

TEST_F(Ranlux, SkipAheadMatchesEngineDiscard) {
  RLUXGO(0, 555, 0, 0);
  // The engine must be built before the second RLUXGO, which reseeds and moves the generator
  // forward itself.
  auto eng = engine_from(saved());
  RLUXGO(0, 555, 123457, 0);
  eng.discard(123457);
  for (float x : numbers(5000)) ASSERT_EQ(static_cast<std::uint32_t>(x * kTwo24), eng());
  EXPECT_EQ(counts().k, 123457 + 5000);
}

TEST_F(Ranlux, SkipAheadAtLuxuryMatchesUninterruptedRun) {
  RLUXGO(4, 555, 0, 0);
  const auto all = numbers(24 * 30);
  // 12 whole groups of p = 389 and 5 numbers into the next.
  RLUXGO(4, 555, 12 * 389 + 5, 0);
  // The skip covers 12 * 24 + 5 = 293 delivered numbers, and 720 - 293 = 427 = 24 * 18 - 5 remain
  // to compare.
  const auto tail = numbers(24 * 18 - 5);
  EXPECT_EQ(tail, std::vector<float>(all.begin() + 12 * 24 + 5, all.end()));
}

}  // namespace
