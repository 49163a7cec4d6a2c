#include "analysis/curve_svg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <optional>
#include <stdexcept>

#include "detail/svg_writer.hpp"
#include "upperlim/errors.hpp"

namespace ul::analysis {

namespace {

constexpr double kWidth = 800.0;
constexpr double kHeight = 560.0;
constexpr double kLeft = 100.0;
constexpr double kRight = 770.0;
constexpr double kTop = 72.0;
constexpr double kBottom = 470.0;
constexpr double kLegendWidth = 230.0;
constexpr double kLegendRow = 19.0;

const char* const kBand95 = "#ffd92f";
const char* const kBand68 = "#41ab5d";

using svg::line;
using svg::num;
using svg::text;

// One axis: data range to pixels, linear or logarithmic.
struct Axis {
  bool log = false;
  double lo = 0.0;
  double hi = 1.0;
  double p0 = 0.0;  // pixel of lo
  double p1 = 1.0;  // pixel of hi
  [[nodiscard]] double t(double v) const { return log ? std::log10(v) : v; }
  // The fraction of the way from lo to hi, measured after t, is applied between p0 and p1. With p0
  // = 470 and p1 = 72 larger values move up the page: on a linear axis from 0 to 10 the value 5
  // lands at 271. lo and hi must differ, and a log axis needs positive values.
  [[nodiscard]] double px(double v) const { return p0 + (p1 - p0) * (t(v) - t(lo)) / (t(hi) - t(lo)); }
};

// Rounds span / ticks up to 1, 2, 5 or 10 times a power of ten. A span of 10 over 6 ticks gives
// raw 1.67 and the step 2; a span of 42 gives raw 7 and the step 10. The span must be positive for
// the logarithm.
double nice_step(double span, double ticks) {
  const double raw = span / ticks;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * p >= raw * 0.999) return m * p;
  }
  return 10.0 * p;
}

// The axis range: padded, with a linear axis of limits starting at zero when
// the values come close enough to it, a log axis at whole factors of 10^(1/4).
Axis make_axis(double mn, double mx, bool log, bool from_zero, double p0, double p1) {
  Axis a;
  a.log = log;
  a.p0 = p0;
  a.p1 = p1;
  if (log) {
    double l0 = std::log10(mn);
    double l1 = std::log10(mx);
    // Less than half a decade is widened about its middle, which also keeps a single value from
    // giving an axis of no length. For mn = mx = 1 the exponents become -0.25 and 0.25; padding
    // and rounding to quarters then give 10^-0.5 to 10^0.5.
    if (l1 - l0 < 0.5) {
      const double mid = 0.5 * (l0 + l1);
      l0 = mid - 0.25;
      l1 = mid + 0.25;
    }
    const double pad = 0.04 * (l1 - l0);
    a.lo = std::pow(10.0, std::floor((l0 - pad) * 4.0) / 4.0);
    a.hi = std::pow(10.0, std::ceil((l1 + pad) * 4.0) / 4.0);
  } else {
    // Equal values would leave Axis::px a zero span to divide by. They are spread by a tenth of
    // their size, so 5 becomes 4.5 to 5.5, or by 1 when the value is 0.
    if (!(mx > mn)) {
      const double d = mn == 0.0 ? 1.0 : 0.1 * std::abs(mn);
      mn -= d;
      mx += d;
    }
    const double pad = 0.05 * (mx - mn);
    // With from_zero, limits from 2 to 10 give an axis from 0 to 10.4, while 8 to 10 gives 7.9 to
    // 10.1, since 8 is not below 35 % of 10.
    a.lo = from_zero && mn >= 0.0 && mn < 0.35 * mx ? 0.0 : mn - pad;
    a.hi = mx + pad;
  }
  return a;
}

struct Tick {
  double value;
  bool major;  // labelled
};

std::vector<Tick> ticks_of(const Axis& a) {
  std::vector<Tick> out;
  if (a.log) {
    const int d0 = static_cast<int>(std::floor(std::log10(a.lo) + 1e-9));
    const int d1 = static_cast<int>(std::ceil(std::log10(a.hi) - 1e-9));
    const int decades = d1 - d0;
    const int every = decades > 8 ? 2 : 1;
    for (int d = d0; d <= d1; ++d) {
      for (int m = 1; m <= 9; ++m) {
        const double v = m * std::pow(10.0, d);
        if (v < a.lo * (1 - 1e-9) || v > a.hi * (1 + 1e-9)) continue;
        // Over three decades or fewer the 2 and 5 are labelled too.
        const bool major = (m == 1 && (d - d0) % every == 0) || (decades <= 3 && (m == 2 || m == 5));
        // Beyond five decades only powers of ten get a tick. An axis from 10^-0.5 to 10^0.5 counts
        // as two decades and gets ticks at 0.4 to 0.9, 1, 2 and 3, with 0.5, 1 and 2 labelled.
        if (m == 1 || decades <= 5) out.push_back({v, major});
      }
    }
    return out;
  }
  const double step = nice_step(a.hi - a.lo, 6.0);
  // Starts at the first multiple of step inside the axis; the slack of 1e-9 steps keeps a tick
  // lying on either end in spite of rounding.
  for (double v = std::ceil(a.lo / step - 1e-9) * step; v <= a.hi + 1e-9 * step; v += step) {
    // Repeated addition can leave a tiny remainder where 0 is meant, which would otherwise be
    // printed as the label.
    out.push_back({std::abs(v) < 1e-12 * step ? 0.0 : v, true});
  }
  return out;
}

// A series in pixels, sorted by x: its y at pixel column x, by linear
// interpolation (the polyline drawn), or nothing outside its x range.
struct PixelSeries {
  std::vector<double> x;
  std::vector<double> y;
  [[nodiscard]] std::optional<double> at(double px) const {
    if (x.empty() || px < x.front() || px > x.back()) return std::nullopt;
    // Finds the first point at or right of px, so px lies between points j - 1 and j. Index 0
    // occurs only when px is exactly the first point. With points (100, 300) and (200, 400), px =
    // 125 gives t = 0.25 and y = 325.
    const auto it = std::lower_bound(x.begin(), x.end(), px);
    const auto j = static_cast<std::size_t>(it - x.begin());
    if (j == 0) return y.front();
    const double w = x[j] - x[j - 1];
    const double t = w > 0 ? (px - x[j - 1]) / w : 1.0;
    return y[j - 1] + t * (y[j] - y[j - 1]);
  }
};

struct Box {
  double x0, y0, x1, y1;
};

// One entry of the legend: its text and the symbol drawn before it.
struct Entry {
  std::string label;
  int kind;  // 0 line with points, 1 dashed line, 2 band 68, 3 band 95
};

// The axes and the pixel series of every curve and band, with the place of
// the legend inside the plot (none: it goes above the plot).
struct Frame {
  Axis ax, ay;
  PixelSeries obs, med, b95lo, b95hi, b68lo, b68hi;
  std::optional<Box> place;
};

// Every vector of the plot holds one value per parameter (or none at all);
// the expected limit comes with all its bands or not at all.
void check_sizes(const LimitCurvePlot& p) {
  const std::size_t n = p.parameter.size();
  const bool has_exp = !p.median.empty();
  auto check_size = [n](const std::vector<double>& v, const char* what) {
    if (!v.empty() && v.size() != n) {
      throw ArgumentError(
          what, "one value per parameter",
          std::string(what) + ": " + std::to_string(v.size()) + " values for " + std::to_string(n) + " parameters");
    }
  };
  check_size(p.observed, "observed");
  for (const auto* v : {&p.median, &p.q025, &p.q16, &p.q84, &p.q975}) {
    check_size(*v, "expected");
    if (has_exp && v->size() != n)
      throw ArgumentError("expected", "the median and all four bands",
                          "expected: the median and all four bands are needed");
  }
}

std::vector<Entry> legend_entries(const LimitCurvePlot& p) {
  std::vector<Entry> entries;
  if (!p.observed.empty()) entries.push_back({"Observed limit (" + p.cl_text + ")", 0});
  if (!p.median.empty()) {
    entries.push_back({"Expected limit (median)", 1});
    entries.push_back({"Expected, 68 % of toys", 2});
    entries.push_back({"Expected, 95 % of toys", 3});
  }
  return entries;
}

// The limit axis, with headroom above the data when the legend (lw x lh)
// finds no free place otherwise: each attempt raises the top by a third of
// the span. `order` lists the drawable points sorted by parameter.
Frame lay_out(const LimitCurvePlot& p, const std::vector<std::size_t>& order, const Axis& ax, double ymn, double ymx,
              bool log_y, double lw, double lh) {
  const bool has_obs = !p.observed.empty();
  const bool has_exp = !p.median.empty();
  Frame f;
  f.ax = ax;
  for (int attempt = 0; attempt < 4 && !f.place; ++attempt) {
    const double top =
        log_y ? ymx * std::pow(ymx / ymn, attempt / 3.0) : ymx + (ymx - std::min(ymn, 0.0)) * attempt / 3.0;
    f.ay = make_axis(ymn, top, log_y, true, kBottom, kTop);
    auto series = [&](const std::vector<double>& v) {
      PixelSeries r;
      if (v.empty()) return r;
      for (std::size_t i : order) {
        if (!std::isfinite(v[i])) continue;
        r.x.push_back(ax.px(p.parameter[i]));
        r.y.push_back(f.ay.px(v[i]));
      }
      return r;
    };
    f.obs = series(p.observed);
    f.med = series(p.median);
    f.b95lo = series(p.q025);
    f.b95hi = series(p.q975);
    f.b68lo = series(p.q16);
    f.b68hi = series(p.q84);
    // Whether a box inside the plot covers any data: every pixel column of
    // the box is tested against the outer band's extent and each line, by the
    // same linear interpolation the drawing uses.
    auto covers_data = [&](const Box& bx) {
      constexpr double kMargin = 5.0;
      for (double x = bx.x0 - kMargin; x <= bx.x1 + kMargin; x += 1.0) {
        auto hits = [&](double ya, double yb) {
          return std::max(ya, yb) >= bx.y0 - kMargin && std::min(ya, yb) <= bx.y1 + kMargin;
        };
        if (has_exp) {
          const auto lo = f.b95lo.at(x);
          const auto hi = f.b95hi.at(x);
          if (lo && hi && hits(*lo, *hi)) return true;
          if (const auto m = f.med.at(x); m && hits(*m, *m)) return true;
        }
        if (has_obs) {
          if (const auto o = f.obs.at(x); o && hits(*o, *o)) return true;
        }
      }
      return false;
    };
    // Candidates: along the top of the plot from the right, then along its bottom.
    std::vector<Box> candidates;
    for (const double y0 : {kTop + 12, kBottom - 12 - lh}) {
      for (double x0 = kRight - 12 - lw; x0 >= kLeft + 12 - 1e-9; x0 -= 20.0)
        candidates.push_back({x0, y0, x0 + lw, y0 + lh});
      candidates.push_back({kLeft + 12, y0, kLeft + 12 + lw, y0 + lh});
    }
    for (const Box& bx : candidates) {
      if (!covers_data(bx)) {
        f.place = bx;
        break;
      }
    }
  }
  return f;
}

// The document's head: size, white background, the plot's clip path, the title.
std::string header_svg(const LimitCurvePlot& p) {
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
       "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
       "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += "<defs><clipPath id=\"plot\"><rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" +
       num(kRight - kLeft) + "\" height=\"" + num(kBottom - kTop) + "\"/></clipPath></defs>\n";
  const std::string title = p.title.empty() ? "Upper limits at " + p.cl_text + " confidence" : p.title;
  s += text(kWidth / 2, 26, title, "font-size=\"18\" text-anchor=\"middle\"");
  return s;
}

// Grid, ticks and tick labels of both axes, and the axes' titles with their units.
std::string axes_svg(const LimitCurvePlot& p, const Axis& ax, const Axis& ay) {
  std::string s;
  for (const Tick& t : ticks_of(ax)) {
    const double x = ax.px(t.value);
    if (t.major) s += line(x, kTop, x, kBottom, "stroke=\"#e4e4e4\"");
    s += line(x, kBottom, x, kBottom + (t.major ? 7 : 4), "stroke=\"black\"");
    if (t.major) s += text(x, kBottom + 22, svg::label(t.value), "font-size=\"13\" text-anchor=\"middle\"");
  }
  for (const Tick& t : ticks_of(ay)) {
    const double y = ay.px(t.value);
    if (t.major) s += line(kLeft, y, kRight, y, "stroke=\"#e4e4e4\"");
    s += line(kLeft - (t.major ? 7 : 4), y, kLeft, y, "stroke=\"black\"");
    if (t.major) s += text(kLeft - 10, y + 4.5, svg::label(t.value), "font-size=\"13\" text-anchor=\"end\"");
  }
  auto with_unit = [](const std::string& label, const std::string& unit) {
    return unit.empty() ? label : label + " [" + unit + "]";
  };
  s += text((kLeft + kRight) / 2, kBottom + 50, with_unit(p.x_label, p.x_unit),
            "font-size=\"15\" text-anchor=\"middle\"");
  const double ymid = (kTop + kBottom) / 2;
  s += text(28, ymid, with_unit(p.y_label, p.y_unit),
            "font-size=\"15\" text-anchor=\"middle\" transform=\"rotate(-90 28 " + num(ymid) + ")\"");
  return s;
}

// The bands, the median line and the observed line with its points, clipped
// to the plot, then the plot's frame.
std::string data_svg(const Frame& f, bool has_obs, bool has_exp) {
  std::string s;
  s += "<g clip-path=\"url(#plot)\">\n";
  auto band = [&](const PixelSeries& lo, const PixelSeries& hi, const char* colour) {
    std::string pts;
    for (std::size_t i = 0; i < hi.x.size(); ++i) pts += num(hi.x[i]) + "," + num(hi.y[i]) + " ";
    for (std::size_t i = lo.x.size(); i-- > 0;) pts += num(lo.x[i]) + "," + num(lo.y[i]) + " ";
    return "<polygon fill=\"" + std::string(colour) + "\" stroke=\"none\" points=\"" + pts + "\"/>\n";
  };
  auto polyline = [&](const PixelSeries& v, const std::string& style) {
    std::string pts;
    for (std::size_t i = 0; i < v.x.size(); ++i) pts += num(v.x[i]) + "," + num(v.y[i]) + " ";
    return "<polyline fill=\"none\" " + style + " points=\"" + pts + "\"/>\n";
  };
  if (has_exp) {
    s += band(f.b95lo, f.b95hi, kBand95);
    s += band(f.b68lo, f.b68hi, kBand68);
    s += polyline(f.med, "stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"8,5\"");
  }
  if (has_obs) {
    s += polyline(f.obs, "stroke=\"black\" stroke-width=\"2.2\"");
    for (std::size_t i = 0; i < f.obs.x.size(); ++i) {
      s += "<circle cx=\"" + num(f.obs.x[i]) + "\" cy=\"" + num(f.obs.y[i]) + "\" r=\"3.2\" fill=\"black\"/>\n";
    }
  }
  s += "</g>\n";
  s += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kTop) + "\" width=\"" + num(kRight - kLeft) + "\" height=\"" +
       num(kBottom - kTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
  return s;
}

// The legend in its box of lw x lh at `place`, or without a place inside the
// plot, two entries a row above it.
std::string legend_svg(const std::vector<Entry>& entries, const std::optional<Box>& place, double lw, double lh) {
  auto symbol = [&](const Entry& e, double x, double y) {
    switch (e.kind) {
      case 0:
        return line(x, y, x + 28, y, "stroke=\"black\" stroke-width=\"2.2\"") + "<circle cx=\"" + num(x + 14) +
               "\" cy=\"" + num(y) + "\" r=\"3.2\" fill=\"black\"/>\n";
      case 1: return line(x, y, x + 28, y, "stroke=\"black\" stroke-width=\"2\" stroke-dasharray=\"8,5\"");
      default:
        return "<rect x=\"" + num(x) + "\" y=\"" + num(y - 6) + "\" width=\"28\" height=\"12\" fill=\"" +
               (e.kind == 2 ? kBand68 : kBand95) + "\"/>\n";
    }
  };
  std::string s;
  if (place) {
    s += "<rect x=\"" + num(place->x0) + "\" y=\"" + num(place->y0) + "\" width=\"" + num(lw) + "\" height=\"" +
         num(lh) + "\" fill=\"white\" stroke=\"#999999\"/>\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const double y = place->y0 + 15 + kLegendRow * static_cast<double>(i);
      s += symbol(entries[i], place->x0 + 10, y);
      s += text(place->x0 + 46, y + 4.5, entries[i].label, "font-size=\"13\"");
    }
  } else {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const double x = kLeft + (i % 2 == 0 ? 0.0 : 0.5 * (kRight - kLeft));
      const double y = kTop - 30 + 16 * static_cast<double>(i / 2);
      s += symbol(entries[i], x, y);
      s += text(x + 34, y + 4.5, entries[i].label, "font-size=\"12\"");
    }
  }
  return s;
}

}  // namespace

std::string limit_curve_svg(const LimitCurvePlot& p) {
  check_sizes(p);
  const std::size_t n = p.parameter.size();
  const bool has_obs = !p.observed.empty();
  const bool has_exp = !p.median.empty();

  // The points that can be drawn, sorted by parameter.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(p.parameter[i])) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return p.parameter[a] < p.parameter[b]; });
  std::vector<double> xs;
  std::vector<double> ys;
  for (std::size_t i : order) {
    xs.push_back(p.parameter[i]);
    if (has_obs && std::isfinite(p.observed[i])) ys.push_back(p.observed[i]);
    if (has_exp) {
      for (const auto* v : {&p.median, &p.q025, &p.q16, &p.q84, &p.q975}) {
        if (std::isfinite((*v)[i])) ys.push_back((*v)[i]);
      }
    }
  }
  if (xs.empty() || ys.empty())
    throw ArgumentError("parameter", "a finite parameter with a finite limit",
                        "nothing to draw: no finite parameter and limit");
  const auto [xmn, xmx] = std::minmax_element(xs.begin(), xs.end());
  const auto [ymn, ymx] = std::minmax_element(ys.begin(), ys.end());
  auto spans_decades = [](double mn, double mx) { return mn > 0.0 && mx / mn >= 20.0; };
  const bool log_x = p.log_x.value_or(spans_decades(*xmn, *xmx));
  const bool log_y = p.log_y.value_or(spans_decades(*ymn, *ymx));
  if (log_x && !(*xmn > 0.0))
    throw ArgumentError("log_x", "every parameter above 0",
                        "a logarithmic parameter axis needs every parameter above 0");
  if (log_y && !(*ymn > 0.0))
    throw ArgumentError("log_y", "every limit above 0", "a logarithmic limit axis needs every limit above 0");
  const Axis ax = make_axis(*xmn, *xmx, log_x, false, kLeft, kRight);
  const std::vector<Entry> entries = legend_entries(p);
  const double lw = kLegendWidth;
  const double lh = kLegendRow * static_cast<double>(entries.size()) + 12.0;
  const Frame f = lay_out(p, order, ax, *ymn, *ymx, log_y, lw, lh);

  std::string s = header_svg(p);
  s += axes_svg(p, f.ax, f.ay);
  s += data_svg(f, has_obs, has_exp);
  s += legend_svg(entries, f.place, lw, lh);
  s += "</svg>\n";
  return s;
}

}  // namespace ul::analysis
