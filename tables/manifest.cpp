// Reading and writing table manifests, and the check of a loaded table file
// against them.
#include "tables/manifest.hpp"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "io/errors.hpp"
#include "io/files.hpp"
#include "io/sha256.hpp"
#include "tables/table_files.hpp"
#include "tables/table_set_update.hpp"

namespace ul::tables {

namespace {

[[noreturn]] void malformed(const std::filesystem::path& file, int line, const std::string& what) {
  throw FatalError(file.string(), line, file.string() + ", line " + std::to_string(line) + ": " + what);
}

// Upper-case digits are refused because provenance_warning compares digests as plain strings, so
// each digest needs a single spelling.
bool is_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The whole value has to be consumed: from_chars stops at the first character it cannot use, so
// "12x" leaves res.ptr short of the end and is refused. "-1", an empty value and a number beyond
// 64 bits are refused too.
std::uint64_t count_field(const std::filesystem::path& file, int line, std::string_view key, std::string_view v) {
  std::uint64_t n = 0;
  const auto res = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || res.ec != std::errc() || res.ptr != v.data() + v.size()) {
    malformed(file, line, std::string(key) + "=" + std::string(v) + " is not a count");
  }
  return n;
}

ManifestEntry parse_line(const std::filesystem::path& file, int line, const std::string& text) {
  std::istringstream in(text);
  ManifestEntry e;
  in >> e.file;
  for (std::string token; in >> token;) {
    const auto eq = token.find('=');
    if (eq == std::string::npos || eq == 0) malformed(file, line, "\"" + token + "\" is not a key=value field");
    const std::string_view key = std::string_view(token).substr(0, eq);
    const std::string_view value = std::string_view(token).substr(eq + 1);
    if (key == "sha256") {
      if (!is_hex_digest(value))
        malformed(file, line, "sha256=" + std::string(value) + " is not 64 hexadecimal digits");
      e.sha256 = value;
    } else if (key == "stage") {
      e.stage = value;
    } else if (key == "mode") {
      e.mode = value;
    } else if (key == "seed") {
      e.seed = count_field(file, line, key, value);
    } else if (key == "experiments") {
      e.experiments = count_field(file, line, key, value);
    } else if (key == "generator") {
      e.generator = value;
    } else if (key == "version") {
      e.version = value;
    }
  }
  if (e.sha256.empty()) malformed(file, line, "the entry of " + e.file + " has no sha256 field");
  return e;
}

// The manifests of the shipped table sets the search path reaches (beside
// the program, installed), other than the one in `dir`.
std::vector<Manifest> other_manifests(const std::filesystem::path& dir) {
  std::vector<Manifest> out;
  for (const auto& place : table_search_path(kManifestName)) {
    std::error_code ec;
    // equivalent compares the directories themselves, so another spelling of `dir` or a link to it
    // is skipped as well. For a directory that does not exist it gives false with ec set, and
    // read_manifest then returns nullopt.
    if (std::filesystem::equivalent(place.parent_path(), dir, ec)) continue;
    try {
      if (auto m = read_manifest(place.parent_path())) out.push_back(std::move(*m));
    } catch (const FatalError&) {
      // A broken manifest elsewhere vouches for nothing.
    }
  }
  return out;
}

std::string experiments_text(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " experiment" : " experiments"); }

}  // namespace

// The first match wins. The pointer refers into entries, so it must not be used after put or
// another change to that vector.
const ManifestEntry* Manifest::find(std::string_view file) const {
  for (const auto& e : entries) {
    if (e.file == file) return &e;
  }
  return nullptr;
}

void Manifest::put(ManifestEntry entry) {
  for (auto& e : entries) {
    if (e.file == entry.file) {
      e = std::move(entry);
      return;
    }
  }
  entries.push_back(std::move(entry));
}

std::optional<Manifest> read_manifest(const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / kManifestName;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    throw FatalError(file.string(), 0, file.string() + ": cannot open file");
  }
  Manifest m;
  int line = 0;
  for (std::string text; std::getline(in, text);) {
    ++line;
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    m.entries.push_back(parse_line(file, line, text));
  }
  if (in.bad()) throw FatalError(file.string(), 0, file.string() + ": cannot read file");
  return m;
}

std::string manifest_text(const Manifest& manifest) {
  std::string s =
      "# Table files of this directory and how each was made (upperlim table manifest).\n"
      "# name, sha256 of its bytes, generator stage, mode (full: the stage's own number of experiments;\n"
      "# quick: --quick, for checking the tool; custom: --experiments; fixture: test tables), base seed,\n"
      "# Monte Carlo experiments behind its values, the program that wrote it and its version.\n";
  for (const auto& e : manifest.entries) {
    s += e.file + " sha256=" + e.sha256 + " stage=" + e.stage + " mode=" + e.mode + " seed=" + std::to_string(e.seed) +
         " experiments=" + std::to_string(e.experiments) + " generator=" + e.generator + " version=" + e.version + "\n";
  }
  return s;
}

void write_manifest(const std::filesystem::path& dir, const Manifest& manifest) {
  io::write_file_atomically(dir / kManifestName, manifest_text(manifest));
}

namespace {

// What the check of `file` against the manifests finds, or nothing.
std::optional<Warning> check_provenance(const std::filesystem::path& file, const std::function<std::string()>& hash) {
  const std::filesystem::path dir = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  const std::string name = file.filename().string();
  auto warning = [&file](Warning::Kind kind, std::string message) {
    return Warning{kind, file.string(), std::move(message)};
  };
  // A set being replaced (or whose replacement was interrupted) matches
  // neither manifest as a whole, whatever each file matches.
  if (std::string half = interrupted_switch(dir); !half.empty()) {
    return warning(Warning::Kind::HalfSwitchedTables, std::move(half));
  }
  std::optional<Manifest> beside;
  try {
    beside = read_manifest(dir);
  } catch (const FatalError& e) {
    return warning(Warning::Kind::UncheckedTable,
                   std::string(e.what()) + "; where the tables in " + dir.string() + " came from cannot be checked");
  }
  std::string digest;
  try {
    digest = hash();
  } catch (const FatalError& e) {
    return warning(Warning::Kind::UncheckedTable, std::string(e.what()) + "; where it came from cannot be checked");
  }
  const ManifestEntry* entry = beside ? beside->find(name) : nullptr;
  if (entry != nullptr && entry->sha256 == digest) {
    if (entry->mode == "quick") {
      return warning(Warning::Kind::QuickTables, "the tables in " + dir.string() + " were made with --quick (" + name +
                                                     ": " + experiments_text(entry->experiments) +
                                                     "), to check the generator only; limits computed " +
                                                     "from them are not accurate");
    }
    return std::nullopt;
  }
  // A copy of a shipped table is recognised by the shipped set's manifest.
  for (const auto& m : other_manifests(dir)) {
    const ManifestEntry* shipped = m.find(name);
    if (shipped != nullptr && shipped->sha256 == digest && shipped->mode != "quick") return std::nullopt;
  }
  std::string why = entry != nullptr ? " differs from the file its manifest lists" : " matches no table manifest";
  return warning(Warning::Kind::UnrecordedTable, name + " in " + dir.string() + why + " (SHA-256 " +
                                                     digest.substr(0, 16) + "...): where it came from is not recorded");
}

struct Warned {
  std::mutex lock;
  std::set<std::filesystem::path> dirs;  // directories already named in a warning
};

Warned& warned() {
  static Warned w;
  return w;
}

std::filesystem::path directory_of(const std::filesystem::path& file) {
  return std::filesystem::absolute(file).parent_path().lexically_normal();
}

}  // namespace

std::optional<Warning> provenance_check(const std::filesystem::path& file) {
  return check_provenance(file, [&file] { return io::sha256_file_hex(file); });
}

std::string provenance_warning(const std::filesystem::path& file) {
  const auto w = provenance_check(file);
  return w ? w->message : std::string();
}

std::string provenance_warning(const std::filesystem::path& file, std::string_view digest) {
  const auto w = check_provenance(file, [digest] { return std::string(digest); });
  return w ? w->message : std::string();
}

bool provenance_warned(const std::filesystem::path& file) noexcept {
  try {
    const std::filesystem::path dir = directory_of(file);
    Warned& w = warned();
    const std::lock_guard<std::mutex> hold(w.lock);
    return w.dirs.count(dir) != 0;
  } catch (...) {
    return false;
  }
}

namespace {
thread_local std::vector<Warning>* kept_warnings = nullptr;
}  // namespace

KeepProvenanceWarnings::KeepProvenanceWarnings(std::vector<Warning>& warnings) noexcept : previous_(kept_warnings) {
  kept_warnings = &warnings;
}

KeepProvenanceWarnings::~KeepProvenanceWarnings() { kept_warnings = previous_; }

std::vector<Warning>* KeepProvenanceWarnings::current() noexcept { return kept_warnings; }

void warn_about_provenance(const std::filesystem::path& file, const std::function<std::string()>& digest) noexcept {
  try {
    const std::filesystem::path dir = directory_of(file);
    Warned& w = warned();
    std::vector<Warning>* const keep = kept_warnings;
    bool printed = false;
    {
      const std::lock_guard<std::mutex> hold(w.lock);
      printed = w.dirs.count(dir) != 0;
    }
    if (printed && keep == nullptr) return;
    std::optional<Warning> found = check_provenance(file, digest);
    if (!found) return;
    const std::string line = "upperlim: warning: " + found->message;
    if (keep != nullptr) {
      // One warning per directory.
      bool have = false;
      for (const auto& k : *keep) have = have || directory_of(k.file) == dir;
      if (!have) keep->push_back(std::move(*found));
    }
    const std::lock_guard<std::mutex> hold(w.lock);
    if (!w.dirs.insert(dir).second) return;
    std::cerr << line << '\n' << std::flush;
  } catch (...) {
    // A warning must never end a computation.
  }
}

void warn_about_provenance(const std::filesystem::path& file) noexcept {
  warn_about_provenance(file, [&file] { return io::sha256_file_hex(file); });
}

}  // namespace ul::tables
