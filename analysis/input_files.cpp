#include "analysis/input_files.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "analysis/request.hpp"
#include "io/errors.hpp"
#include "io/files.hpp"
#include "io/fraction_files.hpp"

namespace ul::analysis {

namespace {

// The fields are views into the text filled by lines_of, so that string must outlive every Line.
// number counts from 1 and includes blank and comment lines, so it matches what an editor shows.
struct Line {
  std::int64_t number;
  std::vector<std::string_view> fields;
};

// The non-blank, non-comment lines of a file, split at blanks.
// "-" reads standard input; the text is bounded (io::read_input), its lines
// too when `max_line` is not 0.
std::vector<Line> lines_of(const std::string& file, std::string& text, std::size_t max_line = 0) {
  text = io::read_input(file, max_line);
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
    throw FatalError(path, l.number,
                     path + ", line " + std::to_string(l.number) + ", field " + std::to_string(field + 1) + ": \"" +
                         std::string(l.fields[field]) + "\" is not a number");
  }
  return v;
}

std::string where(const std::string& path, const Line& l) { return path + ", line " + std::to_string(l.number); }

}  // namespace

std::vector<HypothesisLine> read_hypotheses(const std::string& file) {
  const std::string path = io::input_name(file);
  std::string text;
  std::vector<HypothesisLine> out;
  for (const Line& l : lines_of(file, text)) {
    if (l.fields.size() < 2) {
      throw FatalError(path, l.number,
                       where(path, l) + ": a hypothesis line needs a name and a scale factor before its fractions");
    }
    HypothesisLine h;
    h.line = l.number;
    h.name = std::string(l.fields[0]);
    h.scale = number(path, l, 1);
    if (!std::isfinite(h.scale)) {
      throw FatalError(path, l.number,
                       where(path, l) + ", field 2: the scale factor " + number_text(h.scale) + " is not finite");
    }
    for (std::size_t f = 2; f < l.fields.size(); ++f) h.fractions.push_back(number(path, l, f));
    if (h.fractions.size() > static_cast<std::size_t>(599999)) {
      throw FatalError(
          path, l.number,
          where(path, l) + ": " + std::to_string(h.fractions.size()) + " events; at most 599999 are accepted");
    }
    if (const auto p = check_fractions(h.fractions)) {
      throw FatalError(path, l.number,
                       where(path, l) + ", field " + std::to_string(p->index + 3) + " (hypothesis " + h.name +
                           "): the fraction " + number_text(p->value) + " " + p->reason);
    }
    out.push_back(std::move(h));
  }
  if (out.empty()) throw FatalError(path + ": no hypothesis lines");
  return out;
}

std::vector<SpectrumHypothesis> read_spectrum_hypotheses(const std::string& file) {
  const std::string path = io::input_name(file);
  std::string text;
  const std::vector<Line> lines = lines_of(file, text);
  std::vector<SpectrumHypothesis> out;
  std::map<std::string, std::int64_t, std::less<>> names;
  std::size_t l = 0;
  while (l < lines.size()) {
    const Line& head = lines[l];
    if (head.fields.front() != "hypothesis") {
      throw FatalError(path, head.number,
                       where(path, head) + ": \"" + std::string(head.fields.front()) +
                           "\" where a line "
                           "'hypothesis NAME PARAMETER EVENTS_PER_UNIT spectrum|cdf' is expected" +
                           (out.empty() ? " (every point follows the hypothesis it belongs to)" : ""));
    }
    if (head.fields.size() != 5) {
      throw FatalError(path, head.number,
                       where(path, head) + ": " + std::to_string(head.fields.size()) +
                           " fields; a hypothesis line is 'hypothesis NAME PARAMETER EVENTS_PER_UNIT spectrum|cdf'");
    }
    const std::string name(head.fields[1]);
    const std::string who = where(path, head) + " (hypothesis " + name + ")";
    if (const auto seen = names.find(name); seen != names.end()) {
      throw FatalError(path, head.number,
                       who + ": the name is already used at line " + std::to_string(seen->second) +
                           "; each hypothesis needs a name of its own");
    }
    names.emplace(name, head.number);
    const double parameter = number(path, head, 2);
    if (!std::isfinite(parameter)) {
      throw FatalError(path, head.number,
                       who + ", field 3: the parameter " + number_text(parameter) + " is not finite");
    }
    const double scale = number(path, head, 3);
    if (!(std::isfinite(scale) && scale > 0.0)) {
      throw FatalError(
          path, head.number,
          who + ", field 4: EVENTS_PER_UNIT " + number_text(scale) +
              " must be a finite number above 0 (expected signal events per unit of the quantity limited)");
    }
    const std::string_view kind = head.fields[4];
    if (kind != "spectrum" && kind != "cdf") {
      throw FatalError(path, head.number, who + ", field 5: \"" + std::string(kind) + "\" is not one of spectrum, cdf");
    }
    // Its points: every line up to the next hypothesis.
    std::vector<double> x;
    std::vector<double> y;
    std::vector<std::int64_t> at;
    for (++l; l < lines.size() && lines[l].fields.front() != "hypothesis"; ++l) {
      const Line& p = lines[l];
      if (p.fields.size() != 2) {
        throw FatalError(path, p.number,
                         where(path, p) + " (hypothesis " + name + "): " + std::to_string(p.fields.size()) +
                             " fields; a point is 'X " + (kind == "cdf" ? "CDF" : "DNDX") + "'");
      }
      x.push_back(number(path, p, 0));
      y.push_back(number(path, p, 1));
      at.push_back(p.number);
    }
    try {
      if (kind == "spectrum") {
        out.push_back({name, parameter, scale, TabulatedSpectrum(std::move(x), std::move(y)), head.number});
      } else {
        out.push_back({name, parameter, scale, TabulatedCdf(std::move(x), std::move(y)), head.number});
      }
    } catch (const TabulationError& e) {
      // The line of the point at fault, else the hypothesis line.
      const std::int64_t line = e.point() < at.size() ? at[e.point()] : head.number;
      throw FatalError(path, line, path + ", line " + std::to_string(line) + " (hypothesis " + name + "): " + e.what());
    }
  }
  if (out.empty()) throw FatalError(path + ": no hypothesis lines");
  return out;
}

ObservedValues read_observed_values(const std::string& file) {
  const std::string path = io::input_name(file);
  std::string text;
  ObservedValues out;
  for (const Line& l : lines_of(file, text, io::kMaxLineBytes)) {
    if (l.fields.size() != 1) {
      throw FatalError(
          path, l.number,
          where(path, l) + ": " + std::to_string(l.fields.size()) + " fields; one value a line is expected");
    }
    const double v = number(path, l, 0);
    if (!std::isfinite(v))
      throw FatalError(path, l.number, where(path, l) + ": the value " + number_text(v) + " is not finite");
    out.values.push_back(v);
    out.lines.push_back(l.number);
  }
  return out;
}

BackgroundShape read_shape(const std::string& file, ShapeFormat format, ShapeAxis axis) {
  const std::string path = io::input_name(file);
  std::string text;
  const std::vector<Line> lines = lines_of(file, text);
  const std::size_t width = format == ShapeFormat::Sample ? 1 : format == ShapeFormat::Histogram ? 3 : 2;
  std::vector<std::vector<double>> cols(width);
  for (const Line& l : lines) {
    if (l.fields.size() != width) {
      throw FatalError(path, l.number,
                       where(path, l) + ": " + std::to_string(l.fields.size()) + " fields; " + std::to_string(width) +
                           (format == ShapeFormat::Sample      ? " (a value) expected"
                            : format == ShapeFormat::Histogram ? " (LOW HIGH CONTENT) expected"
                            : format == ShapeFormat::Cdf       ? " (X F) expected"
                                                               : " (X DNDX) expected"));
    }
    for (std::size_t f = 0; f < width; ++f) {
      const double v = number(path, l, f);
      if (!std::isfinite(v)) {
        throw FatalError(
            path, l.number,
            where(path, l) + ", field " + std::to_string(f + 1) + ": " + number_text(v) + " is not finite");
      }
      // Positions on the fraction axis lie within 0..1.
      if (axis == ShapeAxis::SignalFraction && (f + 1 < width || format == ShapeFormat::Sample)) {
        if (!(v >= 0.0 && v <= 1.0)) {
          throw FatalError(path, l.number,
                           where(path, l) + ", field " + std::to_string(f + 1) + ": " + number_text(v) +
                               " lies outside the signal's fraction axis 0 to 1");
        }
      }
      cols[f].push_back(v);
    }
    if (format == ShapeFormat::Histogram && cols[0].size() > 1 && cols[0].back() != cols[1][cols[1].size() - 2]) {
      throw FatalError(path, l.number,
                       where(path, l) + ": the bin starts at " + number_text(cols[0].back()) +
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
      case ShapeFormat::Spectrum:
        return BackgroundShape::spectrum(TabulatedSpectrum(std::move(cols[0]), std::move(cols[1])));
    }
  } catch (const ArgumentError& e) {
    throw FatalError(path + ": " + e.what());
  }
  throw FatalError(path + ": unknown shape format");
}

}  // namespace ul::analysis
