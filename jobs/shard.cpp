// Shards of a stage: index ranges, partial-result files and their merge.
#include "jobs/shard.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <system_error>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "io/files.hpp"
#include "io/sha256.hpp"

namespace ul::jobs {

namespace detail {

// Partial-result file: the magic, then length-prefixed fields, all in the
// byte order of the machine (x86-64: little endian), then the SHA-256 of
// everything before it (64 hexadecimal digits): a file changed by a single
// bit anywhere is refused, never merged.
constexpr char kMagic[8] = {'U', 'L', 'T', 'G', 'S', 'H', 'D', '2'};
// The layout before the checksum (written by earlier versions).
constexpr char kMagicWithoutChecksum[8] = {'U', 'L', 'T', 'G', 'S', 'H', 'D', '1'};
constexpr std::size_t kChecksumSize = 64;

void put_u64(std::string& out, std::uint64_t v) {
  char b[8];
  std::memcpy(b, &v, 8);
  out.append(b, 8);
}
void put_string(std::string& out, const std::string& s) {
  put_u64(out, s.size());
  out.append(s);
}

class Reader {
 public:
  Reader(std::string_view data, std::filesystem::path file) : data_(data), file_(std::move(file)) {}
  std::uint64_t u64() {
    need(8);
    std::uint64_t v = 0;
    std::memcpy(&v, data_.data() + pos_, 8);
    pos_ += 8;
    return v;
  }
  std::string string() {
    const std::uint64_t n = u64();
    need(n);
    std::string s(data_.substr(pos_, n));
    pos_ += n;
    return s;
  }
  void raw(void* dst, std::uint64_t n) {
    need(n);
    std::memcpy(dst, data_.data() + pos_, n);
    pos_ += n;
  }
  [[nodiscard]] bool at_end() const { return pos_ == data_.size(); }
  [[noreturn]] void fail(const std::string& what) const {
    throw FatalError("partial-result file " + file_.string() + ": " + what);
  }

 private:
  void need(std::uint64_t n) const {
    if (n > data_.size() - pos_) fail("truncated");
  }
  std::string_view data_;
  std::filesystem::path file_;
  std::size_t pos_ = 0;
};

constexpr const char* kShardRange = "K/N with 1 <= K <= N";

}  // namespace detail

using detail::kShardRange;

IndexRange shard_range(std::uint64_t total, int index, int count) {
  if (count < 1 || index < 0 || index >= count) throw ArgumentError("shard", kShardRange, "shard index out of range");
  // total * k / n without overflow for any total below 2^64 / n.
  const auto part = [&](int k) {
    const std::uint64_t n = static_cast<std::uint64_t>(count);
    const std::uint64_t kk = static_cast<std::uint64_t>(k);
    return (total / n) * kk + (total % n) * kk / n;
  };
  return {part(index), part(index + 1)};
}

void parse_shard(std::string_view text, int& index, int& count) {
  const auto slash = text.find('/');
  int k = 0;
  int n = 0;
  bool ok = slash != std::string_view::npos;
  if (ok) {
    const auto a = text.substr(0, slash);
    const auto b = text.substr(slash + 1);
    const auto ra = std::from_chars(a.data(), a.data() + a.size(), k);
    const auto rb = std::from_chars(b.data(), b.data() + b.size(), n);
    ok = ra.ec == std::errc{} && ra.ptr == a.data() + a.size() && rb.ec == std::errc{} &&
         rb.ptr == b.data() + b.size() && n >= 1 && k >= 1 && k <= n;
  }
  if (!ok) {
    throw ArgumentError("shard", kShardRange, "--shard expects K/N with 1 <= K <= N, got '" + std::string(text) + "'");
  }
  index = k - 1;
  count = n;
}

const std::vector<std::uint64_t>& PartialResult::counts(const std::string& name) const {
  const auto it = counts_.find(name);
  if (it == counts_.end()) throw std::out_of_range("partial result has no counts '" + name + "'");
  return it->second;
}

const std::vector<double>& PartialResult::values(const std::string& name) const {
  const auto it = values_.find(name);
  if (it == values_.end()) throw std::out_of_range("partial result has no values '" + name + "'");
  return it->second;
}

void PartialResult::append(const PartialResult& next) {
  if (next.stage_ != stage_ || next.config_ != config_) {
    throw FatalError("partial results of different stages or configurations cannot be merged");
  }
  if (next.range_.begin != range_.end) throw FatalError("partial results do not cover adjacent indices");
  for (const auto& [name, c] : next.counts_) {
    auto& mine = counts_[name];
    if (mine.empty()) mine.assign(c.size(), 0);
    if (mine.size() != c.size()) throw FatalError("partial results have counts '" + name + "' of different sizes");
    for (std::size_t j = 0; j < c.size(); ++j) mine[j] += c[j];
  }
  for (const auto& [name, v] : next.values_) {
    auto& mine = values_[name];
    mine.insert(mine.end(), v.begin(), v.end());
  }
  range_.end = next.range_.end;
}

void PartialResult::write(const std::filesystem::path& file) const {
  std::string out(detail::kMagic, sizeof detail::kMagic);
  detail::put_string(out, stage_);
  detail::put_string(out, config_);
  detail::put_u64(out, range_.begin);
  detail::put_u64(out, range_.end);
  detail::put_u64(out, counts_.size());
  for (const auto& [name, c] : counts_) {
    detail::put_string(out, name);
    detail::put_u64(out, c.size());
    out.append(reinterpret_cast<const char*>(c.data()), c.size() * sizeof(std::uint64_t));
  }
  detail::put_u64(out, values_.size());
  for (const auto& [name, v] : values_) {
    detail::put_string(out, name);
    detail::put_u64(out, v.size());
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
  }
  out += io::sha256_hex(out);
  write_text_file(file, out);
}

PartialResult PartialResult::read(const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = io::read_file(file);
  } catch (const FatalError& e) {
    throw FatalError(std::string("partial-result file ") + e.what());
  }
  const auto fail = [&](const std::string& what) {
    throw FatalError("partial-result file " + file.string() + ": " + what);
  };
  const std::string_view all(bytes);
  if (all.size() >= sizeof detail::kMagic &&
      all.substr(0, sizeof detail::kMagic) == std::string_view(detail::kMagicWithoutChecksum, sizeof detail::kMagic)) {
    fail("written by an earlier version, without a checksum: compute this shard again");
  }
  if (all.size() < sizeof detail::kMagic ||
      all.substr(0, sizeof detail::kMagic) != std::string_view(detail::kMagic, sizeof detail::kMagic)) {
    fail(all.empty() ? "empty, not a partial-result file" : "not a partial-result file (no such header)");
  }
  if (all.size() < sizeof detail::kMagic + detail::kChecksumSize) fail("truncated (no checksum at its end)");
  const std::string_view payload = all.substr(0, all.size() - detail::kChecksumSize);
  if (io::sha256_hex(payload) != all.substr(payload.size())) {
    fail(
        "its checksum does not match its content: the file is damaged (a byte changed, lost or added); "
        "compute this shard again");
  }
  detail::Reader r(payload, file);
  char magic[sizeof detail::kMagic];
  r.raw(magic, sizeof magic);
  PartialResult p;
  p.stage_ = r.string();
  p.config_ = r.string();
  p.range_.begin = r.u64();
  p.range_.end = r.u64();
  const std::uint64_t nc = r.u64();
  for (std::uint64_t j = 0; j < nc; ++j) {
    const std::string name = r.string();
    auto& c = p.counts_[name];
    const std::uint64_t n = r.u64();
    if (n > (1ULL << 40)) r.fail("implausible size");
    c.resize(n);
    r.raw(c.data(), n * sizeof(std::uint64_t));
  }
  const std::uint64_t nv = r.u64();
  for (std::uint64_t j = 0; j < nv; ++j) {
    const std::string name = r.string();
    auto& v = p.values_[name];
    const std::uint64_t n = r.u64();
    if (n > (1ULL << 40)) r.fail("implausible size");
    v.resize(n);
    r.raw(v.data(), n * sizeof(double));
  }
  if (!r.at_end()) r.fail("trailing bytes");
  return p;
}

std::filesystem::path shard_file(const std::filesystem::path& dir, std::string_view stage, int index, int count) {
  return dir / (std::string(stage) + ".shard-" + std::to_string(index + 1) + "-of-" + std::to_string(count) + ".bin");
}

PartialResult merge_partials(const std::filesystem::path& dir, std::string_view stage, const std::string& config,
                             std::uint64_t total) {
  // Find the shard count from the files present; exactly one count may occur.
  const std::regex pattern(std::string(stage) + R"(\.shard-([0-9]+)-of-([0-9]+)\.bin)");
  int count = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    std::smatch match;
    const std::string name = entry.path().filename().string();
    if (!std::regex_match(name, match, pattern)) continue;
    const int n = std::stoi(match[2].str());
    if (count != 0 && n != count) {
      throw FatalError("shard directory " + dir.string() + " holds shards of " + std::string(stage) +
                       " split in different ways (" + std::to_string(count) + " and " + std::to_string(n) + ")");
    }
    count = n;
  }
  if (ec) throw FatalError("cannot read shard directory " + dir.string() + ": " + ec.message());
  if (count == 0) throw FatalError("no shards of " + std::string(stage) + " in " + dir.string());
  PartialResult merged;
  for (int k = 0; k < count; ++k) {
    const auto file = shard_file(dir, stage, k, count);
    if (!std::filesystem::exists(file)) throw FatalError("missing shard " + file.string());
    PartialResult part = PartialResult::read(file);
    if (part.stage() != stage || part.config() != config) {
      throw FatalError("shard " + file.string() +
                       " was made with other settings or input tables (seed, experiments, --quick, ...)\n  shard: " +
                       part.config() + "\n  now:   " + config);
    }
    if (part.range() != shard_range(total, k, count))
      throw FatalError("shard " + file.string() + " has the wrong index range");
    if (k == 0) {
      merged = std::move(part);
    } else {
      merged.append(part);
    }
  }
  return merged;
}

std::string files_fingerprint(const std::vector<std::filesystem::path>& files, FingerprintForm form) {
  std::uint64_t h = 1469598103934665603ULL;
  const auto add = [&h](unsigned char byte) {
    h ^= byte;
    h *= 1099511628211ULL;
  };
  for (const auto& file : files) {
    const std::string bytes = io::read_file(file);
    for (unsigned char ch : bytes) add(ch);
    // In the sized form the size closes each file's bytes: moving bytes from
    // one file to the next changes the hash.
    if (form == FingerprintForm::sized) {
      for (int k = 0; k < 8; ++k) add(static_cast<unsigned char>(static_cast<std::uint64_t>(bytes.size()) >> (8 * k)));
    }
  }
  if (form == FingerprintForm::joined) {
    std::ostringstream s;
    s << std::hex << h;
    return s.str();
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

void write_text_file(const std::filesystem::path& file, std::string_view text) {
  io::write_file_atomically(file, text);
}

}  // namespace ul::jobs
