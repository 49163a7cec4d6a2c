// SHA-256 (FIPS 180-4) of a byte string or a file, for the manifests that
// record which table files a table set holds. Portable scalar code: about
// 200 MB/s, so the seven shipped tables (4.8 MB) hash in a few tens of
// milliseconds.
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
  Sha256() noexcept;
  void update(const void* data, std::size_t size) noexcept;
  void update(std::string_view bytes) noexcept { update(bytes.data(), bytes.size()); }
  /// The digest as 64 lower-case hexadecimal digits; ends the computation.
  std::string hex_digest() noexcept;

 private:
  void compress(const unsigned char* block) noexcept;
  std::array<std::uint32_t, 8> h_;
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
