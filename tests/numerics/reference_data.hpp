// Reading the mpmath reference files of tests/numerics/data and keeping
// track of the worst error over a set of points.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace ul::test {

/// One line of a reference file: the arguments, then the reference value.
struct RefRow {
  std::vector<double> args;
  double ref = 0.0;
};

/// Reads data/<name>; lines starting with '#' are comments. Every value is
/// parsed with strtod, which rounds the 25-digit references correctly.
inline std::vector<RefRow> load_reference(const std::string& name) {
  const std::string path = std::string(UL_TEST_SOURCE_DIR) + "/data/" + name;
  std::ifstream in(path);
  std::vector<RefRow> rows;
  if (!in) return rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::vector<double> v;
    std::string tok;
    while (fields >> tok) v.push_back(std::strtod(tok.c_str(), nullptr));
    if (v.size() < 2) continue;
    RefRow r;
    r.ref = v.back();
    v.pop_back();
    r.args = std::move(v);
    rows.push_back(std::move(r));
  }
  return rows;
}

/// Worst error seen, with the point where it occurred.
struct WorstError {
  double error = 0.0;
  std::vector<double> at;
  double got = 0.0;
  double ref = 0.0;
  int points = 0;

  void add(double err, const std::vector<double>& args, double g, double r) {
    ++points;
    if (!(err <= error)) {  // NaN counts as worst
      error = err;
      at = args;
      got = g;
      ref = r;
    }
  }
  /// One line for the test log, e.g. "DFREQ |x|<0.707: worst rel error 1.2e-16 at x=..."
  [[nodiscard]] std::string describe(const std::string& what) const {
    std::ostringstream s;
    s << std::setprecision(3) << what << ": worst error " << error << " (" << error / 2.220446049250313e-16
      << " eps) over " << points << " points";
    if (!at.empty()) {
      s << std::setprecision(17) << ", at";
      for (double a : at) s << ' ' << a;
      s << " got " << got << " ref " << ref;
    }
    return s.str();
  }
};

/// |got - ref| / |ref| (absolute when ref = 0).
inline double rel_error(double got, double ref) {
  const double d = std::fabs(got - ref);
  return ref == 0.0 ? d : d / std::fabs(ref);
}

}  // namespace ul::test
