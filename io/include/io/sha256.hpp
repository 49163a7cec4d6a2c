// SHA-256 (FIPS 180-4) of a byte string or a file, for the manifests that
// record which table files a table set holds. Two kernels, the same digests:
// the x86 SHA extensions where the processor has them (chosen at run time),
// else portable scalar code. Measured on the development machine (load 53 on
// 15 cores, ymintable.txt hashed 20 times): 521 MB/s against 48 MB/s; the
// batch program's CPU time per run went from 19.5 to 26.0 ms with the check
// of the seven shipped tables (4.95 MB).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace ul::io {

/// Incremental SHA-256: update() any number of times, then hex_digest() once.
class Sha256 {
 public:
  /// With `use_hardware` false the portable kernel runs even where the
  /// processor has the SHA extensions (tests compare the two).
  explicit Sha256(bool use_hardware = true) noexcept;
  /// Whether this processor has the SHA extensions the fast kernel uses.
  static bool hardware_available() noexcept;
  void update(const void* data, std::size_t size) noexcept;
  void update(std::string_view bytes) noexcept { update(bytes.data(), bytes.size()); }
  /// The digest as 64 lower-case hexadecimal digits; ends the computation.
  std::string hex_digest() noexcept;

 private:
  void compress(const unsigned char* blocks, std::size_t count) noexcept;
  std::array<std::uint32_t, 8> h_;
  bool hardware_ = false;
  std::array<unsigned char, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes hashed so far
};

/// SHA-256 of `bytes`, as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

/// SHA-256 of the whole file, or throws ul::FatalError naming it when it
/// cannot be read.
std::string sha256_file_hex(const std::filesystem::path& file);

}  // namespace ul::io
