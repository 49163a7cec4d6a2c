#include "analysis/input_files.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "frontend/request.hpp"
#include "io/errors.hpp"

namespace ul::analysis {

namespace {

using frontend::number_text;

struct Line {
  std::int64_t number;
  std::vector<std::string_view> fields;
};

// The non-blank, non-comment lines of a file, split at blanks.
std::vector<Line> lines_of(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw FatalError(path + ": cannot open file: " + std::strerror(errno));
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) throw FatalError(path + ": cannot read file: " + std::strerror(errno));
  text = ss.str();
  std::vector<Line> out;
  std::string_view rest = text;
  std::int64_t n = 0;
  while (!rest.empty()) {
    const auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    ++n;
    Line l{n, {}};
    std::size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i >= line.size()) break;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      l.fields.push_back(line.substr(i, j - i));
      i = j;
    }
    if (l.fields.empty() || l.fields.front().front() == '#') continue;
    out.push_back(std::move(l));
  }
  return out;
}

double number(const std::string& path, const Line& l, std::size_t field) {
  std::string_view t = l.fields[field];
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  double v = 0.0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    throw FatalError(path + ", line " + std::to_string(l.number) + ", field " + std::to_string(field + 1) + ": \"" +
                     std::string(l.fields[field]) + "\" is not a number");
  }
  return v;
}

std::string where(const std::string& path, const Line& l) { return path + ", line " + std::to_string(l.number); }

}  // namespace

std::vector<HypothesisLine> read_hypotheses(const std::string& path) {
  std::string text;
  std::vector<HypothesisLine> out;
  for (const Line& l : lines_of(path, text)) {
    if (l.fields.size() < 2) {
      throw FatalError(where(path, l) + ": a hypothesis line needs a name and a scale factor before its fractions");
    }
    HypothesisLine h;
    h.line = l.number;
    h.name = std::string(l.fields[0]);
    h.scale = number(path, l, 1);
    if (!std::isfinite(h.scale)) {
      throw FatalError(where(path, l) + ", field 2: the scale factor " + number_text(h.scale) + " is not finite");
    }
    for (std::size_t f = 2; f < l.fields.size(); ++f) h.fractions.push_back(number(path, l, f));
    if (h.fractions.size() > static_cast<std::size_t>(599999)) {
      throw FatalError(where(path, l) + ": " + std::to_string(h.fractions.size()) +
                       " events; at most 599999 are accepted");
    }
    if (const auto p = frontend::check_fractions(h.fractions)) {
      throw FatalError(where(path, l) + ", field " + std::to_string(p->index + 3) + " (hypothesis " + h.name +
                       "): the fraction " + number_text(p->value) + " " + p->reason);
    }
    out.push_back(std::move(h));
  }
  if (out.empty()) throw FatalError(path + ": no hypothesis lines");
  return out;
}

BackgroundShape read_shape(const std::string& path, ShapeFormat format) {
  std::string text;
  const std::vector<Line> lines = lines_of(path, text);
  const std::size_t width = format == ShapeFormat::Sample ? 1 : format == ShapeFormat::Histogram ? 3 : 2;
  std::vector<std::vector<double>> cols(width);
  for (const Line& l : lines) {
    if (l.fields.size() != width) {
      throw FatalError(where(path, l) + ": " + std::to_string(l.fields.size()) + " fields; " + std::to_string(width) +
                       (format == ShapeFormat::Sample      ? " (a value) expected"
                        : format == ShapeFormat::Histogram ? " (LOW HIGH CONTENT) expected"
                                                           : " (X F) expected"));
    }
    for (std::size_t f = 0; f < width; ++f) {
      const double v = number(path, l, f);
      // Positions on the fraction axis lie within 0..1.
      if (f + 1 < width || format == ShapeFormat::Sample) {
        if (!(v >= 0.0 && v <= 1.0)) {
          throw FatalError(where(path, l) + ", field " + std::to_string(f + 1) + ": " + number_text(v) +
                           " lies outside the signal's fraction axis 0 to 1");
        }
      }
      cols[f].push_back(v);
    }
    if (format == ShapeFormat::Histogram && cols[0].size() > 1 && cols[0].back() != cols[1][cols[1].size() - 2]) {
      throw FatalError(where(path, l) + ": the bin starts at " + number_text(cols[0].back()) +
                       ", not where the bin before it ended (" + number_text(cols[1][cols[1].size() - 2]) + ")");
    }
  }
  if (lines.empty()) throw FatalError(path + ": no values");
  try {
    switch (format) {
      case ShapeFormat::Sample: return BackgroundShape::sample(std::move(cols[0]));
      case ShapeFormat::Histogram: {
        std::vector<double> edges = cols[0];
        edges.push_back(cols[1].back());
        return BackgroundShape::histogram(std::move(edges), std::move(cols[2]));
      }
      case ShapeFormat::Cdf: return BackgroundShape::tabulated_cdf(std::move(cols[0]), std::move(cols[1]));
    }
  } catch (const std::invalid_argument& e) {
    throw FatalError(path + ": " + e.what());
  }
  throw FatalError(path + ": unknown shape format");
}

}  // namespace ul::analysis
