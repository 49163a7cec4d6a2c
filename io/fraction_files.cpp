#include "io/fraction_files.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "io/errors.hpp"
#include "io/fill.hpp"

namespace ul::io {

namespace {

constexpr const char* kStdinPath = "/dev/stdin";

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

std::string whole_file(const std::string& path) {
  const std::string name = display_name(path);
  struct Closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path == "-" ? kStdinPath : path.c_str(), "rb"));
  if (!file) throw FatalError(name, 0, name + ": cannot open file: " + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    text.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) throw FatalError(name, 0, name + ": cannot read file: " + std::strerror(errno));
  return text;
}

// One number a line, as written: blanks around it are ignored, a blank line
// or one that starts with '#' holds no value.
FractionFile read_list(const std::string& path) {
  FractionFile out;
  out.name = display_name(path);
  const std::string text = whole_file(path);
  std::string_view rest = text;
  std::int64_t line_no = 0;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    ++line_no;
    const auto b = line.find_first_not_of(" \t\r");
    if (b == std::string_view::npos || line[b] == '#') continue;
    const auto e = line.find_last_not_of(" \t\r");
    std::string_view field = line.substr(b, e - b + 1);
    std::string_view digits = field;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    double v = 0.0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (res.ec != std::errc() || res.ptr != digits.data() + digits.size() || digits.empty()) {
      throw FatalError(out.name, line_no, out.name + ", line " + std::to_string(line_no) + ": \"" + std::string(field) +
                       "\" is not a number (one fraction a line is expected)");
    }
    out.values.push_back(v);
    out.lines.push_back(line_no);
  }
  return out;
}

}  // namespace

FractionFile read_events(const std::string& path, Layout layout) {
  if (layout == Layout::List) return read_list(path);
  FractionFile out;
  out.name = display_name(path);
  std::vector<double> FC;
  std::int64_t n = 0;
  fillfc(FC, n, out.scale_den, out.scale_num, out.pass_value, path == "-" ? kStdinPath : path);
  out.values.assign(FC.begin() + 1, FC.begin() + 1 + n);
  for (std::int64_t i = 1; i <= n; ++i) out.lines.push_back(i + 3);
  return out;
}

FractionFile read_background(const std::string& path, Layout layout) {
  if (layout == Layout::List) return read_list(path);
  FractionFile out;
  out.name = display_name(path);
  std::vector<double> FB;
  double leading = 0.0;
  fillfb(FB, leading, path == "-" ? kStdinPath : path);
  out.values.assign(FB.begin() + 1, FB.end() - 1);
  for (std::size_t i = 1; i <= out.values.size(); ++i) out.lines.push_back(static_cast<std::int64_t>(i) + 1);
  return out;
}

}  // namespace ul::io
