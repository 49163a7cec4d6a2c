#include "io/fraction_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "io/errors.hpp"
#include "io/format.hpp"
#include "io/record_reader.hpp"

namespace ul::io {

namespace {

constexpr const char* kStdinPath = "/dev/stdin";

std::string display_name(const std::string& path) { return path == "-" ? "stdin" : path; }

std::string line_text(const std::string& name, std::int64_t line) { return name + ", line " + std::to_string(line); }

// The whole file, refused as soon as a line grows beyond kMaxLineBytes or
// the file beyond kMaxFileBytes (standard input may never end).
std::string bounded_text(const std::string& path, const std::string& name, std::size_t max_line = kMaxLineBytes) {
  struct Closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(path == "-" ? kStdinPath : path.c_str(), "rb"));
  if (!file) throw FatalError(name, 0, name + ": cannot open file: " + std::strerror(errno));
  struct stat st {};
  if (::fstat(::fileno(file.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw FatalError(name, 0, name + ": is a directory, not a file");
  }
  std::string text;
  std::size_t line_start = 0;
  std::int64_t line = 1;
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    const std::size_t before = text.size();
    text.append(chunk, got);
    for (std::size_t i = before; i < text.size(); ++i) {
      if (text[i] == '\n') {
        line_start = i + 1;
        ++line;
      }
    }
    if (max_line != 0 && text.size() - line_start > max_line) {
      throw FatalError(name, line,
                       line_text(name, line) + ": longer than " + std::to_string(max_line) +
                           " characters; this is not a text of fractions");
    }
    if (text.size() > kMaxFileBytes) {
      throw FatalError(name, line,
                       name + ": larger than " + std::to_string(kMaxFileBytes) +
                           " bytes; this is not a "
                           "file of fractions the program can take");
    }
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) throw FatalError(name, 0, name + ": cannot read file: " + std::strerror(errno));
  return text;
}

void too_many(const std::string& name, std::int64_t line, std::size_t max, const char* what) {
  throw FatalError(name, line,
                   line_text(name, line) + ": more than " + std::to_string(max) + " " + what + "; at most " +
                       std::to_string(max) + " are accepted");
}

bool to_number(std::string_view field, double& v) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  const auto res = std::from_chars(field.data(), field.data() + field.size(), v);
  return !field.empty() && res.ec == std::errc() && res.ptr == field.data() + field.size();
}

// Calls f(line_number, line) for every line that is neither blank nor a
// comment, without its surrounding blanks.
template <class F>
void for_each_data_line(std::string_view text, F&& f) {
  std::int64_t line_no = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++line_no;
    const auto b = line.find_first_not_of(" \t\r");
    if (b == std::string_view::npos || line[b] == '#') continue;
    const auto e = line.find_last_not_of(" \t\r");
    if (!f(line_no, line.substr(b, e - b + 1))) return;
  }
}

// One number a line, as written.
FractionFile read_list(const FractionSource& s, const char* what) {
  FractionFile out;
  out.name = display_name(s.path);
  const std::string text = bounded_text(s.path, out.name);
  for_each_data_line(text, [&](std::int64_t line_no, std::string_view field) {
    double v = 0.0;
    if (!to_number(field, v)) {
      throw FatalError(out.name, line_no,
                       line_text(out.name, line_no) + ": \"" + std::string(field) +
                           "\" is not a number (one fraction a line is expected)");
    }
    if (s.max_values != 0 && out.values.size() == s.max_values) too_many(out.name, line_no, s.max_values, what);
    out.values.push_back(v);
    out.lines.push_back(line_no);
    return true;
  });
  return out;
}

// The fields of a table's line: separated by commas when the header has
// one, by blanks otherwise; each without its blanks and enclosing quotes.
std::vector<std::string_view> fields_of(std::string_view line, bool comma) {
  std::vector<std::string_view> out;
  auto trimmed = [](std::string_view f) {
    const auto b = f.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return std::string_view();
    f = f.substr(b, f.find_last_not_of(" \t\r") - b + 1);
    if (f.size() >= 2 && (f.front() == '"' || f.front() == '\'') && f.back() == f.front())
      f = f.substr(1, f.size() - 2);
    return f;
  };
  if (comma) {
    for (;;) {
      const auto c = line.find(',');
      out.push_back(trimmed(line.substr(0, c)));
      if (c == std::string_view::npos) break;
      line.remove_prefix(c + 1);
    }
  } else {
    std::size_t p = 0;
    while ((p = line.find_first_not_of(" \t\r", p)) != std::string_view::npos) {
      const auto e = line.find_first_of(" \t\r", p);
      out.push_back(trimmed(line.substr(p, e - p)));
      p = e;
    }
  }
  return out;
}

// The named column of a table whose first data line is its header.
FractionFile read_table(const FractionSource& s, const char* what) {
  FractionFile out;
  out.name = display_name(s.path);
  const std::string text = bounded_text(s.path, out.name);
  bool comma = false;
  std::size_t columns = 0;
  std::size_t column = 0;
  bool header_seen = false;
  for_each_data_line(text, [&](std::int64_t line_no, std::string_view line) {
    if (!header_seen) {
      header_seen = true;
      comma = line.find(',') != std::string_view::npos;
      const auto names = fields_of(line, comma);
      const auto at = std::find(names.begin(), names.end(), std::string_view(s.column));
      if (at == names.end()) {
        std::string list;
        for (const auto& n : names) list += (list.empty() ? "" : ", ") + std::string(n);
        throw FatalError(out.name, line_no,
                         line_text(out.name, line_no) + ": the header line has no column \"" + s.column +
                             "\" (its columns: " + list + ")");
      }
      columns = names.size();
      column = static_cast<std::size_t>(at - names.begin());
      return true;
    }
    const auto f = fields_of(line, comma);
    if (f.size() != columns) {
      throw FatalError(out.name, line_no,
                       line_text(out.name, line_no) + ": " + std::to_string(f.size()) +
                           " fields where the header line has " + std::to_string(columns));
    }
    double v = 0.0;
    if (!to_number(f[column], v)) {
      throw FatalError(out.name, line_no,
                       line_text(out.name, line_no) + ", column " + s.column + ": \"" + std::string(f[column]) +
                           "\" is not a number");
    }
    if (s.max_values != 0 && out.values.size() == s.max_values) too_many(out.name, line_no, s.max_values, what);
    out.values.push_back(v);
    out.lines.push_back(line_no);
    return true;
  });
  if (!header_seen) throw FatalError(out.name, 0, out.name + ": no header line naming the columns");
  return out;
}

// A NumPy .npy file: magic, version, header length, a Python dict literal
// with 'descr', 'fortran_order' and 'shape', then the raw array.
FractionFile read_npy(const FractionSource& s, const char* what) {
  FractionFile out;
  out.name = display_name(s.path);
  out.unit = "element";
  const std::string& name = out.name;
  auto refuse = [&](const std::string& why) -> void {
    throw FatalError(name, 0,
                     name + ": " + why +
                         " (a .npy file of a 1-D float64 or float32 array, little "
                         "endian, is expected)");
  };
  struct Closer {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(s.path == "-" ? kStdinPath : s.path.c_str(), "rb"));
  if (!file) throw FatalError(name, 0, name + ": cannot open file: " + std::strerror(errno));
  auto read_exactly = [&](std::size_t n) {
    std::string b(n, '\0');
    if (std::fread(b.data(), 1, n, file.get()) != n) {
      if (std::ferror(file.get())) throw FatalError(name, 0, name + ": cannot read file: " + std::strerror(errno));
      refuse("the file ends early");
    }
    return b;
  };
  const std::string lead = read_exactly(8);
  if (lead.compare(0, 6, "\x93NUMPY") != 0) refuse("not a NumPy file (no \\x93NUMPY magic)");
  const auto major = static_cast<unsigned char>(lead[6]);
  if (major < 1 || major > 3) refuse("NumPy format version " + std::to_string(major) + " is not known");
  const std::string len_bytes = read_exactly(major == 1 ? 2 : 4);
  std::size_t header_len = 0;
  for (std::size_t i = len_bytes.size(); i-- > 0;)
    header_len = header_len * 256 + static_cast<unsigned char>(len_bytes[i]);
  if (header_len > kMaxLineBytes) refuse("a header of " + std::to_string(header_len) + " bytes");
  const std::string header = read_exactly(header_len);
  auto value_of = [&](const std::string& key) {
    const auto k = header.find("'" + key + "'");
    if (k == std::string::npos) refuse("the header has no '" + key + "'");
    auto v = header.find(':', k);
    if (v == std::string::npos) refuse("the header's '" + key + "' has no value");
    v = header.find_first_not_of(' ', v + 1);
    const auto end = header.find_first_of(header[v] == '(' ? ")" : ",}", header[v] == '(' ? v : v);
    return header.substr(v, end == std::string::npos ? std::string::npos : end - v + (header[v] == '(' ? 1 : 0));
  };
  const std::string descr = value_of("descr");
  std::size_t item = 0;
  if (descr == "'<f8'") {
    item = 8;
  } else if (descr == "'<f4'") {
    item = 4;
  } else {
    refuse("the array's type is " + descr + ", not '<f8' or '<f4'");
  }
  if (value_of("fortran_order") != "False") refuse("a Fortran-ordered array");
  const std::string shape = value_of("shape");
  // "(N,)" is one dimension; "()" a scalar, "(N, M)" two.
  std::size_t n = 0;
  const auto comma = shape.find(',');
  if (shape.size() < 4 || comma == std::string::npos || shape.find_first_not_of(" )", comma + 1) != std::string::npos) {
    refuse("the array's shape is " + shape + ", not one dimension");
  }
  const auto digits = shape.substr(1, comma - 1);
  const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (res.ec != std::errc() || res.ptr != digits.data() + digits.size()) refuse("the array's shape is " + shape);
  if (s.max_values != 0 && n > s.max_values) {
    throw FatalError(
        name, 0,
        name + ": " + std::to_string(n) + " " + what + "; at most " + std::to_string(s.max_values) + " are accepted");
  }
  if (n > kMaxFileBytes / item) refuse("an array of " + std::to_string(n) + " elements");
  const std::string data = read_exactly(n * item);
  if (std::fgetc(file.get()) != EOF) refuse("more bytes after the " + std::to_string(n) + " elements its header gives");
  out.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (item == 8) {
      std::memcpy(&out.values[i], data.data() + 8 * i, 8);
    } else {
      float f = 0.0F;
      std::memcpy(&f, data.data() + 4 * i, 4);
      out.values[i] = f;
    }
    out.lines.push_back(static_cast<std::int64_t>(i));
  }
  return out;
}

// The number of lines of a text (a last line without its newline counts).
std::int64_t line_count(std::string_view text) {
  const auto n = static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
  return n + (!text.empty() && text.back() != '\n' ? 1 : 0);
}

// One E12.6 fraction a line after `header_lines` lines, until end of file.
void read_fixed_fractions(RecordReader& in, FractionFile& out, std::int64_t header_lines) {
  static const Format e12("(E12.6)");
  double value = 0.0;
  while (in.read(e12, {value}, AtEnd::Report)) {
    out.values.push_back(value);
    out.lines.push_back(static_cast<std::int64_t>(out.values.size()) + header_lines);
  }
}

}  // namespace

std::string input_name(const std::string& path) { return display_name(path); }

std::string read_input(const std::string& path, std::size_t max_line_bytes) {
  return bounded_text(path, display_name(path), max_line_bytes);
}

FractionFile read_events(const FractionSource& s) {
  if (s.layout == Layout::List) return read_list(s, "events");
  if (s.layout == Layout::Table) return read_table(s, "events");
  if (s.layout == Layout::Npy) return read_npy(s, "events");
  FractionFile out;
  out.name = display_name(s.path);
  std::string text = bounded_text(s.path, out.name);
  if (s.max_values != 0 && line_count(text) > static_cast<std::int64_t>(s.max_values) + 3) {
    too_many(out.name, static_cast<std::int64_t>(s.max_values) + 4, s.max_values, "events");
  }
  static const Format e12("(E12.6)");
  static const Format f10("(F10.6)");
  RecordReader in = RecordReader::from_text(std::move(text), out.name);
  in.read(e12, {out.scale_num});
  in.read(f10, {out.pass_value});
  in.read(e12, {out.scale_den});
  read_fixed_fractions(in, out, 3);
  return out;
}

FractionFile read_background(const FractionSource& s) {
  if (s.layout == Layout::List) return read_list(s, "fractions");
  if (s.layout == Layout::Table) return read_table(s, "fractions");
  if (s.layout == Layout::Npy) return read_npy(s, "fractions");
  FractionFile out;
  out.name = display_name(s.path);
  std::string text = bounded_text(s.path, out.name);
  if (s.max_values != 0 && line_count(text) > static_cast<std::int64_t>(s.max_values) + 1) {
    too_many(out.name, static_cast<std::int64_t>(s.max_values) + 2, s.max_values, "fractions");
  }
  static const Format e12("(E12.6)");
  RecordReader in = RecordReader::from_text(std::move(text), out.name);
  double leading = 0.0;
  in.read(e12, {leading});
  read_fixed_fractions(in, out, 1);
  return out;
}

}  // namespace ul::io
