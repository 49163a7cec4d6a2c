#include "analysis/svg_picture.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "detail/svg_writer.hpp"
#include "statistic/fmin.hpp"
#include "tables/layout/cmaxf_low.hpp"

namespace ul::analysis {

namespace {

// Layout in pixels.
constexpr double kLeft = 80.0;
constexpr double kRight = 770.0;
constexpr double kEventsTitleY = 56.0;
constexpr double kEventsAxisY = 112.0;  // baseline of the event ticks
constexpr double kEventTick = 30.0;     // height of one event tick
constexpr double kPlotTitleY = 176.0;
constexpr double kPlotTop = 204.0;  // the row above it holds the limit's label
constexpr double kPlotBottom = 462.0;
constexpr double kCaptionY = 516.0;  // first line of the caption
constexpr double kCaptionRow = 15.0;
// The statistic switches from the tabulated probabilities to the large-mu
// form above this mu.
constexpr double kStatisticSwitchMu = tables::layout::kCMaxfLow.mu_served;
// Above this many events the ticks would merge; a histogram is drawn instead.
constexpr std::size_t kMaxTicks = 2000;
constexpr int kHistogramBins = 100;

using svg::label;
using svg::line;
using svg::num;
using svg::text;

// Tick spacing of 1, 2 or 5 times a power of ten giving about five ticks.
double tick_step(double span) {
  if (!(span > 0)) return 1.0;
  const double raw = span / 5.0;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * p >= raw) return m * p;
  }
  return 10.0 * p;
}

double fx(double f) { return kLeft + (kRight - kLeft) * f; }

std::string events_panel(const Request& r, const Result& x) {
  std::string s;
  s += text(kLeft, kEventsTitleY, "Events on the signal's cumulative fraction axis",
            "font-size=\"14\" font-weight=\"bold\"");
  if (x.has_interval()) {
    const double a = fx(x.interval[0]);
    const double b = fx(x.interval[1]);
    s += "<rect x=\"" + num(a) + "\" y=\"" + num(kEventsAxisY - kEventTick - 8) + "\" width=\"" +
         num(std::max(b - a, 1.0)) + "\" height=\"" + num(kEventTick + 8) +
         "\" fill=\"#ffb347\" fill-opacity=\"0.45\" stroke=\"#e07b00\"/>\n";
    const std::int64_t inside = x.endpoints[1] - x.endpoints[0] - 1;
    const std::string what = "interval that set the limit: " + std::to_string(inside) +
                             (inside == 1 ? " event" : " events") + " inside, fraction " +
                             label(x.interval[1] - x.interval[0]);
    const double mid = std::clamp((a + b) / 2, kLeft + 170, kRight - 170);
    s += text(mid, kEventsAxisY - kEventTick - 12, what, "font-size=\"12\" text-anchor=\"middle\" fill=\"#a05000\"");
  }
  if (r.events.size() <= kMaxTicks) {
    for (double f : r.events) {
      s += line(fx(f), kEventsAxisY - kEventTick, fx(f), kEventsAxisY, "stroke=\"#1f3b73\" stroke-width=\"1.5\"");
    }
  } else {
    std::vector<int> bins(kHistogramBins, 0);
    for (double f : r.events)
      bins[static_cast<std::size_t>(std::min(kHistogramBins - 1, static_cast<int>(f * kHistogramBins)))]++;
    const int top = *std::max_element(bins.begin(), bins.end());
    const double w = (kRight - kLeft) / kHistogramBins;
    for (int k = 0; k < kHistogramBins; ++k) {
      const double h = kEventTick * bins[static_cast<std::size_t>(k)] / std::max(top, 1);
      s += "<rect x=\"" + num(kLeft + k * w) + "\" y=\"" + num(kEventsAxisY - h) + "\" width=\"" + num(w) +
           "\" height=\"" + num(h) + "\" fill=\"#1f3b73\"/>\n";
    }
    s += text(kRight, kEventsTitleY, "events per 1/100 of the axis (" + std::to_string(r.events.size()) + " events)",
              "font-size=\"11\" text-anchor=\"end\"");
  }
  s += line(kLeft, kEventsAxisY, kRight, kEventsAxisY, "stroke=\"black\"");
  for (int k = 0; k <= 10; ++k) {
    const double f = k / 10.0;
    s += line(fx(f), kEventsAxisY, fx(f), kEventsAxisY + 5, "stroke=\"black\"");
    if (k % 2 == 0) s += text(fx(f), kEventsAxisY + 19, label(f), "font-size=\"12\" text-anchor=\"middle\"");
  }
  s += text((kLeft + kRight) / 2, kEventsAxisY + 34, "cumulative fraction of the expected signal below each event",
            "font-size=\"12\" text-anchor=\"middle\"");
  return s;
}

// The mu ranges (in curve order) where CMax is not a tabulated probability:
// below the lowest level the tables hold at that mu (the lookups extrapolate
// there), or exactly the second level, which a row with fewer than two
// tabulated levels answers in place of a probability it cannot give.
std::vector<std::pair<double, double>> below_lowest_level(const std::vector<CurvePoint>& curve, const TableLevels& t) {
  std::vector<std::pair<double, double>> out;
  if (!(t.lowest > 0.0)) return out;
  bool open = false;
  for (std::size_t i = 0; i < curve.size(); ++i) {
    const CurvePoint& p = curve[i];
    const double lowest = p.mu <= t.fine_max_mu ? std::min(t.lowest, t.lowest_fine) : t.lowest;
    // CMax comes back as fup + critical value, so equality holds to rounding.
    auto at = [&p](double level) { return std::abs(p.cmax - level) <= 1e-9; };
    const bool below =
        p.mu <= kStatisticSwitchMu && (p.cmax < lowest || at(t.floor) || (p.mu <= t.fine_max_mu && at(t.floor_fine)));
    if (below && !open) out.emplace_back(i == 0 ? p.mu : 0.5 * (curve[i - 1].mu + p.mu), p.mu);
    if (below) out.back().second = i + 1 < curve.size() ? 0.5 * (p.mu + curve[i + 1].mu) : p.mu;
    open = below;
  }
  return out;
}

std::string curve_panel(const Request& r, const Result& x, const std::vector<CurvePoint>& curve,
                        const TableLevels& levels, std::vector<std::string>& caption) {
  std::string s;
  s += text(kLeft, kPlotTitleY, "CMax(\u03bc) against its critical value", "font-size=\"14\" font-weight=\"bold\"");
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

  // Where CMax is below the tables' lowest probability: shaded, explained below.
  const auto below = below_lowest_level(curve, levels);
  for (const auto& [a, b] : below) {
    s += "<rect x=\"" + num(px(a)) + "\" y=\"" + num(kPlotTop) + "\" width=\"" + num(std::max(px(b) - px(a), 1.0)) +
         "\" height=\"" + num(kPlotBottom - kPlotTop) + "\" fill=\"#bbbbbb\" fill-opacity=\"0.35\"/>\n";
  }
  if (!below.empty()) {
    caption.push_back("Grey: CMax is below the probabilities the tables resolve: under their lowest level (" +
                      label(levels.lowest) + "; " + label(levels.lowest_fine) +
                      " for m \u2264 5 up to \u03bc = " + label(levels.fine_max_mu) +
                      ") they extrapolate, and where a row holds fewer than two levels "
                      "they answer its second level (" +
                      label(levels.floor) + ", or " + label(levels.floor_fine) + ") in place of a probability.");
  }
  s += "<rect x=\"" + num(kLeft) + "\" y=\"" + num(kPlotTop) + "\" width=\"" + num(kRight - kLeft) + "\" height=\"" +
       num(kPlotBottom - kPlotTop) + "\" fill=\"none\" stroke=\"black\"/>\n";
  const double ystep = tick_step(yhi - ylo);
  for (double p = std::ceil(ylo / ystep) * ystep; p <= yhi + 1e-9; p += ystep) {
    s += line(kLeft, py(p), kRight, py(p), "stroke=\"#dddddd\"");
    s += text(kLeft - 6, py(p) + 4, label(std::round(p / ystep) * ystep), "font-size=\"12\" text-anchor=\"end\"");
  }
  // About ten ticks; the start of the axis is labelled too, and a tick label
  // that would touch it is left out.
  const double xstep = tick_step(0.5 * (mu1 - mu0));
  s += line(px(mu0), kPlotBottom, px(mu0), kPlotBottom + 5, "stroke=\"black\"");
  s += text(px(mu0), kPlotBottom + 19, label(mu0), "font-size=\"12\" text-anchor=\"middle\"");
  for (double mu = std::ceil(mu0 / xstep) * xstep; mu <= mu1 + 1e-9; mu += xstep) {
    const double v = std::round(mu / xstep) * xstep;
    if (std::abs(px(v) - px(mu0)) < 1.0) continue;
    s += line(px(v), kPlotBottom, px(v), kPlotBottom + 5, "stroke=\"black\"");
    if (px(v) - px(mu0) >= 36.0) {
      s += text(px(v), kPlotBottom + 19, label(v), "font-size=\"12\" text-anchor=\"middle\"");
    }
  }
  s += text((kLeft + kRight) / 2, kPlotBottom + 38,
            r.mub > 0.0 ? "\u03bc: expected events, signal plus known background" : "\u03bc: expected signal events",
            "font-size=\"12\" text-anchor=\"middle\"");
  s += text(
      22, (kPlotTop + kPlotBottom) / 2, "probability",
      "font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 22 " + num((kPlotTop + kPlotBottom) / 2) + ")\"");

  // The switch of statistic.
  if (kStatisticSwitchMu > mu0 && kStatisticSwitchMu < mu1) {
    s += line(px(kStatisticSwitchMu), kPlotTop, px(kStatisticSwitchMu), kPlotBottom,
              "stroke=\"#8e44ad\" stroke-width=\"1.5\" stroke-dasharray=\"2,3\"");
    caption.push_back("Purple dots at \u03bc = " + label(kStatisticSwitchMu) +
                      ": below it the probabilities come from the finite-\u03bc tables, above it from their "
                      "large-\u03bc limit.");
  }

  auto polyline = [&](auto value, const char* style) {
    std::string pts;
    for (const auto& p : curve) pts += num(px(p.mu)) + "," + num(py(std::clamp(value(p), ylo, yhi))) + " ";
    return "<polyline fill=\"none\" " + std::string(style) + " points=\"" + pts + "\"/>\n";
  };
  s += polyline([](const CurvePoint& p) { return p.critical; },
                "stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"7,4\"");
  s += polyline([](const CurvePoint& p) { return p.cmax; }, "stroke=\"#1f5fbf\" stroke-width=\"2\"");

  // The limit: where CMax reaches its critical value (shifted by the known
  // background, since mu counts it too). Its label sits in the row above the
  // plot, where no curve runs.
  const bool background_only = !x.has_interval();
  const bool valid = x.valid() && !background_only;  // a limit to mark
  const double root = x.limit + r.mub;
  if (valid && root >= mu0 && root <= mu1) {
    s += line(px(root), kPlotTop - 14, px(root), kPlotBottom, "stroke=\"#1e8449\" stroke-width=\"2\"");
    const std::string what =
        r.mub > 0.0 ? "limit " + label(x.limit) + " + \u03bcB " + label(r.mub) : "limit " + label(x.limit);
    const bool right_side = px(root) < (kLeft + kRight) / 2;
    s += text(
        px(root) + (right_side ? 6 : -6), kPlotTop - 6, what,
        right_side ? "font-size=\"13\" fill=\"#1e8449\"" : "font-size=\"13\" fill=\"#1e8449\" text-anchor=\"end\"");
  }
  if (background_only) {
    caption.push_back("The known background alone (\u03bcB = " + label(r.mub) +
                      ") is already excluded: CMax is above its critical value at \u03bc = \u03bcB, so the limit "
                      "is 0 and no interval set it.");
  } else if (!valid) {
    caption.push_back("The root search failed (status bit 64): no valid limit is marked.");
  }
  if (x.extra_roots.size() == 2) {
    for (double e : x.extra_roots) {
      const double m = e + r.mub;
      if (m >= mu0 && m <= mu1)
        s += line(px(m), kPlotTop, px(m), kPlotBottom, "stroke=\"#7f8c8d\" stroke-dasharray=\"3,3\"");
    }
    if (x.has(status::kMovedAboveLaterCrossing)) {
      caption.push_back("Grey dashes: the crossing found first (" + label(x.extra_roots[0]) +
                        ") and where CMax fell back to its critical value (" + label(x.extra_roots[1]) +
                        "); the limit is the later crossing, above which every larger \u03bc is excluded.");
    } else {
      caption.push_back("Grey dashes: other crossings found by the small-\u03bc scan (" + label(x.extra_roots[0]) +
                        ", " + label(x.extra_roots[1]) + "); the limit is the highest.");
    }
  }
  // Legend, in the first corner (lower right, upper right, lower left, upper
  // left) where it covers no curve and no marked crossing.
  const double lw = 232;
  const double lh = x.extra_roots.size() == 2 ? 62 : 46;
  std::vector<double> marks;
  if (valid && root >= mu0 && root <= mu1) marks.push_back(px(root));
  for (double e : x.extra_roots) marks.push_back(px(e + r.mub));
  if (kStatisticSwitchMu > mu0 && kStatisticSwitchMu < mu1) marks.push_back(px(kStatisticSwitchMu));
  auto covered = [&](double left, double top) {
    for (double m : marks) {
      if (m >= left - 6 && m <= left + lw + 6) return true;
    }
    for (const auto& p : curve) {
      if (px(p.mu) < left - 6 || px(p.mu) > left + lw + 6) continue;
      for (double v : {p.cmax, p.critical}) {
        const double y = py(std::clamp(v, ylo, yhi));
        if (y >= top - 6 && y <= top + lh + 6) return true;
      }
    }
    return false;
  };
  double lx0 = kRight - lw - 10;
  double ly0 = kPlotBottom - 10 - lh;
  for (const auto& [cx, cy] :
       {std::pair{kRight - lw - 10, kPlotBottom - 10 - lh}, std::pair{kRight - lw - 10, kPlotTop + 10},
        std::pair{kLeft + 10, kPlotBottom - 10 - lh}, std::pair{kLeft + 10, kPlotTop + 10}}) {
    if (!covered(cx, cy)) {
      lx0 = cx;
      ly0 = cy;
      break;
    }
  }
  const double lx = lx0 + 8;
  const double ly = ly0 + 16;
  s += "<rect x=\"" + num(lx - 8) + "\" y=\"" + num(ly0) + "\" width=\"" + num(lw) + "\" height=\"" + num(lh) +
       "\" fill=\"white\" fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
  s += line(lx, ly - 4, lx + 30, ly - 4, "stroke=\"#1f5fbf\" stroke-width=\"2\"");
  s += text(lx + 38, ly, "CMax(\u03bc)", "font-size=\"12\"");
  s += line(lx, ly + 14, lx + 30, ly + 14, "stroke=\"#c0392b\" stroke-width=\"2\" stroke-dasharray=\"7,4\"");
  s += text(lx + 38, ly + 18, "critical value at " + label(100.0 * r.cl) + " % CL", "font-size=\"12\"");
  if (x.extra_roots.size() == 2) {
    s += line(lx, ly + 30, lx + 30, ly + 30, "stroke=\"#7f8c8d\" stroke-dasharray=\"3,3\"");
    s += text(lx + 38, ly + 34, "other crossings", "font-size=\"12\"");
  }
  return s;
}

}  // namespace

std::string svg_picture(const Request& r, const Result& x, const std::vector<CurvePoint>& curve,
                        const TableLevels& levels) {
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(kSvgWidth) + "\" height=\"" +
       std::to_string(kSvgHeight) + "\" viewBox=\"0 0 " + std::to_string(kSvgWidth) + " " + std::to_string(kSvgHeight) +
       "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  std::string title = "Upper limit " + label(x.limit) + " at " + label(100.0 * r.cl) + " % CL";
  if (!x.has_interval()) {
    title = "Limit 0 at " + label(100.0 * r.cl) + " % CL: the known background alone is excluded";
  } else if (!x.valid()) {
    title += " (root search failed: not valid)";
  }
  title += "  -  N = " + std::to_string(x.n_events) + ", fmin = " + label(x.fmin()) +
           (r.mub > 0.0 ? ", \u03bcB = " + label(r.mub) : "");
  s += text(kSvgWidth / 2.0, 28, title,
            std::string("font-size=\"") + (title.size() > 72 ? "15" : "17") + "\" text-anchor=\"middle\"");
  s += events_panel(r, x);
  std::vector<std::string> caption;
  s += curve_panel(r, x, curve, levels, caption);
  // Caption lines wrapped at word boundaries to the plot's width.
  constexpr std::size_t kCaptionChars = 108;
  double y = kCaptionY;
  for (const auto& c : caption) {
    std::string rest = c;
    while (!rest.empty() && y < kSvgHeight - 4) {
      std::size_t cut = rest.size();
      if (cut > kCaptionChars) {
        cut = rest.rfind(' ', kCaptionChars);
        if (cut == std::string::npos) cut = kCaptionChars;
      }
      s += text(kLeft, y, rest.substr(0, cut), "font-size=\"11.5\" fill=\"#333333\"");
      rest = cut < rest.size() ? rest.substr(cut + (rest[cut] == ' ' ? 1 : 0)) : std::string();
      y += kCaptionRow;
    }
  }
  s += "</svg>\n";
  return s;
}

}  // namespace ul::analysis
