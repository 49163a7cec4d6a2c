// The named flags of the status word: one table, distinct bits, the
// two-bit background exit told apart from a failed search, and the 256 flag
// named for the two or three crossings it is set for.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "upperlim/status.hpp"

namespace {

namespace st = ul::status;

TEST(StatusFlags, NamedOnceWithTheirBits) {
  std::set<std::string> names;
  std::int64_t all = 0;
  for (const st::Flag& f : st::kFlags) {
    EXPECT_TRUE(names.insert(std::string(f.name)).second) << f.name;
    EXPECT_FALSE(f.meaning.empty()) << f.name;
    EXPECT_EQ(st::find(f.name), &f);
    if (f.value != st::kBackgroundOnly) {
      EXPECT_EQ(all & f.value, 0) << f.name << " shares a bit";  // 192 shares bit 6 by design
      all |= f.value;
    }
  }
  EXPECT_EQ(st::find("no_such_flag"), nullptr);
  EXPECT_EQ(st::find("multiple_roots")->value, st::kTwoOrThreeRoots);
  EXPECT_EQ(st::kTwoOrThreeRoots, 256);
  EXPECT_NE(std::string(st::find("multiple_roots")->meaning).find("two or three"), std::string::npos);
}

struct Word {
  std::int64_t word;
  bool search_failed;
  bool background_only;
  bool multiple_roots;
};

class StatusWords : public ::testing::TestWithParam<Word> {};

TEST_P(StatusWords, DecodeAsDocumented) {
  const Word& w = GetParam();
  EXPECT_EQ(st::is_set(w.word, *st::find("search_failed")), w.search_failed);
  EXPECT_EQ(st::is_set(w.word, *st::find("background_only")), w.background_only);
  EXPECT_EQ(st::is_set(w.word, *st::find("multiple_roots")), w.multiple_roots);
}

INSTANTIATE_TEST_SUITE_P(Words, StatusWords,
                         ::testing::Values(Word{0, false, false, false}, Word{64, true, false, false},
                                           Word{192, false, true, false}, Word{256, false, false, true},
                                           Word{256 + 64, true, false, true}, Word{64 + 4, true, false, false},
                                           Word{128, false, false, false}));

}  // namespace
