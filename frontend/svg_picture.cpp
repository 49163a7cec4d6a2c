#include "frontend/svg_picture.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "search/upper_lim.hpp"

namespace ul::frontend {

namespace {

// Layout in pixels.
constexpr double kLeft = 80.0;
constexpr double kRight = 770.0;
constexpr double kEventsAxisY = 140.0;  // baseline of the event ticks
constexpr double kEventTick = 34.0;     // height of one event tick
constexpr double kPlotTop = 240.0;
constexpr double kPlotBottom = 530.0;
// Above this many events the ticks would merge; a histogram is drawn instead.
constexpr std::size_t kMaxTicks = 2000;
// The note beside the histogram spells the bin width as 1/100, so the two have to change together.
constexpr int kHistogramBins = 100;

// Pixel coordinates, to a hundredth of a pixel. snprintf cuts the text at 31 characters instead of
// writing past buf.
std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Numbers meant for reading: six significant digits without trailing zeros, so 90.0 gives "90" and
// 0.250 gives "0.25".
std::string label(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// Only s is escaped. The attributes in extra go into the tag as they are, so callers must pass
// well-formed SVG. Multi-byte UTF-8 such as μ passes through unchanged, since none of its bytes
// equals one of the three escaped characters.
std::string text(double x, double y, const std::string& s, const std::string& extra = "") {
  std::string escaped;
  for (char c : s) {
    if (c == '&') escaped += "&amp;";
    else if (c == '<') escaped += "&lt;";
    else if (c == '>') escaped += "&gt;";
    else escaped += c;
  }
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" " + extra + ">" + escaped + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const char* style) {
  return "<line x1=\"" + num(x1) + "\" y1=\"" + num(y1) + "\" x2=\"" + num(x2) + "\" y2=\"" + num(y2) + "\" " +
         style + "/>\n";
}

// Tick spacing of 1, 2 or 5 times a power of ten giving about five ticks.
double tick_step(double span) {
  // Written as a negation so that NaN is caught along with zero and negative spans, for which the
  // logarithm below has no usable value.
  if (!(span > 0)) return 1.0;
  const double raw = span / 5.0;
  // The largest power of ten not above the raw spacing. A span of 0.6 gives raw 0.12 and p 0.1; 1
  // x 0.1 is too small, so the step is 0.2.
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * p >= raw) return m * p;
  }
  // Reached when raw lies above 5p: a span of 35 gives raw 7 and p 1, hence a step of 10.
  return 10.0 * p;
}

// Maps fraction 0 to x = 80, 0.5 to 425 and 1 to 770, without clamping.
double fx(double f) { return kLeft + (kRight - kLeft) * f; }

std::string events_panel(const Request& r, const LimitResult& x) {
  std::string s;
  s += text(kLeft, 68, "Events on the signal's cumulative fraction axis", "font-size=\"14\" font-weight=\"bold\"");
  if (x.has_interval) {
    const double a = fx(x.interval[0]);
    const double b = fx(x.interval[1]);
    s += "<rect x=\"" + num(a) + "\" y=\"" + num(kEventsAxisY - kEventTick - 14) + "\" width=\"" +
         num(std::max(b - a, 1.0)) + "\" height=\"" + num(kEventTick + 14) +
         "\" fill=\"#ffb347\" fill-opacity=\"0.45\" stroke=\"#e07b00\"/>\n";
    const std::int64_t inside = x.endpoints[1] - x.endpoints[0] - 1;
    const std::string what = "interval that set the limit: " + std::to_string(inside) +
                             (inside == 1 ? " event" : " events") + " inside, fraction " +
                             label(x.interval[1] - x.interval[0]);
    const double mid = std::clamp((a + b) / 2, kLeft + 170, kRight - 170);
    s += text(mid, kEventsAxisY - kEventTick - 20, what, "font-size=\"12\" text-anchor=\"middle\" fill=\"#a05000\"");
  }
  if (r.events.size() <= kMaxTicks) {
    for (double f : r.events) {
      s += line(fx(f), kEventsAxisY - kEventTick, fx(f), kEventsAxisY, "stroke=\"#1f3b73\" stroke-width=\"1.5\"");
    }
  } else {
    std::vector<int> bins(kHistogramBins, 0);
    for (double f : r.events) bins[static_cast<std::size_t>(std::min(kHistogramBins - 1, static_cast<int>(f * kHistogramBins)))]++;
    const int top = *std::max_element(bins.begin(), bins.end());
    const double w = (kRight - kLeft) / kHistogramBins;
    for (int k = 0; k < kHistogramBins; ++k) {
      const double h = kEventTick * bins[static_cast<std::size_t>(k)] / std::max(top, 1);
      s += "<rect x=\"" + num(kLeft + k * w) + "\" y=\"" + num(kEventsAxisY - h) + "\" width=\"" + num(w) +
           "\" height=\"" + num(h) + "\" fill=\"#1f3b73\"/>\n";
    }
    s += text(kRight, 68, "events per 1/100 of the axis (" + std::to_string(r.events.size()) + " events)",
              "font-size=\"11\" text-anchor=\"end\"");
  }
  s += line(kLeft, kEventsAxisY, kRight, kEventsAxisY, "stroke=\"black\"");
  for (int k = 0; k <= 10; ++k) {
    const double f = k / 10.0;
    s += line(fx(f), kEventsAxisY, fx(f), kEventsAxisY + 5, "stroke=\"black\"");
    if (k % 2 == 0) s += text(fx(f), kEventsAxisY + 19, label(f), "font-size=\"12\" text-anchor=\"middle\"");
  }
  s += text((kLeft + kRight) / 2, kEventsAxisY + 38, "cumulative fraction of the expected signal below each event",
            "font-size=\"12\" text-anchor=\"middle\"");
  return s;
}

std::string curve_panel(const Request& r, const LimitResult& x, const std::vector<CurvePoint>& curve) {
  std::string s;
  s += text(kLeft, kPlotTop - 20, "CMax(mu) against its critical value", "font-size=\"14\" font-weight=\"bold\"");
  if (curve.empty()) {
    s += text((kLeft + kRight) / 2, (kPlotTop + kPlotBottom) / 2, "no CMax values in this range",
              "font-size=\"14\" text-anchor=\"middle\"");
    return s;
  }
  const double mu0 = curve.front().mu;
  const double mu1 = std::max(curve.back().mu, mu0 + 1e-9);
  double ylo = 1.0;
  double yhi = 0.0;
  for (const auto& p : curve) {
    ylo = std::min({ylo, p.cmax, p.critical});
    yhi = std::max({yhi, p.cmax, p.critical});
  }
  ylo = std::max(0.0, std::floor(ylo * 10.0) / 10.0);
  yhi = std::min(1.0, std::ceil(yhi * 10.0) / 10.0);
  if (!(yhi > ylo)) yhi = ylo + 0.1;
  auto px = [&](double mu) { return kLeft + (kRight - kLeft) * (mu - mu0) / (mu1 - mu0); };
  auto py = [&](double p) { return kPlotBottom - (kPlotBottom - kPlotTop) * (p - ylo) / (yhi - ylo); };

  s += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kPlotTop) + "\" width=\"" + num(kRight - kLeft) + "\" height=\"" +
       num(kPlotBottom - kPlotTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
  const double ystep = tick_step(yhi - ylo);
  for (double p = std::ceil(ylo / ystep) * ystep; p <= yhi + 1e-9; p += ystep) {
    s += line(kLeft, py(p), kRight, py(p), "stroke=\"#dddddd\"");
    s += text(kLeft - 6, py(p) + 4, label(std::round(p / ystep) * ystep), "font-size=\"12\" text-anchor=\"end\"");
  }
  const double xstep = tick_step(mu1 - mu0);
  for (double mu = std::ceil(mu0 / xstep) * xstep; mu <= mu1 + 1e-9; mu += xstep) {
    s += line(px(mu), kPlotBottom, px(mu), kPlotBottom + 5, "stroke=\"black\"");
    s += text(px(mu), kPlotBottom + 19, label(std::round(mu / xstep) * xstep), "font-size=\"12\" text-anchor=\"middle\"");
  }
  s += text((kLeft + kRight) / 2, kPlotBottom + 40,
            r.mub > 0.0 ? "mu: expected events, signal plus known background" : "mu: expected signal events",
            "font-size=\"12\" text-anchor=\"middle\"");
  s += text(22, (kPlotTop + kPlotBottom) / 2, "probability",
            "font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 22 " + num((kPlotTop + kPlotBottom) / 2) + ")\"");

  auto polyline = [&](auto value, const char* style) {
    std::string pts;
    for (const auto& p : curve) pts += num(px(p.mu)) + "," + num(py(std::clamp(value(p), ylo, yhi))) + " ";
    return "<polyline fill=\"none\" " + std::string(style) + " points=\"" + pts + "\"/>\n";
  };
  s += polyline([](const CurvePoint& p) { return p.critical; },
                "stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"7,4\"");
  s += polyline([](const CurvePoint& p) { return p.cmax; }, "stroke=\"#1f5fbf\" stroke-width=\"2\"");

  // The limit: where CMax reaches its critical value (shifted by the known
  // background, since mu counts it too).
  const bool valid = (x.status & status::kSearchFailed) == 0;
  const double root = x.limit + r.mub;
  if (valid && root >= mu0 && root <= mu1) {
    s += line(px(root), kPlotTop, px(root), kPlotBottom, "stroke=\"#1e8449\" stroke-width=\"2\"");
    const std::string what = r.mub > 0.0 ? "limit " + label(x.limit) + " + muB " + label(r.mub) : "limit " + label(x.limit);
    const bool right_side = px(root) < (kLeft + kRight) / 2;
    s += text(px(root) + (right_side ? 6 : -6), kPlotTop + 18, what,
              right_side ? "font-size=\"13\" fill=\"#1e8449\"" : "font-size=\"13\" fill=\"#1e8449\" text-anchor=\"end\"");
  }
  if ((x.status & (status::kTwoOrThreeRoots | status::kMovedAboveLaterCrossing)) != 0) {
    for (double e : x.extra_roots) {
      const double m = e + r.mub;
      if (m >= mu0 && m <= mu1) s += line(px(m), kPlotTop, px(m), kPlotBottom, "stroke=\"#7f8c8d\" stroke-dasharray=\"3,3\"");
    }
  }
  // Legend, lower right.
  const double lx = kRight - 230;
  const double ly = kPlotBottom - 50;
  s += "<rect x=\"" + num(lx - 8) + "\" y=\"" + num(ly - 16) + "\" width=\"230\" height=\"" +
       num((x.status & (status::kTwoOrThreeRoots | status::kMovedAboveLaterCrossing)) != 0 ? 62 : 46) + "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
  s += line(lx, ly - 4, lx + 30, ly - 4, "stroke=\"#1f5fbf\" stroke-width=\"2\"");
  s += text(lx + 38, ly, "CMax(mu)", "font-size=\"12\"");
  s += line(lx, ly + 14, lx + 30, ly + 14, "stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"7,4\"");
  s += text(lx + 38, ly + 18, "critical value at " + label(100.0 * r.cl) + " % CL", "font-size=\"12\"");
  if ((x.status & (status::kTwoOrThreeRoots | status::kMovedAboveLaterCrossing)) != 0) {
    s += line(lx, ly + 30, lx + 30, ly + 30, "stroke=\"#7f8c8d\" stroke-dasharray=\"3,3\"");
    s += text(lx + 38, ly + 34, "other crossings", "font-size=\"12\"");
  }
  return s;
}

}  // namespace

std::string svg_picture(const Request& r, const LimitResult& x, const std::vector<CurvePoint>& curve) {
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" +
       std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " + std::to_string(kSvgWidth) + " " +
       std::to_string(kSvgHeight) + "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  std::string title = "Upper limit " + label(x.limit) + " at " + label(100.0 * r.cl) + " % CL";
  if ((x.status & status::kSearchFailed) != 0 && (x.status & status::kBackgroundOnly) != status::kBackgroundOnly) {
    title += " (root search failed: not valid)";
  }
  title += "  -  N = " + std::to_string(x.n_events) + ", fmin = " +
           label(static_cast<float>(kFmin[static_cast<std::size_t>(r.ifmin)])) +
           (r.mub > 0.0 ? ", known background " + label(r.mub) : "");
  s += text(kSvgWidth / 2.0, 30, title, "font-size=\"17\" text-anchor=\"middle\"");
  s += events_panel(r, x);
  s += curve_panel(r, x, curve);
  s += "</svg>\n";
  return s;
}

}  // namespace ul::frontend
