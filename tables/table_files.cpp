// Finding the table files, the loaders' shared error handling, and the reset
// of every table routine.
#include "tables/table_files.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

#include "io/errors.hpp"
#include "tables/detail/loading.hpp"

#ifndef UPPERLIM_INSTALLED_DATADIR
#error "UPPERLIM_INSTALLED_DATADIR must name the installed data directory"
#endif

namespace ul::tables {

namespace detail {
namespace {

std::filesystem::path& caller_directory() {
  static std::filesystem::path dir;
  return dir;
}

std::filesystem::path& installed_directory() {
  static std::filesystem::path dir;
  return dir;
}

std::filesystem::path absolute_or_given(const std::filesystem::path& p) {
  std::error_code ec;
  auto a = std::filesystem::absolute(p, ec);
  return ec ? p.lexically_normal() : a.lexically_normal();
}

/// <directory of the running program>/../share/upperlim, or empty when the
/// program's path cannot be read.
std::filesystem::path beside_program() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return (exe.parent_path() / ".." / "share" / "upperlim").lexically_normal();
}

bool verbose() {
  const char* v = std::getenv("UPPERLIM_VERBOSE");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

}  // namespace

io::RecordReader open_table(std::string_view file_name) {
  const auto path = locate_table(file_name);
  return io::RecordReader(path, path.string());
}

void reject(const io::RecordReader& reader, std::int64_t line, std::string_view what) {
  std::string msg = reader.name();
  msg += ", line ";
  msg += std::to_string(line);
  msg += ": ";
  msg += what;
  throw FatalError(msg);
}

std::string number_text(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

void check_grid_point(const io::RecordReader& reader, std::int64_t line, std::string_view what,
                      std::int64_t index, double value, double expected, double tolerance) {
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

void check_count(const io::RecordReader& reader, std::int64_t line, std::string_view what,
                 std::int64_t count, std::int64_t lo, std::int64_t hi) {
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
  if (!detail::caller_directory().empty()) {
    add(detail::caller_directory());
  } else {
    add(".");
    if (const char* env = std::getenv("UPPERLIM_TABLES"); env != nullptr) add(env);
    if (!detail::installed_directory().empty()) {
      add(detail::installed_directory());
    } else {
      add(detail::beside_program());
      add(UPPERLIM_INSTALLED_DATADIR);
    }
  }

  std::vector<std::filesystem::path> places;
  places.reserve(dirs.size());
  for (const auto& d : dirs) places.push_back(d / std::filesystem::path(file_name));
  return places;
}

std::filesystem::path locate_table(std::string_view file_name) {
  const auto places = table_search_path(file_name);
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
    msg += (&p == &places.back()) ? "" : ",";
  }
  throw FatalError(msg);
}

void set_table_directory(std::filesystem::path dir) { detail::caller_directory() = std::move(dir); }

void set_installed_table_directory(std::filesystem::path dir) { detail::installed_directory() = std::move(dir); }

void reset_tables() {
  detail::reset_cmaxinf();
  detail::reset_conf_lev();
  detail::reset_conf_lev_new();
  detail::reset_cinf();
  detail::reset_y_vs_clf();
}

}  // namespace ul::tables
