// Finding the table files, the loaders' shared error handling, and the
// stores of loaded tables.
#include "tables/table_files.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "base/parallel.hpp"
#include "detail/install_location.hpp"
#include "detail/loading.hpp"
#include "io/errors.hpp"
#include "io/sha256.hpp"
#include "tables/lookups.hpp"
#include "tables/manifest.hpp"
#include "tables/store.hpp"

#ifndef UPPERLIM_INSTALLED_DATADIR
#error "UPPERLIM_INSTALLED_DATADIR must name the installed data directory"
#endif

namespace ul::tables {

namespace detail {
namespace {

std::filesystem::path& installed_directory() {
  static std::filesystem::path dir;
  return dir;
}

// Gives directories one spelling so that table_search_path can spot repeats. Only the text is
// normalised: links are not followed and the path need not exist. If the absolute path cannot be
// formed, the given one is used.
std::filesystem::path absolute_or_given(const std::filesystem::path& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p.lexically_normal() : a.lexically_normal();
}

// Unset, empty and "0" mean off; any other value, even "false", means on.
bool verbose() {
  const char* v = std::getenv("UPPERLIM_VERBOSE");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

}  // namespace

io::RecordReader open_table(const TableSource& source, std::string_view file_name) {
  const auto path = source.directory ? locate_table_in(*source.directory, file_name) : locate_table(file_name);
  io::RecordReader r(path, path.string());
  // Every line of a table is fixed by its layout: nothing may follow the
  // fields a line holds.
  r.set_text_after_fields_is_error(true);
  return r;
}

namespace {
std::atomic<int> spare_threads_set{-1};
}  // namespace

void set_spare_threads(int threads) noexcept { spare_threads_set.store(threads); }

unsigned spare_threads() noexcept {
  if (const int set = spare_threads_set.load(); set >= 0) return static_cast<unsigned>(set);
  static const unsigned spare = [] {
    const auto hardware = static_cast<unsigned>(thread_count(0));
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr || hardware == 0) {
      if (f != nullptr) std::fclose(f);
      return 0U;
    }
    double load = 0.0;
    const bool read = std::fscanf(f, "%lf", &load) == 1;
    std::fclose(f);
    if (!read || !(load >= 0.0)) return 0U;
    const double idle = static_cast<double>(hardware) - load - 1.0;  // less this thread
    return idle < 1.0 ? 0U : static_cast<unsigned>(std::min(3.0, idle));
  }();
  return spare;
}

TableDigest::TableDigest(const io::RecordReader& reader) : reader_(reader) {
  if (KeepProvenanceWarnings::current() == nullptr && provenance_warned(reader.name())) return;
  const auto hash = [text = reader.text()] { return io::sha256_hex(text); };
  // On another thread while the file is parsed where a core is idle; else
  // at the end of the load, on this one.
  try {
    if (spare_threads() > 0) {
      digest_ = std::async(std::launch::async, hash);
      return;
    }
  } catch (const std::system_error&) {
  }
  digest_ = std::async(std::launch::deferred, hash);
}

TableDigest::~TableDigest() {
  // A load that failed still waits for the hash, which reads its text.
  if (digest_.valid()) digest_.wait();
}

void TableDigest::check_provenance() {
  if (!digest_.valid()) return;
  warn_about_provenance(reader_.name(), [this] { return digest_.get(); });
}

void expect_end(const io::RecordReader& reader, std::string_view what) {
  const std::size_t line = reader.first_text_line_after();
  if (line == 0) return;
  reject(reader, static_cast<std::int64_t>(line),
         "text after the end of the table (" + std::string(what) + " ends at line " +
             std::to_string(reader.line_number()) + ")");
}

void check_probability(const io::RecordReader& reader, std::int64_t line, std::string_view what, double value) {
  if (value >= 0.0 && value <= 1.0) return;
  reject(reader, line, std::string(what) + " is " + number_text(value) + ", not a probability from 0 to 1");
}

void reject(const io::RecordReader& reader, std::int64_t line, std::string_view what) {
  std::string msg = reader.name();
  msg += ", line ";
  msg += std::to_string(line);
  msg += ": ";
  msg += what;
  throw FatalError(reader.name(), line, msg);
}

// to_chars gives the shortest text that reads back as the same double, so a value just off the
// grid never prints the same as the expected one.
std::string number_text(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

void check_grid_point(const io::RecordReader& reader, std::int64_t line, std::string_view what, std::int64_t index,
                      double value, double expected, double tolerance) {
  if (std::fabs(value - expected) <= tolerance) return;
  std::string msg(what);
  msg += ' ';
  msg += std::to_string(index);
  msg += " is ";
  msg += number_text(value);
  msg += ", off the grid the lookup assumes (";
  msg += number_text(expected);
  msg += ")";
  reject(reader, line, msg);
}

void check_count(const io::RecordReader& reader, std::int64_t line, std::string_view what, std::int64_t count,
                 std::int64_t lo, std::int64_t hi) {
  if (count >= lo && count <= hi) return;
  std::string msg(what);
  msg += " is ";
  msg += std::to_string(count);
  msg += "; the table needs from ";
  msg += std::to_string(lo);
  msg += " to ";
  msg += std::to_string(hi);
  reject(reader, line, msg);
}

}  // namespace detail

std::vector<std::filesystem::path> table_search_path(std::string_view file_name) {
  std::vector<std::filesystem::path> dirs;
  auto add = [&dirs](const std::filesystem::path& d) {
    if (d.empty()) return;
    const auto a = detail::absolute_or_given(d);
    for (const auto& seen : dirs) {
      if (seen == a) return;
    }
    dirs.push_back(a);
  };
  add(".");
  if (const char* env = std::getenv("UPPERLIM_TABLES"); env != nullptr) add(env);
  // The tables installed with the calling module (a pip-installed Python
  // package keeps its own), then those of the tree holding the code.
  if (!detail::installed_directory().empty()) add(detail::installed_directory());
  for (const auto& d : detail::installed_table_directories()) add(d);
  add(UPPERLIM_INSTALLED_DATADIR);

  std::vector<std::filesystem::path> places;
  places.reserve(dirs.size());
  for (const auto& d : dirs) places.push_back(d / std::filesystem::path(file_name));
  return places;
}

namespace {

// The order of `places` decides. With the error code, a place that cannot be examined counts as
// having no file, and the search moves on instead of throwing.
std::filesystem::path first_existing(std::string_view file_name, const std::vector<std::filesystem::path>& places) {
  for (const auto& p : places) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) {
      if (detail::verbose()) std::cerr << "upperlim: table " << file_name << " taken from " << p.string() << '\n';
      return p;
    }
  }
  std::string msg = "table file ";
  msg += file_name;
  msg += " not found; looked in:";
  for (const auto& p : places) {
    msg += ' ';
    msg += p.string();
    // p refers to the vector's own element, so comparing addresses finds the last place and leaves
    // out its comma.
    msg += (&p == &places.back()) ? "" : ",";
  }
  throw TableError(std::string(file_name), msg);
}

}  // namespace

std::filesystem::path locate_table(std::string_view file_name) {
  return first_existing(file_name, table_search_path(file_name));
}

std::filesystem::path locate_table_in(const std::filesystem::path& dir, std::string_view file_name) {
  // A list of one place gives the same test and the same message as the full search, without its
  // fallbacks.
  return first_existing(file_name, {detail::absolute_or_given(dir) / std::filesystem::path(file_name)});
}

void set_installed_table_directory(std::filesystem::path dir) { detail::installed_directory() = std::move(dir); }

namespace detail {
namespace {

// A loader's failure as the error of its table file.
template <class Load>
auto loading(std::string_view file_name, Load&& load) {
  try {
    return load();
  } catch (const TableError&) {
    throw;
  } catch (const FatalError& e) {
    throw TableError(std::string(file_name), e);
  }
}

}  // namespace
}  // namespace detail

}  // namespace ul::tables

namespace ul {

namespace detail {

using namespace tables::detail;

const CMaxMain& TableStore::cmax_main() const {
  return cmax_main_.get([&] { return loading("CMaxf.txt", [&] { return load_cmax_main(source_); }); });
}
const CMaxLow& TableStore::cmax_low() const {
  return cmax_low_.get([&] {
    // The low table is loaded against the main one, so the main table comes first, and outside
    // loading: its failure then belongs to CMaxf.txt. The dependence must stay one-way, so loading
    // the main table must not ask for the low one.
    const CMaxMain& main = cmax_main();
    return loading("CMaxfLow.txt", [&] { return load_cmax_low(source_, main); });
  });
}
const CMaxThird& TableStore::cmax_third() const {
  return cmax_third_.get([&] { return loading("CMaxflowNew.txt", [&] { return load_cmax_third(source_); }); });
}
const CLTab& TableStore::conf_lev() const {
  return conf_lev_.get([&] { return loading("CLtable.txt", [&] { return load_conf_lev(source_); }); });
}
const CLTabNew& TableStore::conf_lev_new() const {
  return conf_lev_new_.get([&] { return loading("CLtableNew.txt", [&] { return load_conf_lev_new(source_); }); });
}
const CinfCom& TableStore::cinf() const {
  return cinf_.get([&] { return loading("ymintable.txt", [&] { return load_cinf(source_); }); });
}
const YvsCLfCom& TableStore::y_vs_clf() const {
  return y_vs_clf_.get([&] { return loading("y_vs_CLf.txt", [&] { return load_y_vs_clf(source_); }); });
}

// Out of line: the records are released here, in the library.
TableStore::~TableStore() = default;

// Calls each accessor only for its loading, so that a missing or malformed table is reported here
// and not at some later lookup.
void TableStore::load_all() const {
  (void)cmax_main();
  (void)cmax_low();
  (void)cmax_third();
  (void)conf_lev();
  (void)conf_lev_new();
  (void)cinf();
  (void)y_vs_clf();
}

void TableStore::load_all_keeping_warnings() {
  const tables::KeepProvenanceWarnings keep(warnings_);
  load_all();
}

// The low table was built from the main one and is dropped before it; resetting the main table
// alone would leave a low table that belongs to the previous main table.
void TableStore::reset_cmax() {
  cmax_third_.reset();
  cmax_low_.reset();
  cmax_main_.reset();
}

void TableStore::reset_conf_lev_new() { conf_lev_new_.reset(); }

}  // namespace detail

}  // namespace ul
