// SHA-256 against the FIPS 180-2 example messages, against Python's hashlib
// at the lengths where the padding changes shape, split updates against one
// call, and the file digest against coreutils' sha256sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "io/errors.hpp"
#include "io/sha256.hpp"

namespace {

// Runs known messages through SHA-256 and compares the hex digests, then does the same for files
// on disk. Each table entry is hashed by the one-call helper and by a Sha256 object for each
// kernel the processor offers, first whole and then cut into pieces. The pieces must give the same
// digest, which tests the bytes an object carries over between updates. The file tests take their
// expected digest from the sha256sum command at run time, so changing a table needs no edit here.
struct Vector {
  const char* name;
  std::string message;
  const char* digest;
  // GoogleTest finds this by argument-dependent lookup and prints the name when a case fails,
  // instead of the object's contents.
  friend void PrintTo(const Vector& v, std::ostream* os) { *os << v.name; }
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

// The portable kernel, and the SHA-extensions kernel where the processor has it.
std::vector<bool> kernels() {
  // The flag goes to the Sha256 constructor: false selects the portable kernel, which is therefore
  // tested on every machine.
  std::vector<bool> k{false};
  if (ul::io::Sha256::hardware_available()) k.push_back(true);
  return k;
}

// The helper is called without a choice of kernel, so the loop repeats the message with each one
// named. Every pass needs a new object, because a digest covers all updates made to it.
TEST_P(Sha256Vectors, DigestMatchesReference) {
  EXPECT_EQ(ul::io::sha256_hex(GetParam().message), GetParam().digest);
  for (const bool hardware : kernels()) {
    ul::io::Sha256 s(hardware);
    s.update(GetParam().message);
    EXPECT_EQ(s.hex_digest(), GetParam().digest) << (hardware ? "SHA extensions" : "portable");
  }
}

TEST_P(Sha256Vectors, SplitUpdatesGiveTheSameDigest) {
  const std::string& m = GetParam().message;
  for (const bool hardware : kernels()) {
    // Every split point of the short messages; a few uneven chunk sizes for the long one.
    if (m.size() <= 200) {
      // Both ends are included, so one of the two updates is empty at cut 0 and at the full
      // length. "abc" gives four cuts; the empty message gives one, with two empty updates.
      for (std::size_t cut = 0; cut <= m.size(); ++cut) {
        ul::io::Sha256 s(hardware);
        s.update(std::string_view(m).substr(0, cut));
        s.update(std::string_view(m).substr(cut));
        EXPECT_EQ(s.hex_digest(), GetParam().digest) << "cut at " << cut << (hardware ? ", SHA extensions" : "");
      }
    } else {
      // The sizes lie below, at and above the 64-byte block. With 7, 63 or 65 the pieces drift
      // across block edges, so partly filled blocks of many lengths occur.
      for (std::size_t chunk : {1u, 7u, 63u, 64u, 65u, 1000u, 100000u}) {
        ul::io::Sha256 s(hardware);
        // substr shortens the last piece: chunks of 7 cover 999999 bytes of the million and leave
        // a final update of one byte.
        for (std::size_t at = 0; at < m.size(); at += chunk) s.update(std::string_view(m).substr(at, chunk));
        EXPECT_EQ(s.hex_digest(), GetParam().digest) << "chunks of " << chunk << (hardware ? ", SHA extensions" : "");
      }
    }
  }
}

// Padding adds one marker byte and an eight-byte length. 55+9 fills one block exactly and 119+9
// fills two, so 56 and 120 each spill into another block. The names become test names, so they
// must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Messages, Sha256Vectors,
    ::testing::Values(
        // FIPS 180-2, appendix B, and the empty message.
        Vector{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        Vector{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        Vector{"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        Vector{"million_a", std::string(1000000, 'a'),
               "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // hashlib.sha256(b"a" * n): the length field fits the last block (55),
        // needs one more (56, 57), and the block edges.
        Vector{"a55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        Vector{"a56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        Vector{"a57", std::string(57, 'a'), "f13b2d724659eb3bf47f2dd6af1accc87b81f09f59f2b75e5c0bed6589dfe8c6"},
        Vector{"a63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        Vector{"a64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        Vector{"a65", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        Vector{"a119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        Vector{"a120", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
        Vector{"a128", std::string(128, 'a'), "6836cf13bac400e9105071cd6af47084dfacad4e5e302c94bfed24e013afb73e"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Sha256File, AgreesWithSha256sumOnEveryShippedTable) {
  for (const char* name : {"CLtable.txt", "CLtableNew.txt", "ymintable.txt", "y_vs_CLf.txt", "CMaxf.txt",
                           "CMaxfLow.txt", "CMaxflowNew.txt"}) {
    const std::string path = std::string(UL_DATA_DIR) + "/" + name;
    std::FILE* p = ::popen(("sha256sum '" + path + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[65] = {};
    const std::size_t n = std::fread(buf, 1, 64, p);
    ::pclose(p);
    ASSERT_EQ(n, 64u) << "sha256sum gave no digest for " << path;
    EXPECT_EQ(ul::io::sha256_file_hex(path), std::string(buf, 64)) << name;
  }
}

TEST(Sha256File, UnreadableFileIsNamed) {
  // The inner catch checks the message and rethrows, so EXPECT_THROW still sees the exception and
  // checks its type. Without the rethrow it would report that nothing was thrown.
  EXPECT_THROW(
      {
        try {
          (void)ul::io::sha256_file_hex("/nonexistent/CMaxf.txt");
        } catch (const ul::FatalError& e) {
          EXPECT_STREQ(e.what(), "/nonexistent/CMaxf.txt: cannot open file: No such file or directory");
          throw;
        }
      },
      ul::FatalError);
}

}  // namespace
