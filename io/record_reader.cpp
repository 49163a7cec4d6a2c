#include "io/record_reader.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "detail/plain_real.hpp"
#include "io/errors.hpp"
#include "io/field_parse.hpp"

namespace ul::io {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

std::string descriptor_text(const Descriptor& d) {
  switch (d.op) {
    case Op::Int: return "I" + std::to_string(d.width);
    case Op::Fixed: return "F" + std::to_string(d.width) + "." + std::to_string(d.digits);
    case Op::Exp: return "E" + std::to_string(d.width) + "." + std::to_string(d.digits);
    case Op::DExp: return "D" + std::to_string(d.width) + "." + std::to_string(d.digits);
    default: return "?";
  }
}

// The lines and line lengths of text as it arrives, against the bounds.
class LineBounds {
 public:
  LineBounds(const std::string& name, const ReadLimits& limits) : name_(name), limits_(limits) {}

  void take(std::string_view more) {
    if (limits_.max_lines == 0 && limits_.max_line_length == 0) return;
    while (!more.empty()) {
      start_line();
      const void* nl = std::memchr(more.data(), '\n', more.size());
      const std::size_t upto = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - more.data()) : more.size();
      length_ += upto;
      if (limits_.max_line_length != 0 && length_ > limits_.max_line_length) too_long();
      if (nl == nullptr) return;
      length_ = 0;
      open_ = false;
      more.remove_prefix(upto + 1);
    }
  }

 private:
  void start_line() {
    if (open_) return;
    open_ = true;
    ++lines_;
    if (limits_.max_lines != 0 && lines_ > limits_.max_lines) {
      throw FatalError(
          name_, static_cast<std::int64_t>(lines_),
          name_ + ", line " + std::to_string(lines_) + ": the file goes on beyond the " +
              (limits_.lines_meaning.empty() ? std::to_string(limits_.max_lines) + " lines" : limits_.lines_meaning) +
              " it may hold; it was not read further");
    }
  }
  [[noreturn]] void too_long() const {
    throw FatalError(name_, static_cast<std::int64_t>(lines_),
                     name_ + ", line " + std::to_string(lines_) + ": longer than " +
                         std::to_string(limits_.max_line_length) +
                         " characters, which is no line of this file's layout; it was not read further");
  }

  const std::string& name_;
  const ReadLimits& limits_;
  std::size_t lines_ = 0;
  std::size_t length_ = 0;
  bool open_ = false;
};

[[noreturn]] void too_large(const std::string& name, std::size_t max_bytes) {
  throw FatalError(name, 0,
                   name + ": larger than " + std::to_string(max_bytes) +
                       " bytes, more than this file's layout holds; it was not read further");
}

}  // namespace

std::string read_bounded(std::FILE* file, const std::string& name, const ReadLimits& limits, std::uintmax_t size_hint) {
  LineBounds bounds(name, limits);
  std::string text;
  // A regular file is read in one piece into a buffer of its size (no
  // regrowth and copying of the text); whatever follows (a file that grew,
  // or one whose size is not known) in chunks.
  if (size_hint > 0) {
    if (limits.max_bytes != 0 && size_hint > limits.max_bytes) too_large(name, limits.max_bytes);
    text.resize(static_cast<std::size_t>(size_hint));
    text.resize(std::fread(text.data(), 1, text.size(), file));
    bounds.take(text);
  }
  char chunk[1 << 16];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file);
    if (limits.max_bytes != 0 && text.size() + got > limits.max_bytes) too_large(name, limits.max_bytes);
    bounds.take(std::string_view(chunk, got));
    text.append(chunk, got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file)) throw FatalError(name, 0, name + ": cannot read file: " + std::strerror(errno));
  return text;
}

RecordReader::RecordReader(const std::filesystem::path& path, std::string name, const ReadLimits& limits)
    : name_(name.empty() ? path.string() : std::move(name)) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    throw FatalError(name_, 0, name_ + ": cannot open file: " + std::strerror(errno));
  }
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  owner_ = std::make_shared<const std::string>(read_bounded(file.get(), name_, limits, size_error ? 0 : size));
  text_ = *owner_;
}

RecordReader RecordReader::from_text(std::string text, std::string name) {
  RecordReader r;
  r.owner_ = std::make_shared<const std::string>(std::move(text));
  r.text_ = *r.owner_;
  r.name_ = std::move(name);
  return r;
}

RecordReader::Lines RecordReader::lines_ahead(std::size_t step) const {
  Lines out;
  if (step == 0) step = 1;
  const char* const begin = text_.data();
  const std::size_t size = text_.size();
  std::size_t p = pos_;
  out.starts.push_back(p);
  // Every line ends at a newline or at the end of the text (a last line
  // without one counts, as next_line reads it). The newlines are found 16
  // bytes at a time.
  const auto newline_at = [&](std::size_t q) {
    ++out.count;
    if (out.count % step == 0) out.starts.push_back(q + 1);
  };
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  for (; p + 16 <= size; p += 16) {
    auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + p)), nl)));
    while (mask != 0) {
      newline_at(p + static_cast<std::size_t>(__builtin_ctz(mask)));
      mask &= mask - 1;
    }
  }
#endif
  for (; p < size; ++p) {
    if (begin[p] == '\n') newline_at(p);
  }
  // A last line without its newline.
  if (size > pos_ && begin[size - 1] != '\n') {
    ++out.count;
    if (out.count % step == 0) out.starts.push_back(size);
  }
  if (out.starts.back() != size) out.starts.push_back(size);
  return out;
}

RecordReader RecordReader::part(std::size_t begin, std::size_t end, std::int64_t line_before) const {
  RecordReader r;
  r.name_ = name_;
  r.owner_ = owner_;
  r.text_ = text_.substr(begin, end - begin);
  r.line_ = line_before;
  r.text_after_fields_is_error_ = text_after_fields_is_error_;
  return r;
}

void RecordReader::skip_to(std::size_t pos, std::int64_t lines) noexcept {
  pos_ = pos;
  line_ += lines;
}

std::string_view RecordReader::next_line() noexcept {
  std::string_view rest = std::string_view(text_).substr(pos_);
  std::size_t nl = rest.find('\n');
  std::string_view line = rest.substr(0, nl);
  pos_ = nl == std::string_view::npos ? text_.size() : pos_ + nl + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // lines ended by CR LF
  ++line_;
  return line;
}

bool RecordReader::skip_line() noexcept {
  if (at_end()) return false;
  next_line();
  return true;
}

std::size_t RecordReader::lines_left_at_least(std::size_t wanted) const noexcept {
  std::size_t count = 0;
  std::size_t p = pos_;
  while (count < wanted && p < text_.size()) {
    const void* nl = std::memchr(text_.data() + p, '\n', text_.size() - p);
    ++count;
    p = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) + 1 : text_.size();
  }
  return count;
}

void RecordReader::check_rest_of_line(std::string_view line, std::size_t used, const Format& format) const {
  if (line.size() <= used) return;
  const std::size_t extra = line.find_first_not_of(" \t\r", used);
  if (extra == std::string_view::npos) return;
  throw FatalError(name_ + ", line " + std::to_string(line_) + ", column " + std::to_string(extra + 1) +
                   ": text after the " + std::to_string(used) + " columns that " + format.literal() +
                   " reads from this line");
}

std::size_t RecordReader::first_text_line_after() const noexcept {
  std::size_t p = pos_;
  std::int64_t line = line_;
  while (p < text_.size()) {
    ++line;
    const std::size_t nl = text_.find('\n', p);
    const std::string_view l = text_.substr(p, nl == std::string_view::npos ? std::string_view::npos : nl - p);
    if (l.find_first_not_of(" \t\r") != std::string_view::npos) return static_cast<std::size_t>(line);
    p = nl == std::string_view::npos ? text_.size() : nl + 1;
  }
  return 0;
}

void RecordReader::fail_end_of_file(const Format& format) const {
  throw FatalError(
      name_, static_cast<std::int64_t>(line_ + 1),
      name_ + ", line " + std::to_string(line_ + 1) + ": unexpected end of file (reading " + format.literal() + ")");
}

void RecordReader::fail_field(std::string_view field, std::size_t first_column, std::size_t index, const Descriptor& d,
                              std::errc ec) const {
  std::string msg = name_ + ", line " + std::to_string(line_) + ", field " + std::to_string(index) + " (columns " +
                    std::to_string(first_column) + "-" +
                    std::to_string(first_column + static_cast<std::size_t>(d.width) - 1) + ", " + descriptor_text(d) +
                    "): \"" + std::string(field) + "\" ";
  msg += ec == std::errc::result_out_of_range ? "is out of range" : "is not a number";
  throw FatalError(name_, static_cast<std::int64_t>(line_), msg);
}

bool RecordReader::read(const Format& format, std::initializer_list<Target> targets, AtEnd at_end) {
  std::size_t total = 0;
  for (const Target& t : targets) total += t.count();

  // Count the lines this statement needs, so that a statement that meets end
  // of file leaves every target unchanged.
  const auto items = format.items();
  if (total > 0 && format.values_per_pass() == 0) {
    throw std::invalid_argument("format " + format.literal() + " has no data descriptor");
  }
  // Walk the format exactly as the read below does: a new line at each
  // wrap-around and at each '/'.
  // The shape of the tables' value lines, "(10F9.5)": every descriptor the
  // same real descriptor and every target a run of reals. Such a statement
  // takes ceil(total / descriptors) lines and is read by the short loop
  // below.
  bool uniform = total > 0 && (items[0].op == Op::Fixed || items[0].op == Op::Exp || items[0].op == Op::DExp);
  for (const Descriptor& d : items) {
    uniform = uniform && d.op == items[0].op && d.width == items[0].width && d.digits == items[0].digits;
  }
  for (const Target& t : targets) {
    uniform = uniform && (t.kind() == Target::Kind::Double || t.kind() == Target::Kind::Float);
  }
  std::size_t needed = uniform ? (total + items.size() - 1) / items.size() : 1;
  for (std::size_t left = uniform ? 0 : total, idx = 0; left > 0;) {
    if (idx == items.size()) {
      ++needed;
      idx = 0;
    }
    const Descriptor& d = items[idx++];
    if (d.op == Op::NewLine) {
      ++needed;
    } else if (d.takes_value()) {
      --left;
    }
  }
  if (lines_left_at_least(needed) < needed) {
    if (at_end == AtEnd::Report) return false;
    // Consume what is there so the message names the line after the last.
    while (!this->at_end()) next_line();
    fail_end_of_file(format);
  }

  if (uniform) {
    const Descriptor& d = items[0];
    const auto width = static_cast<std::size_t>(d.width);
    std::string_view line = next_line();
    std::size_t on_line = 0;  // fields taken from this line
    for (const Target& t : targets) {
      const bool is_double = t.kind() == Target::Kind::Double;
      for (std::size_t k = 0; k < t.count(); ++k) {
        if (on_line == items.size()) {
          if (text_after_fields_is_error_) check_rest_of_line(line, on_line * width, format);
          line = next_line();
          on_line = 0;
        }
        const std::size_t col = on_line * width;
        const std::string_view field = col < line.size() ? line.substr(col, width) : std::string_view{};
        ++on_line;
        // A plain field at least 16 bytes into the text is read in place by
        // the fast path; any other through the full parser.
        const char* const field_end = field.data() + field.size();
        const bool in_place = field_end - owner_->data() >= 16;
        if (is_double) {
          double& v = static_cast<double*>(t.data())[k];
          if (in_place && detail::parse_plain_real_ending_at(field_end, field.size(), d.digits, v)) continue;
          if (const std::errc ec = parse_real_field(field, d.digits, v); ec != std::errc{}) {
            fail_field(field, col + 1, on_line, d, ec);
          }
        } else {
          float& v = static_cast<float*>(t.data())[k];
          if (in_place && detail::parse_plain_real_ending_at(field_end, field.size(), d.digits, v)) continue;
          if (const std::errc ec = parse_real_field(field, d.digits, v); ec != std::errc{}) {
            fail_field(field, col + 1, on_line, d, ec);
          }
        }
      }
    }
    if (text_after_fields_is_error_) check_rest_of_line(line, on_line * width, format);
    return true;
  }

  std::string_view line = next_line();
  std::size_t col = 0;       // 0-based column of the next field
  std::size_t field_no = 0;  // 1-based field number on the current line
  std::size_t item = 0;
  auto field_at = [&](int width) {
    std::string_view f;
    if (col < line.size()) f = line.substr(col, static_cast<std::size_t>(width));
    return f;  // shorter than width (or empty) at the end of a short line: blanks
  };

  for (const Target& t : targets) {
    for (std::size_t k = 0; k < t.count(); ++k) {
      // Advance to the next value-taking descriptor, wrapping to a new line.
      for (;;) {
        if (item == items.size()) {
          if (text_after_fields_is_error_) check_rest_of_line(line, col, format);
          line = next_line();
          col = 0;
          field_no = 0;
          item = 0;
        }
        const Descriptor& d = items[item];
        if (d.takes_value()) break;
        if (d.op == Op::Blanks) col += static_cast<std::size_t>(d.width);
        if (d.op == Op::NewLine) {
          if (text_after_fields_is_error_) check_rest_of_line(line, col, format);
          line = next_line();
          col = 0;
          field_no = 0;
        }
        ++item;
      }
      const Descriptor& d = items[item++];
      std::string_view field = field_at(d.width);
      std::size_t first_column = col + 1;
      col += static_cast<std::size_t>(d.width);
      ++field_no;
      std::errc ec{};
      if (d.op == Op::Int) {
        std::int64_t v = 0;
        ec = parse_int_field(field, v);
        if (ec == std::errc{}) {
          switch (t.kind()) {
            case Target::Kind::Int64: static_cast<std::int64_t*>(t.data())[k] = v; break;
            case Target::Kind::Int32:
              if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
                ec = std::errc::result_out_of_range;
              } else {
                static_cast<std::int32_t*>(t.data())[k] = static_cast<std::int32_t>(v);
              }
              break;
            case Target::Kind::Double: static_cast<double*>(t.data())[k] = static_cast<double>(v); break;
            case Target::Kind::Float: static_cast<float*>(t.data())[k] = static_cast<float>(v); break;
          }
        }
      } else if (d.op == Op::Alpha) {
        throw std::invalid_argument("format " + format.literal() + ": A is not used on input");
      } else {
        switch (t.kind()) {
          case Target::Kind::Double: ec = parse_real_field(field, d.digits, static_cast<double*>(t.data())[k]); break;
          case Target::Kind::Float: ec = parse_real_field(field, d.digits, static_cast<float*>(t.data())[k]); break;
          default: throw std::invalid_argument("format " + format.literal() + ": real descriptor for an integer value");
        }
      }
      if (ec != std::errc{}) fail_field(field, first_column, field_no, d, ec);
    }
  }
  if (text_after_fields_is_error_) check_rest_of_line(line, col, format);
  return true;
}

}  // namespace ul::io
