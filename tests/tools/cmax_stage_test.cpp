// The cmax stage on synthetic probability tables: the same bytes for any
// thread count and for shards merged, the critical values against the exact
// order statistics of the same experiments, and the atom at small mu.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <unistd.h>

#include "io/console.hpp"
#include "scratch_dir.hpp"
#include "statistic/cmax.hpp"
#include "statistic/fmin.hpp"
#include "statistic/interval_fractions.hpp"
#include "synthetic_tables.hpp"
#include "table_store.hpp"
#include "tablegen/cmax_histogram.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/stages.hpp"
#include "tolerances.hpp"

namespace ul::tablegen {
namespace {

// Few experiments: ctest runs every test in its own process, and each runs
// the reference stage once (the main table's experiments, up to mu = 20000,
// cost most).
constexpr std::uint64_t kExperiments = 60;
constexpr std::uint64_t kSeed = 4242;
const char* const kFiles[] = {"CMaxflowNew.txt", "CMaxfLow.txt", "CMaxf.txt"};

// Runs the stage into `dir`, which holds the synthetic probability tables.
void run_stage(const std::filesystem::path& dir, int threads, int shard_index = 0, int shard_count = 1,
               bool merge = false, std::vector<std::string> only = {}) {
  StageOptions o;
  o.out_dir = dir;
  o.seed = kSeed;
  o.threads = threads;
  o.experiments = kExperiments;
  o.progress = false;
  o.shard_index = shard_index;
  o.shard_count = shard_count;
  o.merge = merge;
  o.shard_dir = dir / "shards";
  o.only = std::move(only);
  const ul::io::ConsoleCapture quiet;
  stage_cmax(o);
}

// The tables of the reference run (the synthetic probability tables and the
// critical values the stage wrote), while the suite runs.
std::unique_ptr<ul::testing::TablesIn> reference_tables;
const ul::Lookups& reference() { return reference_tables->lookups(); }

// A scratch directory with the synthetic probability tables only.
void prepare(const ul::testing::ScratchDir& dir) {
  ul::testing::write_synthetic_tables(dir.path());
  for (const char* f : kFiles) std::filesystem::remove(dir / f);  // the stage writes these
}

class CmaxStage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    reference_ = new ul::testing::ScratchDir;
    prepare(*reference_);
    run_stage(reference_->path(), 1);
    reference_tables = std::make_unique<ul::testing::TablesIn>(reference_->path());
  }
  static void TearDownTestSuite() {
    reference_tables.reset();
    delete reference_;
  }
  static ul::testing::ScratchDir* reference_;
};
ul::testing::ScratchDir* CmaxStage::reference_ = nullptr;

TEST_F(CmaxStage, SameBytesForAnyThreadCountAndForMergedShards) {
  const ul::testing::ScratchDir threaded;
  prepare(threaded);
  run_stage(threaded.path(), 5);
  const ul::testing::ScratchDir sharded;
  prepare(sharded);
  for (int k = 0; k < 3; ++k) run_stage(sharded.path(), 2, k, 3);
  for (const char* f : kFiles) EXPECT_FALSE(std::filesystem::exists(sharded / f)) << "a shard wrote " << f;
  run_stage(sharded.path(), 3, 0, 1, true);
  for (const char* f : kFiles) {
    const std::string ref = ul::testing::read_file(*reference_ / f);
    ASSERT_FALSE(ref.empty()) << f;
    EXPECT_EQ(ul::testing::read_file(threaded / f), ref) << f << " differs with 5 threads";
    EXPECT_EQ(ul::testing::read_file(sharded / f), ref) << f << " differs when merged from 3 shards";
  }
}

TEST_F(CmaxStage, OnlyTheFilesAskedForAreComputedAndWritten) {
  // The other two tables of an earlier run stand in the directory (the
  // stage's read-back check loads them): asked for the main table alone, the
  // stage writes that one as the full run does and leaves the others alone.
  const ul::testing::ScratchDir dir;
  prepare(dir);
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const char* f : {"CMaxflowNew.txt", "CMaxfLow.txt"}) {
    std::filesystem::copy_file(*reference_ / f, dir / f);
    std::filesystem::last_write_time(dir / f, past);
  }
  run_stage(dir.path(), 2, 0, 1, false, {"CMaxf.txt"});
  EXPECT_EQ(ul::testing::read_file(dir / "CMaxf.txt"), ul::testing::read_file(*reference_ / "CMaxf.txt"));
  for (const char* f : {"CMaxflowNew.txt", "CMaxfLow.txt"}) {
    EXPECT_EQ(std::filesystem::last_write_time(dir / f), past) << f << " was written";
  }
}

TEST_F(CmaxStage, FilesHaveTheLayoutsTheLoaderReads) {
  // Line counts: third table 8 + 840 * 9; low table 730 * (1 + 7 * 4); main
  // table 2 + 49 * (1 + 7 * 4) + 1 + 56 (49 listed mu, the zero line, the
  // asymptotic block).
  const auto lines = [&](const char* f) {
    const std::string t = ul::testing::read_file(*reference_ / f);
    return std::count(t.begin(), t.end(), '\n');
  };
  EXPECT_EQ(lines("CMaxflowNew.txt"), 8 + 840 * 9);
  EXPECT_EQ(lines("CMaxfLow.txt"), 730 * 29);
  EXPECT_EQ(lines("CMaxf.txt"), 2 + 49 * 29 + 1 + 56);
}

// CMax of experiment e at mu, as fup would compute it (with the switch to
// the large-mu form at mucut), from the stream the stage documents for
// experiment e.
std::vector<double> cmax_of_experiment(std::uint64_t e, double mu, double mucut = 54.5) {
  RandomStream stream(kSeed, StageId::cmax, e);
  std::vector<double> fc{0.0};
  for (double t = stream.exponential(); t < mu; t += stream.exponential()) fc.push_back(t / mu);
  const auto N = static_cast<std::int64_t>(fc.size()) - 1;
  fc.push_back(1.0);
  std::vector<double> f(fc.size());
  interval_fractions(fc.data(), N, f.data());
  std::vector<double> c(7);
  EXPECT_TRUE(cmax_signal(reference(), f.data(), N, mu, mucut, std::span<const double>(kFmin.data() + 1, 7), c));
  return c;
}

struct CellCase {
  const char* name;
  double mu;
  double cl;
  int ifmin;
  // The main table's block at the switch (mu = 54.5): the lookup uses it
  // only just above mu, where fup takes the large-mu form, so it must be the
  // quantile of that form (a cut of 0: Cinf at every mu).
  bool first_main_block = false;
};

// The CL-quantile of the first kExperiments experiments at mu (with the
// statistic's switch at mucut): the order statistic x_(ceil(CL n)) of a
// direct computation. The sorted values are computed once per mu, column
// and switch.
double order_statistic(double mu, double cl, int ifmin, double mucut = 54.5) {
  static std::map<std::tuple<double, int, double>, std::vector<double>> sorted;
  std::vector<double>& v = sorted[{mu, ifmin, mucut}];
  if (v.empty()) {
    for (std::uint64_t e = 0; e < kExperiments; ++e) {
      v.push_back(cmax_of_experiment(e, mu, mucut)[static_cast<std::size_t>(ifmin - 1)]);
    }
    std::sort(v.begin(), v.end());
  }
  return v[static_cast<std::size_t>(std::ceil(cl * kExperiments - 1e-6)) - 1];
}

// The main table's listed mu up to the last cell whose middle the stage
// checks (2000), as the file lists them. Every block of the main table is
// the quantile of the large-mu form (a switch of 0), 54.5 included.
const std::vector<double> kMainChecked = {54.5, 56,  58,  60,  63,  66,   70,   75,   80,   85,   90,  100, 110,
                                          120,  135, 150, 170, 190, 210,  240,  270,  300,  340,  380, 430, 480,
                                          540,  600, 700, 800, 900, 1000, 1150, 1300, 1500, 1750, 2000};

// The nodes of a table's grid around mu whose cells have a middle, and how
// the lookup interpolates between them (in ln mu in the main table, in mu in
// the others): the third table 0.0125 apart up to 12, the low table 0.1
// apart from 12 to 54.5, the main table's listed mu from 54.5 to 2000.
struct Cells {
  std::vector<double> nodes;
  bool log_mu;
  double cut;  // the switch of the statistic the table is computed with
};

// The main table's first cell (54.5 to 56) is also checked at points 0.02
// apart in mu, 54.52 to 55.98, and each gap there is closed at the nearer
// end alone.
constexpr double kFirstCellStep = 0.02;
std::vector<double> first_cell_checked() {
  std::vector<double> mu;
  for (int p = 0; p <= 75; ++p) mu.push_back(std::round((54.5 + kFirstCellStep * p) * 1e6) / 1e6);
  return mu;
}

// The main table's further checked points of cell c (kMainChecked[c] to
// kMainChecked[c + 1]), as the stage documents them: 0.02 apart in the
// first cell; in the others steps of at most 0.05 (mu/56)^1.5 in mu at the
// cell's lower end, evenly spaced, where that is at most 0.5 (these cells
// are kept by the fall bound between their points); the quarters in ln mu
// above (the rise bound). Each rounded to 1e-6.
struct MainCellPoints {
  std::vector<double> mu;
  bool fall;
};
MainCellPoints main_cell_points(std::size_t c) {
  const auto micro = [](double x) { return std::round(x * 1e6) / 1e6; };
  if (c == 0) {
    std::vector<double> mu = first_cell_checked();
    return {std::vector<double>(mu.begin() + 1, mu.end() - 1), true};
  }
  const double a = kMainChecked[c];
  const double b = kMainChecked[c + 1];
  const double step = 0.05 * std::pow(a / 56.0, 1.5);
  if (step > 0.5) return {{micro(a * std::pow(b / a, 0.25)), micro(a * std::pow(b / a, 0.75))}, false};
  const int n = static_cast<int>(std::ceil((b - a) / step - 1e-9));
  MainCellPoints out{{}, true};
  for (int j = 1; j < n; ++j) out.mu.push_back(micro(a + (b - a) * j / n));
  return out;
}

Cells cells_around(double mu, bool first_main_block) {
  if (mu > 54.5 || first_main_block) return {kMainChecked, true, 0.0};
  const double step = mu <= 12.0 ? 0.0125 : 0.1;
  return {{mu - step, mu, mu + step}, false, 54.5};
}

// The atom a_n(mu) that the order statistic at mu is, or -1: CMax of an
// experiment with n events is a_n exactly when the whole range is its
// largest interval.
int atom_of(double value, double mu, double cut) {
  for (int n = 0; n < 3 * static_cast<int>(mu) + 40; ++n) {
    std::int64_t status = 0;
    if (interval_probability(reference(), n, 1.0, mu, cut, status) == value) return n;
  }
  return -1;
}

// The bin that holds a quantile q, in c: the stage's quantile lies in it.
double bin_of(double q) { return (1.0 - q) * CmaxBinning::kDz; }

// The largest fall, in c per unit of mu, that the stage can measure between
// neighbouring checked points of main-table cell c (its nodes and further
// points): each of its quantiles lies within the bin of the order statistic.
double largest_fall(std::size_t c, double cl, int ifmin, double cut) {
  std::vector<double> mu{kMainChecked[c]};
  const MainCellPoints points = main_cell_points(c);
  mu.insert(mu.end(), points.mu.begin(), points.mu.end());
  mu.push_back(kMainChecked[c + 1]);
  double r = 0.0;
  for (std::size_t p = 0; p + 1 < mu.size(); ++p) {
    const double here = order_statistic(mu[p], cl, ifmin, cut);
    const double next = order_statistic(mu[p + 1], cl, ifmin, cut);
    r = std::max(r, (here + bin_of(here) - next + bin_of(next)) / (mu[p + 1] - mu[p]));
  }
  return r;
}

// The largest rise the stage can take at a checked point: its atom's
// probability over the density (at most 1 - q), and none where no
// experiment sits on an atom (the sample holds no atom mass then).
double largest_rise(double mu, double cl, int ifmin, double cut) {
  static std::map<std::tuple<double, int, double>, bool> on_atom;
  const auto key = std::make_tuple(mu, ifmin, cut);
  if (on_atom.find(key) == on_atom.end()) {
    bool any = false;
    for (std::uint64_t e = 0; e < kExperiments && !any; ++e) {
      any = atom_of(cmax_of_experiment(e, mu, cut)[static_cast<std::size_t>(ifmin - 1)], mu, cut) >= 0;
    }
    on_atom[key] = any;
  }
  const double q = order_statistic(mu, cl, ifmin, cut);
  return on_atom[key] ? 1.0 - q + bin_of(q) : 0.0;
}

// The largest raise that the checks between the points of main-table cell
// c (in ln mu xa to xb, the order statistics a and b at its nodes and m at
// its middle) can give either of its nodes: above the lowest chord the
// nodes can have, the largest target of the fall bound (with the largest
// fall the stage can measure in the cell and its neighbours) or of the rise
// bound, plus a step of 1e-5 and the margin; twice the gap in the first
// cell, where the nearer end alone takes it (its weight there is at least
// one half).
double largest_between_raise(std::size_t c, double xa, double xb, double a, double b, double m, double cl, int ifmin,
                             double cut) {
  const MainCellPoints points = main_cell_points(c);
  std::vector<double> mu{std::exp(xa)};
  std::vector<double> q{a};
  for (double p : points.mu) {
    mu.push_back(p);
    q.push_back(order_statistic(p, cl, ifmin, cut));
  }
  mu.push_back(std::exp(xb));
  q.push_back(b);
  const auto chord_low = [&](double x) {
    const double u = (x - xa) / (xb - xa);
    return (1.0 - u) * (a - bin_of(a)) + u * (b - bin_of(b));
  };
  double gap = 0.0;
  if (points.fall) {
    double r = largest_fall(c, cl, ifmin, cut);
    if (c > 0) r = std::max(r, largest_fall(c - 1, cl, ifmin, cut));
    if (c + 2 < kMainChecked.size() && main_cell_points(c + 1).fall)
      r = std::max(r, largest_fall(c + 1, cl, ifmin, cut));
    for (std::size_t p = 0; p < mu.size(); ++p) {
      double target = q[p] + bin_of(q[p]);
      if (p + 1 < mu.size()) target = std::max(target, q[p + 1] + bin_of(q[p + 1]) + r * (mu[p + 1] - mu[p]));
      gap = std::max(gap, target + 1e-6 - chord_low(std::log(mu[p])));
    }
  } else {
    mu.push_back(std::exp(0.5 * (xa + xb)));
    q.push_back(m);
    for (std::size_t p = 0; p < mu.size(); ++p) {
      const double target = q[p] + bin_of(q[p]) + largest_rise(mu[p], cl, ifmin, cut);
      gap = std::max(gap, target + 1e-6 - chord_low(std::log(mu[p])));
    }
  }
  if (!(gap > 0.0)) return 0.0;
  return (c == 0 ? 2.0 : 1.0) * gap + ul::testing::tol::kFiveDecimals + 1e-6;
}

// The largest raise the interpolation correction can give node i of
// `cells` at level cl: for each of its two cells, the largest gap, above the
// chord of the ends' quantiles, of the middle's quantile and of the atom
// curve over every stretch the stage protects (from a checked point whose
// quantile is an atom to the neighbouring checked points), with a bin of
// slack for each quantile, one whole step of 1e-5 and the margin (all from
// order statistics of a direct computation); in the main table also the
// raise of the checks between the cell's points (largest_between_raise),
// which come on top.
double largest_chord_raise(const Cells& cells, std::size_t i, double cl, int ifmin) {
  const auto bin = [](double q) { return (1.0 - q) * CmaxBinning::kDz; };
  const auto& nodes = cells.nodes;
  const auto x_of = [&](double mu) { return cells.log_mu ? std::log(mu) : mu; };
  const auto mu_of = [&](double x) { return cells.log_mu ? std::exp(x) : x; };
  double raise = 0.0;
  for (int side = 0; side < 2; ++side) {
    if ((side == 0 && i == 0) || (side == 1 && i + 1 >= nodes.size())) continue;
    const std::size_t c = side == 0 ? i - 1 : i;
    const double xa = x_of(nodes[c]);
    const double xb = x_of(nodes[c + 1]);
    const double xm = 0.5 * (xa + xb);
    const double a = order_statistic(nodes[c], cl, ifmin, cells.cut);
    const double b = order_statistic(nodes[c + 1], cl, ifmin, cells.cut);
    const double m = order_statistic(mu_of(xm), cl, ifmin, cells.cut);
    const auto chord_low = [&](double x) {
      const double u = (x - xa) / (xb - xa);
      return (1.0 - u) * (a - bin(a)) + u * (b - bin(b));
    };
    double gap = m + bin(m) - chord_low(xm);
    // Stretches: from each checked point on an atom to its neighbours.
    const double checked[3] = {xa, xm, xb};
    const double value[3] = {a, m, b};
    for (int p = 0; p < 3; ++p) {
      const int n = atom_of(value[p], mu_of(checked[p]), cells.cut);
      if (n < 0) continue;
      const double from = checked[std::max(p - 1, 0)];
      const double to = checked[std::min(p + 1, 2)];
      for (int s = 0; s <= 16; ++s) {
        std::int64_t status = 0;
        const double x = from + (to - from) * s / 16.0;
        gap =
            std::max(gap, interval_probability(reference(), n, 1.0, mu_of(x), cells.cut, status) + 1e-6 - chord_low(x));
      }
    }
    if (gap > 0.0) raise += gap + ul::testing::tol::kFiveDecimals + 1e-6;
    if (cells.log_mu && c == 0) {
      // The first cell's points: a gap there lifts only the nearer end,
      // node i by the gap over its weight (at most twice the gap); the
      // raises for several points together come to at most the largest.
      const auto gap_at_node = [&](double mu, double target) {
        const double u = (x_of(mu) - xa) / (xb - xa);
        const double w = side == 1 ? 1.0 - u : u;  // the weight of node i
        return w > 0.5 - 1e-12 ? (target - chord_low(x_of(mu))) / w : 0.0;
      };
      const std::vector<double> points = first_cell_checked();
      double nearer = 0.0;
      for (std::size_t p = 0; p < points.size(); ++p) {
        const double q = order_statistic(points[p], cl, ifmin, cells.cut);
        nearer = std::max(nearer, gap_at_node(points[p], q + bin(q) + 1e-6));
        const int n = atom_of(q, points[p], cells.cut);
        if (n < 0) continue;
        for (int s = -16; s <= 16; ++s) {
          const std::size_t to = s < 0 ? p - 1 : p + 1;
          if (s == 0 || (s < 0 && p == 0) || (s > 0 && p + 1 == points.size())) continue;
          const double mu = points[p] + (points[to] - points[p]) * std::abs(s) / 16.0;
          std::int64_t status = 0;
          nearer = std::max(nearer,
                            gap_at_node(mu, interval_probability(reference(), n, 1.0, mu, cells.cut, status) + 1e-6));
        }
      }
      // The middle on an atom: from the points below to above it.
      if (const int n = atom_of(m, mu_of(xm), cells.cut); n >= 0) {
        const auto above = std::upper_bound(points.begin(), points.end(), mu_of(xm));
        for (int s = 0; s <= 16; ++s) {
          const double mu = *(above - 1) + (*above - *(above - 1)) * s / 16.0;
          std::int64_t status = 0;
          nearer = std::max(nearer,
                            gap_at_node(mu, interval_probability(reference(), n, 1.0, mu, cells.cut, status) + 1e-6));
        }
      }
      if (nearer > 0.0) raise += nearer + ul::testing::tol::kFiveDecimals + 1e-6;
    }
    if (cells.log_mu) raise += largest_between_raise(c, xa, xb, a, b, m, cl, ifmin, cells.cut);
  }
  return raise;
}

class CmaxStageCells : public CmaxStage, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CmaxStageCells, CriticalValueIsTheOrderStatisticRoundedUp) {
  // The tabulated value at a grid point is the CL-quantile of the stage's own
  // experiments: the order statistic x_(ceil(CL n)) of a direct computation,
  // up to the histogram bin that holds it (the quantile is interpolated
  // inside that bin), then rounded up by 1e-6 to 1.1e-5 (plus at most a few
  // 1e-5 where an atom margin was widened). Never below CL (CMaxinf). A
  // node may also be raised for the interpolation to its neighbours (the
  // middles' quantiles and the atom curves), and then kept non-decreasing
  // in CL: by at most the largest raise its two cells can ask for at this
  // level or a lower one.
  const CellCase& c = GetParam();
  const double cut = c.first_main_block ? 0.0 : 54.5;
  const double exact = order_statistic(c.mu, c.cl, c.ifmin, cut);
  // Just above the switch the lookup interpolates from the main table's
  // first block with a weight of 1 - 1e-10.
  const double table = reference().CMaxinf(c.cl, c.ifmin, c.first_main_block ? c.mu * (1.0 + 1e-12) : c.mu);
  const double bin = (1.0 - exact) * CmaxBinning::kDz;
  EXPECT_GE(table, std::max(exact - bin, c.cl)) << "exact " << exact;
  double upper = std::max(exact + bin, c.cl) + ul::testing::tol::kRoundedUp + ul::testing::tol::kAtomMargin;
  const Cells cells = cells_around(c.mu, c.first_main_block);
  const auto node = std::find(cells.nodes.begin(), cells.nodes.end(), c.mu);
  if (node != cells.nodes.end()) {
    const auto i = static_cast<std::size_t>(node - cells.nodes.begin());
    // The third table's levels are 0.0025 apart, the others' 0.005.
    const double level_step = cells.log_mu || c.mu > 12.0 ? 0.005 : 0.0025;
    for (int k = 0; 0.8 + level_step * k <= c.cl + 1e-9; ++k) {
      const double level = std::round((0.8 + level_step * k) * 1e4) / 1e4;
      const double e = order_statistic(c.mu, level, c.ifmin, cells.cut);
      upper = std::max(upper, std::max(e + (1.0 - e) * CmaxBinning::kDz, c.cl) + ul::testing::tol::kRoundedUp +
                                  ul::testing::tol::kAtomMargin + largest_chord_raise(cells, i, level, c.ifmin));
    }
  }
  EXPECT_LE(table, upper) << "exact " << exact;
}

class CmaxStageMiddles : public CmaxStage, public ::testing::WithParamInterface<CellCase> {};

TEST_P(CmaxStageMiddles, InterpolatedValueReachesTheQuantileAtTheMiddleOfACell) {
  // Between two listed mu the lookup interpolates in ln mu; at the middle of
  // a cell its value must not lie below the quantile of the stage's own
  // experiments there (the order statistic of a direct computation, up to
  // the bin that holds it), even where the chord of the ends would.
  const CellCase& c = GetParam();
  const double exact = order_statistic(c.mu, c.cl, c.ifmin);
  const double table = reference().CMaxinf(c.cl, c.ifmin, c.mu);
  EXPECT_GE(table, exact - (1.0 - exact) * CmaxBinning::kDz) << "exact " << exact;
}

INSTANTIATE_TEST_SUITE_P(Main, CmaxStageMiddles,
                         ::testing::Values(CellCase{"mu_56_to_58", std::sqrt(56.0 * 58.0), 0.9, 1},
                                           CellCase{"mu_75_to_80_fmin_0p02", std::sqrt(75.0 * 80.0), 0.8, 3},
                                           CellCase{"mu_100_to_110_fmin_0p1", std::sqrt(100.0 * 110.0), 0.95, 5},
                                           CellCase{"mu_1750_to_2000_fmin_0p5", std::sqrt(1750.0 * 2000.0), 0.85, 7}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

INSTANTIATE_TEST_SUITE_P(Grids, CmaxStageCells,
                         ::testing::Values(CellCase{"third_mu_6p5875", 6.5875, 0.9, 1},
                                           CellCase{"low_mu_32p3_fmin_0p05", 32.3, 0.85, 4},
                                           CellCase{"low_mu_20_fmin_0p5", 20.0, 0.8, 7},
                                           CellCase{"main_mu_100", 100.0, 0.9, 1},
                                           CellCase{"main_mu_1000_fmin_0p1", 1000.0, 0.95, 5},
                                           CellCase{"main_first_block_mu_54p5", 54.5, 0.9, 1, true},
                                           CellCase{"main_first_block_mu_54p5_fmin_0p1", 54.5, 0.8, 5, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct AtomScanCase {
  const char* name;
  double from;  // the nodes from .. to, `step` apart
  double to;
  double step;
  double cut;
};

class CmaxStageAtoms : public CmaxStage, public ::testing::WithParamInterface<AtomScanCase> {};

TEST_P(CmaxStageAtoms, LookupStaysAboveAnAtomPastTheNodeWhoseQuantileItIs) {
  // Where the quantile at a node is the atom a_n (the order statistic of a
  // direct computation is that atom exactly), the level can stay in the
  // atom some way past the node, while a_n(mu) rises faster than the
  // quantiles around it. Between the node and the middles of its two cells
  // the lookup must not fall below a_n(mu): a value below it excludes every
  // experiment of that atom.
  const AtomScanCase& c = GetParam();
  std::vector<double> nodes;
  for (double mu = c.from; mu <= c.to + 1e-9; mu += c.step) nodes.push_back(std::round(mu / c.step) * c.step);
  int atoms = 0;
  int points_below = 0;
  std::string below;  // the first point below an atom curve
  // Every level of the table (the third table's are 0.0025 apart, the
  // others' 0.005), the last excepted.
  const double level_step = c.from >= 12.0 ? 0.005 : 0.0025;
  for (int k = 0; 0.8 + level_step * k < 0.995 + 1e-9; ++k) {
    const double cl = std::round((0.8 + level_step * k) * 1e4) / 1e4;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const int n = atom_of(order_statistic(nodes[i], cl, 1, c.cut), nodes[i], c.cut);
      if (n < 0) continue;
      ++atoms;
      for (int side = -1; side <= 1; side += 2) {
        if ((side < 0 && i == 0) || (side > 0 && i + 1 == nodes.size())) continue;
        const double other = nodes[i + side];
        const double middle = 0.5 * (nodes[i] + other);
        for (int s = 1; s <= 8; ++s) {
          const double mu = nodes[i] + (middle - nodes[i]) * s / 8.0;
          std::int64_t status = 0;
          const double a = interval_probability(reference(), n, 1.0, mu, c.cut, status);
          if (reference().CMaxinf(cl, 1, mu) < a && below.empty()) {
            std::ostringstream where;
            where << "CL " << cl << ", node " << nodes[i] << " on atom a_" << n << ", mu " << mu;
            below = where.str();
          }
          if (reference().CMaxinf(cl, 1, mu) < a) ++points_below;
        }
      }
    }
  }
  EXPECT_GT(atoms, 0) << "no node's quantile is an atom: the scan checks nothing";
  EXPECT_EQ(points_below, 0) << "the lookup lies below the atom curve; first at " << below;
  RecordProperty("atom_nodes", atoms);
}

INSTANTIATE_TEST_SUITE_P(Tables, CmaxStageAtoms,
                         ::testing::Values(AtomScanCase{"third", 3.0, 11.9875, 0.0125, 54.5},
                                           AtomScanCase{"low", 12.1, 54.4, 0.1, 54.5}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(CmaxStage, BelowTheZeroEventLevelTheQuantileIsTheZeroEventAtom) {
  // At mu = 1.6 every experiment has CMax <= P(N >= 1) = 1 - e^-1.6, its
  // largest possible value, taken by the experiments with no event
  // (P(N = 0) = e^-1.6 = 0.2019). For CL well above 1 - 0.2019 the quantile
  // is that atom; with 60 experiments "well above" means from 0.96 on (the
  // empirical share of N = 0 exceeds 0.04 but for a chance of 1e-4).
  // Block 1 of the file holds it rounded up (GAMDIS is good to 1e-5
  // relative).
  std::ifstream in(*reference_ / "CMaxflowNew.txt");
  std::string line;
  for (int l = 0; l < 8; ++l) std::getline(in, line);
  std::vector<double> block;
  while (block.size() < 81 && std::getline(in, line)) {
    for (std::size_t col = 0; col + 9 <= line.size(); col += 9) block.push_back(std::stod(line.substr(col, 9)));
  }
  ASSERT_EQ(block.size(), 81u);
  EXPECT_DOUBLE_EQ(block[0], 1.6);
  const double atom = 1.0 - std::exp(-1.6);
  for (std::size_t k = 65; k <= 80; ++k) {  // CL = 0.96 .. 0.9975
    EXPECT_EQ(block[k], block[65]) << "level " << k;
    EXPECT_NEAR(block[k], atom, 2 * ul::testing::tol::kFiveDecimals)  // GAMDIS's 1e-5 and the rounding up
        << "level " << k;
  }
}

}  // namespace
}  // namespace ul::tablegen
