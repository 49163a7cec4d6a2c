// Reading a file within bounds: the line, line-length and size bounds of an
// event file are each met on a stream (a file without a known size, read in
// chunks, as /dev/zero or a pipe is) and on a regular file, with a message
// naming the line; a file within them reads whole.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/errors.hpp"
#include "io/fill.hpp"
#include "io/record_reader.hpp"
#include "scratch_dir.hpp"

namespace {

using ul::io::ReadLimits;

struct Bounded {
  const char* name;
  std::string text;
  ReadLimits limits;
  const char* message;  // nullptr: read whole
};

class BoundedRead : public ::testing::TestWithParam<Bounded> {};

std::string read_stream(const std::string& text, const ReadLimits& limits) {
  std::string copy = text;
  struct Closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(fmemopen(copy.data(), copy.size(), "rb"));
  return ul::io::read_bounded(f.get(), "ULinput", limits);
}

TEST_P(BoundedRead, OnAStreamAndOnARegularFile) {
  const Bounded& c = GetParam();
  ul::testing::ScratchDir dir;
  dir.write("ULinput", c.text);
  for (const bool regular : {false, true}) {
    try {
      if (regular) {
        const ul::io::RecordReader r(dir.path() / "ULinput", "ULinput", c.limits);
        EXPECT_EQ(r.text(), c.text);
      } else {
        EXPECT_EQ(read_stream(c.text, c.limits), c.text);
      }
      EXPECT_EQ(c.message, nullptr) << "accepted; regular " << regular;
    } catch (const ul::FatalError& e) {
      ASSERT_NE(c.message, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), c.message) << "regular " << regular;
    }
  }
}

ReadLimits lines(std::size_t n) {
  ReadLimits l;
  l.max_lines = n;
  return l;
}
ReadLimits length(std::size_t n) {
  ReadLimits l;
  l.max_line_length = n;
  return l;
}
ReadLimits bytes(std::size_t n) {
  ReadLimits l;
  l.max_bytes = n;
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedRead,
    ::testing::Values(
        Bounded{"three_lines_of_three", "a\nb\nc\n", lines(3), nullptr},
        Bounded{"last_line_without_newline", "a\nb\nc", lines(3), nullptr},
        Bounded{"fourth_line", "a\nb\nc\nd", lines(3),
                "ULinput, line 4: the file goes on beyond the 3 lines it may hold; it was not read further"},
        Bounded{"fourth_line_blank", "a\nb\nc\n\n", lines(3),
                "ULinput, line 4: the file goes on beyond the 3 lines it may hold; it was not read further"},
        Bounded{"line_at_length", "12345\n1234\n", length(5), nullptr},
        Bounded{"line_too_long", "1234\n123456\n", length(5),
                "ULinput, line 2: longer than 5 characters, which is no line of this file's layout; it was not "
                "read further"},
        // Longer than a read chunk (64 KiB), no newline at all: the /dev/zero case.
        Bounded{"endless_line", std::string(200000, '\0'), length(1024),
                "ULinput, line 1: longer than 1024 characters, which is no line of this file's layout; it was not "
                "read further"},
        Bounded{"at_size", std::string(100000, 'x'), bytes(100000), nullptr},
        Bounded{"over_size", std::string(100001, 'x'), bytes(100000),
                "ULinput: larger than 100000 bytes, more than this file's layout holds; it was not read further"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The bounds of an event file name what it may hold.
TEST(BoundedRead, AnEventFileSaysWhatItMayHold) {
  ul::testing::ScratchDir dir;
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.1\n0.2\n0.3\n");
  std::vector<double> FC;
  std::int64_t N = 0;
  double den = 0, num = 0, pass = 0;
  try {
    ul::fillfc(FC, N, den, num, pass, dir.path() / "ULinput", 2);
    FAIL() << "accepted";
  } catch (const ul::FatalError& e) {
    EXPECT_EQ(std::string(e.what()),
              "ULinput, line 6: the file goes on beyond the 3 header lines and 2 events (one a "
              "line) it may hold; it was not read further");
    EXPECT_EQ(e.line(), 6);
  }
  ul::fillfc(FC, N, den, num, pass, dir.path() / "ULinput", 3);
  EXPECT_EQ(N, 3);
}

}  // namespace
