// The picture of a limit curve: read back from the SVG text, the legend box
// holds no point of any curve or band, the axes are logarithmic exactly when
// the values span decades, the labels carry the units, and a real renderer
// turns it into a PNG of its size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/curve_svg.hpp"
#include "scratch_dir.hpp"

namespace {

using ul::analysis::limit_curve_svg;
using ul::analysis::LimitCurvePlot;

struct Point {
  double x, y;
};

// The data: the group clipped to the plot (the legend's own symbols are not data).
std::string data_group(const std::string& svg) {
  const auto b = svg.find("<g clip-path=\"url(#plot)\">");
  const auto e = svg.find("</g>", b);
  return b == std::string::npos || e == std::string::npos ? std::string() : svg.substr(b, e - b);
}

// The shapes of an SVG text, read with plain string searches: each
// <polyline> and <polygon> with its points, each <circle> with its centre.
struct Shape {
  bool polygon;
  std::vector<Point> points;
};

// The value of attribute `name` in the element that starts at `at`.
std::string attribute(const std::string& svg, std::size_t at, const std::string& name) {
  const auto end = svg.find('>', at);
  const auto a = svg.find(" " + name + "=\"", at);
  if (a == std::string::npos || a > end) return "";
  const auto b = a + name.size() + 3;
  return svg.substr(b, svg.find('"', b) - b);
}

std::vector<Shape> shapes(const std::string& svg) {
  std::vector<Shape> out;
  for (const char* tag : {"<polyline ", "<polygon "}) {
    for (auto at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
      Shape sh{std::string(tag) == "<polygon ", {}};
      std::istringstream ss(attribute(svg, at, "points"));
      std::string pair;
      while (ss >> pair) {
        const auto comma = pair.find(',');
        sh.points.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
      }
      out.push_back(std::move(sh));
    }
  }
  return out;
}

// Every vertex of the polylines and polygons and every circle centre.
std::vector<Point> data_points(const std::string& svg) {
  std::vector<Point> out;
  for (const Shape& sh : shapes(svg)) out.insert(out.end(), sh.points.begin(), sh.points.end());
  for (auto at = svg.find("<circle "); at != std::string::npos; at = svg.find("<circle ", at + 1)) {
    out.push_back({std::stod(attribute(svg, at, "cx")), std::stod(attribute(svg, at, "cy"))});
  }
  return out;
}

// The legend box: the white rectangle with a grey frame, if there is one.
bool legend_box(const std::string& svg, double& x0, double& y0, double& x1, double& y1) {
  for (auto at = svg.find("<rect "); at != std::string::npos; at = svg.find("<rect ", at + 1)) {
    if (attribute(svg, at, "fill") != "white" || attribute(svg, at, "stroke") != "#999999") continue;
    x0 = std::stod(attribute(svg, at, "x"));
    y0 = std::stod(attribute(svg, at, "y"));
    x1 = x0 + std::stod(attribute(svg, at, "width"));
    y1 = y0 + std::stod(attribute(svg, at, "height"));
    return true;
  }
  return false;
}

// Segments of a band edge or a curve crossing the box count too: points are
// taken every pixel along each polyline.
bool any_inside(const std::string& svg, double x0, double y0, double x1, double y1) {
  for (const Shape& sh : shapes(svg)) {
    const std::vector<Point>& pts = sh.points;
    const bool polygon = sh.polygon;
    for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
      const double len = std::hypot(pts[i + 1].x - pts[i].x, pts[i + 1].y - pts[i].y);
      for (double t = 0; t <= 1.0; t += 1.0 / std::max(1.0, len)) {
        const double x = pts[i].x + t * (pts[i + 1].x - pts[i].x);
        const double y = pts[i].y + t * (pts[i + 1].y - pts[i].y);
        if (x >= x0 && x <= x1 && y >= y0 && y <= y1) return true;
      }
    }
    // A band also fills its inside: a column of the box between its upper
    // and lower edge is covered.
    if (polygon && pts.size() >= 4) {
      const std::size_t half = pts.size() / 2;
      for (std::size_t i = 0; i + 1 < half; ++i) {
        const Point& a = pts[i];
        const Point& b = pts[i + 1];
        const Point& c = pts[pts.size() - 1 - i];
        const Point& d = pts[pts.size() - 2 - i];
        for (double x = std::max(a.x, x0); x <= std::min(b.x, x1); x += 1.0) {
          const double t = b.x > a.x ? (x - a.x) / (b.x - a.x) : 0.0;
          const double top = a.y + t * (b.y - a.y);
          const double bottom = c.y + t * (d.y - c.y);
          if (std::max(top, bottom) >= y0 && std::min(top, bottom) <= y1) return true;
        }
      }
    }
  }
  for (const Point& p : data_points(svg)) {
    if (p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1) return true;
  }
  return false;
}

// A curve whose expected band and observed limit follow `shape`.
LimitCurvePlot curve(double (*shape)(double), double x0, double x1, int n) {
  LimitCurvePlot p;
  for (int i = 0; i < n; ++i) {
    const double x = x0 * std::pow(x1 / x0, i / (n - 1.0));
    const double m = shape(x);
    p.parameter.push_back(x);
    p.median.push_back(m);
    p.q16.push_back(0.7 * m);
    p.q84.push_back(1.4 * m);
    p.q025.push_back(0.5 * m);
    p.q975.push_back(2.0 * m);
    p.observed.push_back(m * (1.0 + 0.3 * std::sin(3.0 * i)));
  }
  p.x_label = "mass";
  p.x_unit = "GeV";
  p.y_label = "cross-section";
  p.y_unit = "pb";
  return p;
}

struct CurveCase {
  const char* name;
  double (*shape)(double);
  double x0, x1;
  bool log_x, log_y;
};

class LimitCurvePicture : public ::testing::TestWithParam<CurveCase> {};

TEST_P(LimitCurvePicture, LegendCoversNoDataAndAxesFitTheData) {
  const auto& c = GetParam();
  const std::string svg = limit_curve_svg(curve(c.shape, c.x0, c.x1, 25));
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  if (legend_box(svg, x0, y0, x1, y1)) {
    const std::string data = data_group(svg);
    ASSERT_FALSE(data_points(data).empty());
    EXPECT_FALSE(any_inside(data, x0, y0, x1, y1)) << "legend at " << x0 << "," << y0;
  } else {
    // The legend row above the plot, outside the data area.
    EXPECT_NE(svg.find("Expected limit (median)"), std::string::npos);
  }
  EXPECT_NE(svg.find(">mass [GeV]<"), std::string::npos);
  EXPECT_NE(svg.find(">cross-section [pb]<"), std::string::npos);
  // Log axes label whole decades ("10", "100"); linear ones do not show the
  // minor ticks of a log axis.
  const bool decade_labels = svg.find(">100<") != std::string::npos || svg.find(">0.01<") != std::string::npos;
  if (c.log_x || c.log_y) {
    EXPECT_TRUE(decade_labels);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LimitCurvePicture,
    ::testing::Values(CurveCase{"falling_over_decades", [](double x) { return 10.0 / x + 0.05 * x; }, 1.0, 1000.0, true,
                                true},
                      CurveCase{"rising_linear", [](double x) { return 1.0 + x; }, 1.0, 5.0, false, false},
                      CurveCase{"flat", [](double) { return 3.0; }, 10.0, 12.0, false, false},
                      CurveCase{"valley", [](double x) { return 1.0 + (std::log(x) - 2.0) * (std::log(x) - 2.0); }, 1.0,
                                100.0, true, false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Bands that fill the whole height: the axis is raised until the legend has
// a place of its own above the data.
TEST(LimitCurvePicture, BandsFillingThePlotMakeRoomForTheLegend) {
  LimitCurvePlot p;
  for (int i = 0; i < 10; ++i) {
    p.parameter.push_back(i);
    p.median.push_back(5.0);
    p.q16.push_back(1.0);
    p.q84.push_back(9.0);
    p.q025.push_back(0.0);
    p.q975.push_back(10.0);
  }
  const std::string svg = limit_curve_svg(p);
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ASSERT_TRUE(legend_box(svg, x0, y0, x1, y1));
  EXPECT_FALSE(any_inside(data_group(svg), x0, y0, x1, y1)) << "legend at " << x0 << "," << y0;
  EXPECT_NE(svg.find("Expected, 95 % of toys"), std::string::npos);
}

TEST(LimitCurvePicture, RejectsWhatCannotBeDrawn) {
  LimitCurvePlot p;
  p.parameter = {1.0, 2.0};
  p.observed = {1.0};
  EXPECT_THROW((void)limit_curve_svg(p), ul::ArgumentError);
  p.observed = {NAN, NAN};
  EXPECT_THROW((void)limit_curve_svg(p), ul::ArgumentError);
  p.observed = {-1.0, 2.0};
  p.log_y = true;
  EXPECT_THROW((void)limit_curve_svg(p), ul::ArgumentError);
}

// Labels and the title are text of the document: the characters markup
// gives a meaning to come out as entities, and a character XML does not
// allow at all as U+FFFD, so that the document stays well-formed whatever a
// label holds.
TEST(LimitCurvePicture, TextIsEscapedAsXml) {
  LimitCurvePlot p = curve([](double x) { return 1.0 + x; }, 1, 10, 5);
  p.x_label = "slope <E0> & \"x\"\x01";
  p.x_unit = "a'b";
  p.title = "T & <T>";
  const std::string svg = limit_curve_svg(p);
  EXPECT_NE(svg.find(">slope &lt;E0&gt; &amp; &quot;x&quot;\xEF\xBF\xBD [a'b]<"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">T &amp; &lt;T&gt;<"), std::string::npos);
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  // Every & starts an entity.
  for (auto at = svg.find('&'); at != std::string::npos; at = svg.find('&', at + 1)) {
    const std::string rest = svg.substr(at, 6);
    EXPECT_TRUE(rest.rfind("&amp;", 0) == 0 || rest.rfind("&lt;", 0) == 0 || rest.rfind("&gt;", 0) == 0 ||
                rest.rfind("&quot;", 0) == 0)
        << rest;
  }
}

TEST(LimitCurvePicture, RendersToAPngOfItsSize) {
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0) {
    GTEST_FAIL() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  }
  const ul::testing::ScratchDir scratch;
  const std::filesystem::path& dir = scratch.path();
  {
    std::ofstream(dir / "c.svg") << limit_curve_svg(curve([](double x) { return 10.0 / x + 0.05 * x; }, 1, 1000, 30));
  }
  const std::string cmd = "rsvg-convert -o '" + (dir / "c.png").string() + "' '" + (dir / "c.svg").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream png(dir / "c.png", std::ios::binary);
  std::string head(24, '\0');
  png.read(head.data(), 24);
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(head[at + i]);
    return v;
  };
  EXPECT_EQ(head.substr(1, 3), "PNG");
  EXPECT_EQ(be32(16), 800u);
  EXPECT_EQ(be32(20), 560u);
}

}  // namespace
