// Stage cmax: the critical values of the statistic CMax read by CMaxinf,
// in CMaxflowNew.txt (third table), CMaxfLow.txt (low table) and CMaxf.txt
// (main table with its asymptotic block).
//
// For each mu of a table and each fmin column, CMax(mu) is computed for many
// pure-signal experiments exactly as fup computes it -- interval fractions
// from ul::interval_fractions, probabilities from ul::cmax_signal, that is
// ConfLevNew up to the band below mu = 54.5, the blend of ConfLevNew and
// Cinf across that band and Cinf from 54.5 on, on the tables of the earlier
// stages -- and the tabulated value for a level CL is the CL-quantile: the
// smallest c with P(CMax <= c) >= CL. The main table serves only mu above
// 54.5, where fup takes Cinf, so all its blocks are computed with the Cinf
// form, the first one (mu = 54.5, the left end of the interpolation just
// above the switch) included.
//
// Experiment e is one unit-rate Poisson process drawn from the stream
// (seed, cmax, e); its events below mu, at fractions position/mu, are the
// experiment of expectation mu for every mu of every table (common random
// numbers: the curves are smooth in mu, and the three tables agree where
// their grids overlap).
//
// Values are written rounded up to the fifth decimal, never down, with at
// least 1e-6 to spare: the search excludes a mu when CMax exceeds the
// critical value, so a critical value a little high keeps the coverage and
// one a little low loses it. Where a quantile is an atom of CMax (an
// experiment with N = n has CMax = a_n(mu) exactly with positive
// probability, and the level falls into that jump), the tabulated value is
// the atom itself plus that margin, and where neighbouring mu points sit on
// the same atom the margin is widened until the lookup's interpolation
// between them stays above the atom curve.
//
// The lookup interpolates linearly between the tabulated mu (in ln mu in
// the main table). Where the critical value is concave there, the chord lies
// below the quantile curve: so the stage also computes the quantile at the
// middle of each cell (in ln mu in the main table, in mu in the others; with
// the same experiments as the ends), and where the chord lies below it the
// two end values are raised by the smallest step of 1e-5 that lifts the
// chord to that quantile (plus the margin); in the third and low tables the
// chord is also kept above an atom past a checked point whose quantile it is
// (add_atom_stretch), and in the main table's first cell, checked at 74
// further points 0.02 apart, at those points' quantiles and above an atom
// from a point on it to the neighbouring points (add_first_cell_targets).
// Above the switch the quantile is a sawtooth in mu (the atoms pass the
// level about once per unit of mu), so every main-table cell up to 2000 is
// checked at further points, and its chord kept above the quantile between
// them by a bound on how it can move there (main_points,
// raise_between_points).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/console.hpp"
#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "statistic/cmax.hpp"
#include "statistic/fmin.hpp"
#include "statistic/interval_fractions_dispatch.hpp"
#include "tablegen/chord_raise.hpp"
#include "tablegen/cmax_histogram.hpp"
#include "tablegen/parallel.hpp"
#include "tablegen/progress.hpp"
#include "tablegen/random_stream.hpp"
#include "tablegen/sharded_stage.hpp"
#include "tablegen/stages.hpp"
#include "tables/layout/cltable.hpp"
#include "tables/layout/cltable_new.hpp"
#include "tables/layout/cmaxf.hpp"
#include "tables/layout/cmaxf_low.hpp"
#include "tables/layout/cmaxflow_new.hpp"
#include "tables/layout/table_text.hpp"
#include "tables/layout/ymintable.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "tables/table_files.hpp"

namespace ul::tablegen {

namespace detail {

namespace tl = ul::tables::layout;

// The mu up to which fup (and so the statistic here) uses ConfLevNew, and
// the low table serves.
constexpr double kMucut = tl::kCMaxfLow.mu_served;

// The double nearest to a level of four decimals, as the loaders read it.
double decimal4(double v) { return std::round(v * 1e4) / 1e4; }

struct CmaxGridSpec {
  const char* stage;  // name of the sub-stage (shard files, configuration)
  const char* file;
  std::vector<double> mu;
  std::vector<double> cl;
  std::vector<double> fmins;  // minimum fraction of each column
  bool log_mu = false;        // the lookup interpolates in ln mu (main table) or in mu
  double mucut = kMucut;      // the statistic: ConfLevNew, blended with Cinf over the band below mucut, Cinf from it on
  std::uint64_t experiments = 0;  // shipping precision
  std::uint64_t quick_experiments = 0;
  // The middle (in the lookup's variable) of each cell i (mu[i] to mu[i+1])
  // whose chord is checked, for the first mid.size() cells.
  std::vector<double> mid = {};
  // The chords are also kept above the atom curves next to a checked point
  // whose quantile is an atom (add_atom_stretch).
  bool atom_stretches = false;
  // Further checked points inside the cells that have a middle, in
  // increasing mu, with the same experiments (main table: main_points).
  // Those of the first cell (mu[0] to mu[1]) also keep the chord at their
  // quantiles and above the atom curves from every checked point of that
  // cell whose quantile is an atom to its neighbours (add_first_cell_targets).
  // Empty: none.
  std::vector<double> points = {};
  // Per cell with a middle: how its chord is kept above the quantile between
  // its checked points (raise_between_points). Empty: not.
  std::vector<BetweenRule> between = {};
  // The probability tables the statistic reads (CLtable.txt, CLtableNew.txt
  // and ymintable.txt of the output directory), set by stage_cmax.
  const Lookups* lookups = nullptr;
};

// The indices [first, second) of the checked points (grid_spec.points) that
// lie in cell c.
std::pair<std::size_t, std::size_t> points_of_cell(const CmaxGridSpec& grid_spec, std::size_t c) {
  const auto& p = grid_spec.points;
  const auto from = std::upper_bound(p.begin(), p.end(), grid_spec.mu[c]);
  const auto to = std::lower_bound(from, p.end(), grid_spec.mu[c + 1]);
  return {static_cast<std::size_t>(from - p.begin()), static_cast<std::size_t>(to - p.begin())};
}

// The middles of the cells whose upper end is at most `up_to`.
std::vector<double> cell_middles(const CmaxGridSpec& grid_spec, double up_to) {
  std::vector<double> m;
  for (std::size_t i = 0; i + 1 < grid_spec.mu.size() && grid_spec.mu[i + 1] <= up_to; ++i) {
    const double a = grid_spec.mu[i];
    const double b = grid_spec.mu[i + 1];
    m.push_back(grid_spec.log_mu ? std::sqrt(a * b) : 0.5 * (a + b));
  }
  return m;
}

// Third table: block n at mu = (n + 127)/80, 80 levels 0.8 .. 0.9975. It has
// one column, computed with fmin = 0 and used for every Ifmin: for a larger
// fmin the maximum runs over fewer m, so that CMax is never larger and the
// fmin = 0 critical value is conservative for it.
//
// The third and low tables are also checked at the middle of every cell
// they serve, and their chords kept above the atom curves next to every
// checked point whose quantile is an atom (add_atom_stretch): without that,
// the interpolation just past such a node falls below the atom and excludes
// it (at CL 0.9 between 13.5 and 13.55, below a_7: a coverage of 0.898).
// The raised stretches are peaks of the critical value, up to a few 1e-3
// high; the limit search looks at every node and every cell's middle of
// these tables above a limit, so that fup falling back below zero on one is
// seen.
CmaxGridSpec third_spec() {
  constexpr auto& third = tl::kCMaxflowNew;
  CmaxGridSpec s{"cmax-third", third.file.data(), {}, {}, {kFmin[1]}, false, kMucut, 3'000'000, 3'000};
  for (std::int64_t n = 1; n <= third.max_blocks; ++n) s.mu.push_back(third.mu(n));
  for (std::int64_t k = 1; k <= third.cl_points; ++k) s.cl.push_back(decimal4(third.cl(k)));
  s.mid = cell_middles(s, third.mu_served);
  s.atom_stretches = true;
  return s;
}

const std::vector<double>& main_low_levels() {
  static const std::vector<double> cl = [] {
    std::vector<double> v;
    for (std::int64_t k = 1; k <= tl::kCMaxf.max_cl; ++k) v.push_back(decimal4(tl::kCMaxf.cl_grid.cl(k)));
    return v;
  }();
  return cl;
}

std::vector<double> all_fmins() { return {kFmin.begin() + 1, kFmin.end()}; }

// Low table: block n at mu = (n + 63)/40 up to n = 177, (n - 57)/20 up to
// 297, (n - 177)/10 above (1.6 .. 55.3); 40 levels, 7 fmin columns.
CmaxGridSpec low_spec() {
  CmaxGridSpec s{"cmax-low", tl::kCMaxfLow.file.data(), {}, main_low_levels(), all_fmins(), false, kMucut, 1'600'000,
                 3'000};
  for (std::int64_t n = 1; n <= tl::kCMaxfLow.max_blocks; ++n) s.mu.push_back(tl::kCMaxfLow.mu(n));
  s.mid = cell_middles(s, tl::kCMaxfLow.mu_served);
  s.atom_stretches = true;
  return s;
}

// The main table's cells whose chord is checked at the middle: those up to
// the first mu of the asymptotic fit. Above it the values follow the fitted
// power law 1 - c = K mu^-alpha, whose chord deficit over a cell of ratio r
// is (1 - c)(cosh(alpha ln(r)/2) - 1), about 1e-5 in c there (the stage
// prints the largest).
constexpr double kMiddlesTo = 2000.0;

// Main table: 49 listed mu from the switch to Cinf at 54.5 up to 20000 (the
// lookup interpolates in ln mu; the critical values bend most just above
// 54.5, where the points are 3 to 10 % apart, and are close to linear in
// ln mu higher up), then the asymptotic block. Every value has three
// decimals, as the file holds it. The lookup uses these blocks only above
// 54.5, so every one of them, 54.5 included, is the quantile of the Cinf
// form (a cut of 0: Cinf at every mu).
//
// No atom stretches from the middles: across a cell 3 to 15 % wide an atom
// curve a_n(mu) rises far more than the quantiles do, and keeping the chord
// above it up to the next checked point raised values by up to 0.1 where the
// level leaves the atom just past the point. Just above the switch the
// first node, 54.5, is the atom a_42 at CL 0.9, and the chord from it to 56
// fell below a_42(mu) just past 54.5 (a coverage of 0.898 at 54.55 and
// 54.65). So the first cell is checked at kFirstCellPoints points
// kFirstCellStep apart in mu besides its middle, where the chord is kept at
// the quantile, and above an atom from a node or point whose quantile it is
// to the neighbouring points, that is only as far as the level can stay in
// it. The node 54.5 serves only this cell (below it the low table serves),
// so raises there, taken at the nearer end, touch nothing else.
constexpr double kFirstCellStep = 0.02;
constexpr int kFirstCellPoints = 74;  // 54.52 .. 55.98

// Between the checked points of a cell. Above the switch the quantile is a
// sawtooth in mu (BetweenRule): the atoms pass the level about once per
// unit of mu, each lifting the quantile by its probability over the density
// (1.8e-3 in c at mu = 60 and CL 0.8, 7.7e-4 at 100, 3.2e-4 at 200, 2.4e-5
// at 1000), and the quantile falls slowly in between (1.4e-3 per unit of mu
// at 60, 8e-4 at 100, 2.7e-4 at 200). A chord checked at a cell's middle
// alone passes below the peaks (at 59.5 and CL 0.8 a coverage of 0.7981).
// So every cell up to kMiddlesTo is also checked at further points:
//  - where steps h = kStepAt56 (mu/56)^kStepPower at the cell's lower end
//    stay within kFallStepMax, half the period of the passages (the cells up
//    to 240-270), at points that far apart (54.5-56: kFirstCellStep), and the
//    chord kept above the fall bound between them: at most r h above the
//    peaks it must reach, about 1e-4 in c with the fall rates above;
//  - above, at the quarters of the cell in ln mu, and the chord kept one
//    rise above the quantile at every checked point (the rise bound): the
//    rises are small there, and a smooth envelope's chord between points a
//    quarter cell apart lies below it by a sixteenth of its gap at the
//    middle of the whole cell (the stage prints it).
// The rise bound holds in the dense cells too; each of them takes the bound
// that asks for the smaller raise (the fall bound but where the noise of
// the measured fall makes it dearer).
// A point's cost grows with mu (its events), so the dense steps are where
// they are cheap: 1327 points, half again the cost of the nodes and middles.
constexpr double kStepAt56 = 0.05;
constexpr double kStepPower = 1.5;
constexpr double kFallStepMax = 0.5;

double to_micro(double mu) { return std::round(mu * 1e6) / 1e6; }

// The further checked points of the main table's cells and the rule each
// cell is kept by.
void main_points(CmaxGridSpec& s) {
  for (int p = 1; p <= kFirstCellPoints; ++p) s.points.push_back(to_micro(s.mu[0] + kFirstCellStep * p));
  s.between.push_back(BetweenRule::fall);
  for (std::size_t c = 1; c < s.mid.size(); ++c) {
    const double a = s.mu[c];
    const double b = s.mu[c + 1];
    const double step = kStepAt56 * std::pow(a / 56.0, kStepPower);
    if (step <= kFallStepMax) {
      const auto n = static_cast<int>(std::ceil((b - a) / step - 1e-9));
      for (int j = 1; j < n; ++j) s.points.push_back(to_micro(a + (b - a) * j / n));
      s.between.push_back(BetweenRule::fall);
    } else {
      s.points.push_back(to_micro(a * std::pow(b / a, 0.25)));
      s.points.push_back(to_micro(a * std::pow(b / a, 0.75)));
      s.between.push_back(BetweenRule::rise);
    }
  }
}

CmaxGridSpec main_spec() {
  CmaxGridSpec s{"cmax-main", tl::kCMaxf.file.data(), {}, main_low_levels(), all_fmins(), true, 0.0, 1'000'000, 400};
  s.mu.assign(tl::kCMaxfMu.begin(), tl::kCMaxfMu.end());
  s.mid = cell_middles(s, kMiddlesTo);
  main_points(s);
  return s;
}

// The asymptotic block from the listed mu at and above kFitFrom (see
// fit_asymptotic), made to hold up to kMuCap.
constexpr double kFitFrom = 2000.0;
constexpr double kMuCap = 1.0e6;

// Tabulated values: rounded up to 1e-5 with at least kMargin to spare.
constexpr double kMargin = 1e-6;
constexpr double kUnit = 1e-5;

double round_up(double c) { return std::ceil((c + kMargin) / kUnit - 1e-9) * kUnit; }

std::uint64_t experiment_count(const CmaxGridSpec& grid_spec, const StageOptions& options) {
  if (options.experiments > 0) return options.experiments;
  return options.quick ? grid_spec.quick_experiments : grid_spec.experiments;
}

// The fingerprint of the files the statistic is computed from: shards
// computed on different input tables must never be merged.
std::string input_fingerprint(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (std::string_view name : {tl::kCLtable.file, tl::kCLtableNew.file, tl::kYmintable.file}) {
    files.push_back(ul::tables::locate_table_in(dir, name));
  }
  return files_fingerprint(files, ul::jobs::FingerprintForm::joined);
}

std::string config_string(const CmaxGridSpec& grid_spec, const StageOptions& options, const std::string& inputs) {
  std::ostringstream s;
  s.precision(17);
  s << grid_spec.stage << " seed=" << options.seed << " experiments=" << experiment_count(grid_spec, options)
    << " inputs=" << inputs << " bins=" << CmaxBinning::kBins << "x" << CmaxBinning::kDz << "@" << CmaxBinning::kZlo
    << " mu=" << grid_spec.mu.size() << ":" << grid_spec.mu.front() << ".." << grid_spec.mu.back()
    << " cut=" << grid_spec.mucut << " blend_from=" << kBlendFrom << " middles=" << grid_spec.mid.size() << " fmins=";
  for (double f : grid_spec.fmins) s << f << ',';
  // Only a grid with further checked points says so: the other grids'
  // shards keep their configuration.
  if (!grid_spec.points.empty()) {
    double sum = 0.0;
    for (double p : grid_spec.points) sum += p;
    s << " points=" << grid_spec.points.size() << ":" << grid_spec.points.front() << ".." << grid_spec.points.back()
      << " sum=" << sum << " rules=";
    for (BetweenRule r : grid_spec.between) s << (r == BetweenRule::fall ? 'f' : 'r');
  }
  return s.str();
}

// Loads the probability tables the statistic reads on this thread (a file
// that is missing or malformed fails here, before any experiment).
void load_tables(const ul::detail::TableStore& store) {
  (void)store.conf_lev_new();
  (void)store.conf_lev();
  (void)store.cinf();
}

CmaxCountLayout make_layout(const CmaxGridSpec& grid_spec) {
  std::vector<std::vector<double>> atoms;
  atoms.reserve(grid_spec.mu.size());
  for (double mu : grid_spec.mu) atoms.push_back(cmax_atoms(*grid_spec.lookups, mu, grid_spec.mucut));
  return {std::move(atoms), static_cast<int>(grid_spec.fmins.size())};
}

// The counts of the cells' middles: the same layout at the mu of grid_spec.mid.
CmaxCountLayout make_middle_layout(const CmaxGridSpec& grid_spec) {
  CmaxGridSpec at_middles = grid_spec;
  at_middles.mu = grid_spec.mid;
  return make_layout(at_middles);
}

// The counts of the further checked points.
CmaxCountLayout make_point_layout(const CmaxGridSpec& grid_spec) {
  CmaxGridSpec at_points = grid_spec;
  at_points.mu = grid_spec.points;
  return make_layout(at_points);
}

// Where an experiment's CMax is counted: at node i, at the middle of cell
// i or at the further checked point i.
enum class PointKind { node, middle, point };
struct CountedPoint {
  double mu;
  PointKind kind;
  std::size_t index;
};

// Every point of a grid at which CMax is counted, in increasing mu (each
// experiment walks through its events once).
std::vector<CountedPoint> counted_points(const CmaxGridSpec& grid_spec) {
  std::vector<CountedPoint> out;
  for (std::size_t i = 0; i < grid_spec.mu.size(); ++i) out.push_back({grid_spec.mu[i], PointKind::node, i});
  for (std::size_t c = 0; c < grid_spec.mid.size(); ++c) out.push_back({grid_spec.mid[c], PointKind::middle, c});
  for (std::size_t p = 0; p < grid_spec.points.size(); ++p) out.push_back({grid_spec.points[p], PointKind::point, p});
  std::stable_sort(out.begin(), out.end(), [](const CountedPoint& a, const CountedPoint& b) { return a.mu < b.mu; });
  return out;
}

// Per-thread work space.
struct Scratch {
  std::vector<double> times;
  std::vector<double> fc;
  std::vector<double> f;
  ul::detail::FractionScratch fraction_work;
  std::vector<double> cmax;
};

// The counts of one run: at the nodes, the cells' middles and the further
// checked points.
struct CountsAt {
  CmaxCounts* nodes;
  CmaxCounts* middles;
  CmaxCounts* points;
};

// One experiment: its process below the largest mu, then CMax at every
// counted point, in increasing mu.
void run_experiment(const CmaxGridSpec& grid_spec, const std::vector<CountedPoint>& points, const StageOptions& options,
                    std::uint64_t e, Scratch& w, const CountsAt& counts) {
  RandomStream stream(options.seed, StageId::cmax, e);
  const double mu_max = grid_spec.mu.back();
  w.times.clear();
  for (double t = stream.exponential(); t < mu_max; t += stream.exponential()) w.times.push_back(t);
  w.cmax.resize(grid_spec.fmins.size());
  std::size_t n = 0;
  for (const CountedPoint& point : points) {
    const double mu = point.mu;
    while (n < w.times.size() && w.times[n] < mu) ++n;
    const auto N = static_cast<std::int64_t>(n);
    w.fc.resize(n + 2);
    w.f.resize(n + 1);
    w.fc[0] = 0.0;
    for (std::size_t k = 0; k < n; ++k) w.fc[k + 1] = w.times[k] / mu;
    w.fc[n + 1] = 1.0;
    // The library's interval fractions on this thread alone (the worker
    // threads already fill the machine), by the pruned pass, told that the
    // fractions are in order (they are positions of one process divided by
    // one mu, so the check is left out): the bits of ul::interval_fractions,
    // with every kernel and thread count.
    (void)ul::detail::interval_fractions_pruned_using(ul::detail::best_fraction_kernel(), 1, w.fc.data(), N, w.f.data(),
                                                      w.fraction_work, true);
    if (!cmax_signal(*grid_spec.lookups, w.f.data(), N, mu, grid_spec.mucut, grid_spec.fmins, w.cmax)) {
      throw std::runtime_error("ConfLevNew rejected its arguments while computing CMax");
    }
    CmaxCounts& into = point.kind == PointKind::node     ? *counts.nodes
                       : point.kind == PointKind::middle ? *counts.middles
                                                         : *counts.points;
    for (std::size_t j = 0; j < grid_spec.fmins.size(); ++j) into.add(point.index, static_cast<int>(j), w.cmax[j]);
  }
}

PartialResult simulate(const CmaxGridSpec& grid_spec, const StageOptions& options, const CmaxCountLayout& layout,
                       const CmaxCountLayout& middle_layout, const CmaxCountLayout& point_layout,
                       const std::string& config, IndexRange range) {
  CmaxCounts counts(layout);
  CmaxCounts middle_counts(middle_layout);
  CmaxCounts point_counts(point_layout);
  const CountsAt into{&counts, &middle_counts, &point_counts};
  const std::vector<CountedPoint> points = counted_points(grid_spec);
  Progress progress(std::string(grid_spec.stage) + " Monte Carlo", range.size(), options.progress);
  (void)parallel_accumulate(
      range, options.threads, [] { return Scratch{}; },
      [&](std::uint64_t e, Scratch& w) { run_experiment(grid_spec, points, options, e, w, into); },
      [](Scratch&, Scratch&&) {}, &progress, 16);
  progress.finish();
  PartialResult result(grid_spec.stage, config, range);
  result.counts("hist") = counts.hist();
  result.counts("atoms") = counts.atom_counts();
  if (!grid_spec.mid.empty()) {
    result.counts("hist-middles") = middle_counts.hist();
    result.counts("atoms-middles") = middle_counts.atom_counts();
  }
  if (!grid_spec.points.empty()) {
    result.counts("hist-points") = point_counts.hist();
    result.counts("atoms-points") = point_counts.atom_counts();
  }
  result.counts("experiments") = {range.size()};
  return result;
}

// The quantiles of a grid: value[(i * columns + j) * levels + k].
struct CmaxTable {
  std::size_t levels = 0;
  int columns = 0;
  std::vector<double> q;      // the quantile
  std::vector<double> sigma;  // its Monte Carlo standard error
  std::vector<int> atom;      // n when the quantile is the atom a_n, else -1
  std::vector<double> rise;   // the rise of the quantile when an atom passes the level (atom_rise)
  std::vector<double> value;  // the tabulated (rounded-up, protected) value
  int below_range = 0;
  int above_range = 0;
  int margin_raises = 0;
  [[nodiscard]] std::size_t at(std::size_t i, std::size_t j, std::size_t k) const {
    return (i * static_cast<std::size_t>(columns) + j) * levels + k;
  }
};

// Bins either side of a quantile's bin over which atom_rise takes the density.
constexpr std::size_t kRiseBins = 5;

// The rise of the quantile q when an atom passes the level (BetweenRule):
// the larger probability of the two atoms next to q (the one at or below
// it, the next to pass, and the one above it, the last to have passed) over
// the density in c of the continuous part around q (its counts in the bins
// from kRiseBins below q's bin to kRiseBins above it, over their width in
// c). At most 1 - q; 1 - q where the continuous part is empty there.
double atom_rise(std::span<const std::uint64_t> slots, std::span<const double> atoms,
                 std::span<const std::uint64_t> atom_counts, std::uint64_t n, double q) {
  if (q >= 1.0 || n == 0) return 0.0;
  const auto below = static_cast<std::size_t>(
      std::partition_point(atoms.begin(), atoms.end(), [q](double a) { return a > q; }) - atoms.begin());
  std::uint64_t mass = 0;
  if (below < atoms.size()) mass = atom_counts[below];
  if (below > 0) mass = std::max(mass, atom_counts[below - 1]);
  if (mass == 0) return 0.0;
  const std::size_t s = std::clamp<std::size_t>(CmaxBinning::slot_of(q), 1, CmaxBinning::kBins);
  const std::size_t lo = s > kRiseBins ? s - kRiseBins : 1;
  const std::size_t hi = std::min<std::size_t>(s + kRiseBins, CmaxBinning::kBins);
  std::uint64_t continuous = 0;
  for (std::size_t b = lo; b <= hi; ++b) continuous += slots[b];
  const double width = CmaxBinning::c_of(CmaxBinning::lower_edge(hi) + CmaxBinning::kDz) -
                       CmaxBinning::c_of(CmaxBinning::lower_edge(lo));
  if (continuous == 0 || !(width > 0.0)) return 1.0 - q;
  const double density = static_cast<double>(continuous) / static_cast<double>(n) / width;
  return std::min(static_cast<double>(mass) / static_cast<double>(n) / density, 1.0 - q);
}

// The Monte Carlo error of a quantile: half the spread of the quantiles at
// the levels one binomial standard error either side, s = sqrt(p(1-p)/n),
// which is the binomial error of the level divided by the density (and 0 on
// an atom that covers both).
CmaxTable build_quantiles(const CmaxGridSpec& grid_spec, const CmaxCountLayout& layout, const PartialResult& result,
                          const char* hist_name = "hist", const char* atoms_name = "atoms") {
  const auto& hist = result.counts(hist_name);
  const auto& atoms = result.counts(atoms_name);
  const std::uint64_t n = result.counts("experiments").at(0);
  CmaxTable t;
  t.levels = grid_spec.cl.size();
  t.columns = layout.columns();
  const std::size_t cells = grid_spec.mu.size() * static_cast<std::size_t>(t.columns) * t.levels;
  t.q.resize(cells);
  t.sigma.resize(cells);
  t.atom.resize(cells);
  t.rise.resize(cells);
  for (std::size_t i = 0; i < grid_spec.mu.size(); ++i) {
    const auto& av = layout.atoms(i);
    for (int j = 0; j < t.columns; ++j) {
      const std::span<const std::uint64_t> slots(hist.data() + layout.hist_offset(i, j), CmaxBinning::kSlots);
      const std::span<const std::uint64_t> ac(atoms.data() + layout.atom_offset(i, j), av.size());
      const CmaxCellDistribution dist(slots, av, ac, n);
      for (std::size_t k = 0; k < t.levels; ++k) {
        const double p = grid_spec.cl[k];
        const CmaxQuantile q = dist.quantile(p);
        const double s = std::sqrt(p * (1.0 - p) / static_cast<double>(n));
        const double lo = dist.quantile(p - s).c;
        const double hi = dist.quantile(std::min(p + s, 1.0)).c;
        const std::size_t c = t.at(i, static_cast<std::size_t>(j), k);
        t.q[c] = q.c;
        t.sigma[c] = 0.5 * (hi - lo);
        t.atom[c] = q.atom;
        t.rise[c] = atom_rise(slots, av, ac, n, q.c);
        if (q.range < 0) ++t.below_range;
        if (q.range > 0) ++t.above_range;
      }
    }
  }
  return t;
}

// Position of mu between two grid points as the lookup interpolates.
double weight(const CmaxGridSpec& grid_spec, std::size_t i, double mu) {
  if (grid_spec.log_mu) return std::log(mu / grid_spec.mu[i]) / std::log(grid_spec.mu[i + 1] / grid_spec.mu[i]);
  return (mu - grid_spec.mu[i]) / (grid_spec.mu[i + 1] - grid_spec.mu[i]);
}

// Rounds every quantile up, then widens the margin where neighbouring mu
// points sit on the same atom until the interpolated table stays at least
// kMargin above the atom curve at eight points between them. The atom curve
// is one continuous function of mu (the blend of both forms below the
// switch, Cinf from it on); a pair across the switch is never interpolated
// by the lookup (the low table ends there, the main table starts there) and
// is left alone.
void round_and_protect(const CmaxGridSpec& grid_spec, CmaxTable& t) {
  t.value.resize(t.q.size());
  for (std::size_t c = 0; c < t.q.size(); ++c) t.value[c] = t.q[c] >= 1.0 ? 1.0 : round_up(t.q[c]);
  for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
    for (std::size_t k = 0; k < t.levels; ++k) {
      for (std::size_t i = 0; i + 1 < grid_spec.mu.size(); ++i) {
        const std::size_t c0 = t.at(i, j, k);
        const std::size_t c1 = t.at(i + 1, j, k);
        const int n = t.atom[c0];
        const double cut = grid_spec.mucut;
        if (n < 0 || t.atom[c1] != n || ((grid_spec.mu[i] <= cut) != (grid_spec.mu[i + 1] <= cut))) continue;
        for (int pass = 0; pass < 50; ++pass) {
          bool ok = true;
          for (int s = 1; s < 8 && ok; ++s) {
            const double mu = grid_spec.mu[i] + (grid_spec.mu[i + 1] - grid_spec.mu[i]) * s / 8.0;
            std::int64_t status = 0;
            const double a = interval_probability(*grid_spec.lookups, n, 1.0, mu, cut, status);
            const double u = weight(grid_spec, i, mu);
            ok = (1.0 - u) * t.value[c0] + u * t.value[c1] >= a + kMargin;
          }
          if (ok) break;
          t.value[c0] += kUnit;
          t.value[c1] += kUnit;
          ++t.margin_raises;
        }
      }
    }
  }
}

// The quantiles at the cells' middles, from their own counts.
CmaxTable build_middle_quantiles(const CmaxGridSpec& grid_spec, const CmaxCountLayout& middle_layout,
                                 const PartialResult& result) {
  CmaxGridSpec at_middles = grid_spec;
  at_middles.mu = grid_spec.mid;
  return build_quantiles(at_middles, middle_layout, result, "hist-middles", "atoms-middles");
}

// The quantiles at the further checked points (none: an empty table).
CmaxTable build_point_quantiles(const CmaxGridSpec& grid_spec, const CmaxCountLayout& point_layout,
                                const PartialResult& result) {
  if (grid_spec.points.empty()) return {};
  CmaxGridSpec at_points = grid_spec;
  at_points.mu = grid_spec.points;
  return build_quantiles(at_points, point_layout, result, "hist-points", "atoms-points");
}

// What raise_at_middles did, for the report.
struct MiddleRaises {
  std::vector<std::int64_t> cells;              // per level: cells (cell, column) whose chord was raised
  std::vector<double> largest;                  // per level: the largest gap, quantile at the middle - chord
  std::vector<double> largest_sigma;            // that gap over the middle quantile's Monte Carlo error
  std::vector<double> gap90;                    // CL 0.9, column 1, per cell: the gap (negative: the chord lies above)
  std::vector<double> sigma90;                  // and the middle quantile's error
  std::vector<std::int64_t> atom_points;        // per level: points of atom stretches where the chord was raised
  std::vector<double> atom_largest;             // per level: the largest atom + margin - chord there
  std::vector<std::int64_t> first_cell_points;  // per level: first-cell targets (points, atom points) raised
  std::vector<double> first_cell_largest;       // per level: the largest target - chord there
  std::vector<double> first_cell_raise;         // per level: the largest raise of node 0 or 1 they took
  std::int64_t cl_order_raises = 0;             // values raised to keep a node's values non-decreasing in CL
};

// A value the lookup must reach: at mu, level k, column j.
struct LookupTarget {
  double mu;
  std::size_t k;
  std::size_t j;
  double target;
};

// Points of each atom stretch, both ends included.
constexpr int kAtomPoints = 9;

// Where the quantile at a checked point (a node, or a cell's middle) is the
// atom a_n, the level can stay in that atom some way past the point: the
// atom curve a_n(mu) rises with mu faster than the quantiles around it, and
// the level leaves it somewhere before the next checked point whose quantile
// is not that atom. A chord below a_n there excludes the whole atom, a loss
// of coverage up to the atom's probability. So the chord must reach a_n
// (plus the margin) over the stretch to the neighbouring checked points: for
// a node, the halves of the two cells that meet at it; for a middle, its
// whole cell. Appends those points of cell c from `from` to `to` (spaced in
// the lookup's variable) to `out`.
void add_atom_stretch(const CmaxGridSpec& grid_spec, std::size_t c, double from, double to, int n,
                      std::vector<ChordTarget>& out, std::vector<double>& at_mu) {
  for (int s = 0; s < kAtomPoints; ++s) {
    const double x = static_cast<double>(s) / (kAtomPoints - 1);
    const double mu =
        grid_spec.log_mu ? std::exp(std::log(from) + x * (std::log(to) - std::log(from))) : from + x * (to - from);
    std::int64_t status = 0;
    const double a = interval_probability(*grid_spec.lookups, n, 1.0, mu, grid_spec.mucut, status);
    out.push_back({c, std::clamp(weight(grid_spec, c, mu), 0.0, 1.0), std::min(a + kMargin, 1.0)});
    at_mu.push_back(mu);
  }
}

// The tabulated target of a quantile q: q plus the margin (1 at the top).
double quantile_target(double q) { return q >= 1.0 ? 1.0 : std::min(q + kMargin, 1.0); }

// The targets of the first cell's further checked points (level k, column
// j): the chord at each point reaches its quantile, and wherever a checked
// point of the cell (its two nodes, the points and its middle) has an atom
// a_n for quantile, the chord stays above a_n(mu) from that point to the
// neighbouring nodes or points on either side -- the level cannot stay in
// the atom beyond a neighbour whose quantile is not that atom (a neighbour
// on the same atom carries the stretch on). The points are close (0.02 in
// mu), so a stretch ends near where the level leaves the atom, and the
// chord is lifted only that far. Each gap is closed at the nearer end.
void add_first_cell_targets(const CmaxGridSpec& grid_spec, const CmaxTable& t, const CmaxTable& middles,
                            const CmaxTable& points, std::size_t j, std::size_t k, std::vector<ChordTarget>& out,
                            std::vector<double>& at_mu) {
  constexpr ChordEnds nearer = ChordEnds::nearer;
  const auto [first, last] = points_of_cell(grid_spec, 0);
  // The sequence: node 0, the points, node 1, with the atom of each.
  std::vector<double> mu{grid_spec.mu[0]};
  std::vector<int> atom{t.atom[t.at(0, j, k)]};
  for (std::size_t p = first; p < last; ++p) {
    const std::size_t c = points.at(p, j, k);
    mu.push_back(grid_spec.points[p]);
    atom.push_back(points.atom[c]);
    out.push_back({0, weight(grid_spec, 0, mu.back()), quantile_target(points.q[c]), nearer});
    at_mu.push_back(mu.back());
  }
  mu.push_back(grid_spec.mu[1]);
  atom.push_back(t.atom[t.at(1, j, k)]);
  const auto curve = [&](int n, double x) {
    std::int64_t status = 0;
    return interval_probability(*grid_spec.lookups, n, 1.0, x, grid_spec.mucut, status) + kMargin;
  };
  const auto u = [&](double x) { return weight(grid_spec, 0, x); };
  append_atom_stretches(0, mu, atom, kAtomPoints, nearer, curve, u, out, at_mu);
  // The middle on an atom: from the point below it to the one above.
  if (!grid_spec.mid.empty()) {
    if (const int n = middles.atom[middles.at(0, j, k)]; n >= 0) {
      const double m = grid_spec.mid[0];
      const auto above = static_cast<std::size_t>(std::upper_bound(mu.begin(), mu.end(), m) - mu.begin());
      const std::array<double, 3> around{mu[above - 1], m, mu[above]};
      const std::array<int, 3> on{-1, n, -1};
      append_atom_stretches(0, around, on, kAtomPoints, nearer, curve, u, out, at_mu);
    }
  }
}

// Keeps each node's values non-decreasing in CL, as the lookup's
// interpolation in CL assumes: a value below the one of the level under it
// is raised to it. Returns the number raised.
std::int64_t keep_levels_in_order(const CmaxGridSpec& grid_spec, CmaxTable& t) {
  std::int64_t raised = 0;
  for (std::size_t i = 0; i < grid_spec.mu.size(); ++i) {
    for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
      for (std::size_t k = 1; k < t.levels; ++k) {
        double& here = t.value[t.at(i, j, k)];
        const double below = t.value[t.at(i, j, k - 1)];
        if (here < below) {
          here = below;
          ++raised;
        }
      }
    }
  }
  return raised;
}

// Raises the end values of the cells that have a middle, cell after cell in
// increasing mu (a node raised for the cell below it enters the next cell
// raised), by the smallest multiples of 1e-5 that lift the lookup's chord
//  - at the cell's middle, to the middle's quantile (where the critical
//    value is concave, the chord lies below it), and
//  - over every atom stretch of the cell (add_atom_stretch), to the atom
//    curve,
// each plus the margin; then keeps each node's values non-decreasing in CL,
// as the lookup's interpolation in CL assumes. Values are only ever raised.
// Every point a chord was made to reach is appended to `targets`, for the
// read-back check of the written file.
MiddleRaises raise_at_middles(const CmaxGridSpec& grid_spec, const CmaxTable& middles, const CmaxTable& point_table,
                              CmaxTable& t, std::vector<LookupTarget>& targets) {
  MiddleRaises out;
  out.first_cell_points.assign(t.levels, 0);
  out.first_cell_largest.assign(t.levels, 0.0);
  out.first_cell_raise.assign(t.levels, 0.0);
  out.cells.assign(t.levels, 0);
  out.largest.assign(t.levels, 0.0);
  out.largest_sigma.assign(t.levels, 0.0);
  out.atom_points.assign(t.levels, 0);
  out.atom_largest.assign(t.levels, 0.0);
  const std::size_t cells = grid_spec.mid.size();
  std::vector<double> u(cells), v(grid_spec.mu.size());
  for (std::size_t c = 0; c < cells; ++c) u[c] = weight(grid_spec, c, grid_spec.mid[c]);
  std::vector<ChordTarget> points;
  std::vector<double> at_mu;
  for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
    for (std::size_t k = 0; k < t.levels; ++k) {
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = t.value[t.at(i, j, k)];
      points.clear();
      at_mu.clear();
      for (std::size_t c = 0; c < cells; ++c) {
        const double q = middles.q[middles.at(c, j, k)];
        const double chord = (1.0 - u[c]) * v[c] + u[c] * v[c + 1];
        const double gap = q - chord;
        const double sigma = middles.sigma[middles.at(c, j, k)];
        if (gap > out.largest[k]) {
          out.largest[k] = gap;
          out.largest_sigma[k] = sigma > 0.0 ? gap / sigma : 0.0;
        }
        if (j == 0 && std::abs(grid_spec.cl[k] - 0.9) < 1e-9) {
          out.gap90.push_back(gap);
          out.sigma90.push_back(sigma);
        }
        points.push_back({c, u[c], quantile_target(q)});
        at_mu.push_back(grid_spec.mid[c]);
        const std::size_t first_atom_point = points.size();
        if (!grid_spec.atom_stretches) continue;
        if (const int n = t.atom[t.at(c, j, k)]; n >= 0) {
          add_atom_stretch(grid_spec, c, grid_spec.mu[c], grid_spec.mid[c], n, points, at_mu);
        }
        if (const int n = middles.atom[middles.at(c, j, k)]; n >= 0) {
          add_atom_stretch(grid_spec, c, grid_spec.mu[c], grid_spec.mu[c + 1], n, points, at_mu);
        }
        if (const int n = t.atom[t.at(c + 1, j, k)]; n >= 0) {
          add_atom_stretch(grid_spec, c, grid_spec.mid[c], grid_spec.mu[c + 1], n, points, at_mu);
        }
        for (std::size_t p = first_atom_point; p < points.size(); ++p) {
          const double g = points[p].target - ((1.0 - points[p].u) * v[c] + points[p].u * v[c + 1]);
          if (g > 0.0) ++out.atom_points[k];
          out.atom_largest[k] = std::max(out.atom_largest[k], g);
        }
      }
      const ChordRaise r = raise_chords(v, points, kUnit);
      out.cells[k] += r.cells_raised;
      if (const auto [from, to] = points_of_cell(grid_spec, 0); !grid_spec.points.empty() && to > from) {
        // The first cell's points once every cell has its chord: they only
        // ever raise its two nodes (a raise of node 1 lifts the next cell's
        // chord, which met its middle already), and every other node keeps
        // the value the middles gave it.
        const std::size_t first = points.size();
        add_first_cell_targets(grid_spec, t, middles, point_table, j, k, points, at_mu);
        const std::span<const ChordTarget> first_targets(points.data() + first, points.size() - first);
        for (const ChordTarget& p : first_targets) {
          const double g = p.target - ((1.0 - p.u) * v[0] + p.u * v[1]);
          if (g > 0.0) ++out.first_cell_points[k];
          out.first_cell_largest[k] = std::max(out.first_cell_largest[k], g);
        }
        const std::array<double, 2> before{v[0], v[1]};
        (void)raise_chords(v, first_targets, kUnit);
        out.first_cell_raise[k] = std::max({out.first_cell_raise[k], v[0] - before[0], v[1] - before[1]});
      }
      for (std::size_t i = 0; i < v.size(); ++i) t.value[t.at(i, j, k)] = v[i];
      for (std::size_t p = 0; p < points.size(); ++p) targets.push_back({at_mu[p], k, j, points[p].target});
    }
  }
  out.cl_order_raises = keep_levels_in_order(grid_spec, t);
  return out;
}

void report_middles(const CmaxGridSpec& grid_spec, const MiddleRaises& m) {
  static const ul::io::Format level("(1X,F8.4,I8,1P,E11.2,0P,F8.2,I8,1P,E11.2)");
  static const ul::io::Format cell("(1X,F9.2,A,F9.2,A,F9.3,A,1P,E11.2,A,E10.2)");
  ul::io::console_free({"chords at the middles of", static_cast<std::int64_t>(grid_spec.mid.size()), "cells (mu",
                        grid_spec.mu.front(), "to", grid_spec.mu[grid_spec.mid.size()],
                        "): by CL, checked points raised, largest quantile at the middle - chord, over its error,"
                        " atom points raised, largest atom + margin - chord"});
  for (std::size_t k = 0; k < m.cells.size(); ++k) {
    ul::io::console_record(
        level, {grid_spec.cl[k], m.cells[k], m.largest[k], m.largest_sigma[k], m.atom_points[k], m.atom_largest[k]});
  }
  ul::io::console_free({"values raised to keep them non-decreasing in CL:", m.cl_order_raises});
  if (const auto [first_point, last_point] = points_of_cell(grid_spec, 0);
      !grid_spec.points.empty() && last_point > first_point) {
    static const ul::io::Format first("(1X,F8.4,I8,1P,2E11.2)");
    ul::io::console_free({"first cell (mu", grid_spec.mu[0], "to", grid_spec.mu[1], "),",
                          static_cast<std::int64_t>(last_point - first_point),
                          "further points: by CL, targets (quantiles, atom points) raised, largest target - chord,"
                          " largest raise of an end"});
    for (std::size_t k = 0; k < m.first_cell_points.size(); ++k) {
      ul::io::console_record(first,
                             {grid_spec.cl[k], m.first_cell_points[k], m.first_cell_largest[k], m.first_cell_raise[k]});
    }
  }
  // The per-cell listing for the short grid of the main table.
  if (m.gap90.size() > 64) return;
  ul::io::console_free({"CL 0.9, column 1, per cell: quantile at the middle - chord before the raise, its error"});
  for (std::size_t c = 0; c < m.gap90.size(); ++c) {
    ul::io::console_record(cell, {grid_spec.mu[c], " to", grid_spec.mu[c + 1], " at", grid_spec.mid[c], ":", m.gap90[c],
                                  " +-", m.sigma90[c]});
  }
}

// What raise_between_points did, per level, for the report.
struct BetweenRaises {
  std::vector<std::int64_t> fall_raised;  // fall-bound targets whose chord lay below them
  std::vector<double> fall_gap;           // the largest of those gaps
  std::vector<double> fall_rate;          // the largest fall rate taken
  std::vector<double> fall_price;         // the largest r (x_{k+1} - x_k) a target took
  std::vector<std::int64_t> rise_raised;  // rise-bound targets whose chord lay below them
  std::vector<double> rise_gap;
  std::vector<double> rise;                // the largest rise taken
  std::vector<double> bend;                // rise cells: the largest (q at the middle - chord of the nodes' q) / 16
  std::vector<std::int64_t> rise_instead;  // cells of the fall bound where the rise bound asked for less
  std::vector<std::int64_t> values_raised;
  std::vector<double> largest_raise;
  std::int64_t cl_order_raises = 0;
  std::size_t fall_cells = 0;
};

// The fewest experiments a point from which the checks between the points
// are made. They bound the quantile between neighbouring checked points by
// the fall measured between them; with a few hundred experiments that fall
// is the noise of two quantiles, and the raises it asks for lift whole cells
// to 1, a table no search is meant to read. Quick and test tables are made
// with far fewer; the shipped table with 1e6.
constexpr std::uint64_t kBetweenFrom = 100'000;

// Keeps the chord of every cell that has a middle above the quantile
// between its checked points (the nodes, the further points and the
// middle), by the rise bound, or in a cell whose points resolve the fall
// (BetweenRule::fall) by whichever of the two asks for the smaller raise,
// cell after cell in increasing mu:
// after the middles and the first cell's points (raise_at_middles), so that
// these raises come on top of theirs and no value is lowered. The fall rate
// of a cell is the steepest fall between neighbouring checked points in it
// and in its neighbours kept by the same rule (the fall varies slowly with
// mu; the larger of three is the safer). Gaps are closed by the smallest
// multiple of 1e-5, at both ends of a cell, at the nearer end in the first
// cell (its node 54.5 serves no other). Then each node's values are kept
// non-decreasing in CL again. Every target goes to `targets` for the
// read-back check.
BetweenRaises raise_between_points(const CmaxGridSpec& grid_spec, const CmaxTable& middles,
                                   const CmaxTable& point_table, CmaxTable& t, std::vector<LookupTarget>& targets) {
  const std::size_t cells = grid_spec.between.size();
  BetweenRaises out;
  for (auto* v : {&out.fall_raised, &out.rise_raised, &out.rise_instead, &out.values_raised}) v->assign(t.levels, 0);
  for (auto* v :
       {&out.fall_gap, &out.fall_rate, &out.fall_price, &out.rise_gap, &out.rise, &out.bend, &out.largest_raise}) {
    v->assign(t.levels, 0.0);
  }
  out.fall_cells =
      static_cast<std::size_t>(std::count(grid_spec.between.begin(), grid_spec.between.end(), BetweenRule::fall));
  std::vector<double> v(grid_spec.mu.size());
  std::vector<std::vector<CheckedPoint>> seq(cells);
  std::vector<std::vector<CheckedPoint>> with_middle(cells);
  std::vector<ChordTarget> by_fall, by_rise;
  std::vector<double> fall_mu, rise_mu;
  std::vector<double> fall(cells);
  std::vector<ChordTarget> checked;
  std::vector<double> at_mu;
  for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
    for (std::size_t k = 0; k < t.levels; ++k) {
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = t.value[t.at(i, j, k)];
      const std::vector<double> before = v;
      for (std::size_t c = 0; c < cells; ++c) {
        std::vector<CheckedPoint>& s = seq[c];
        s.clear();
        const auto node = [&](std::size_t i) {
          const std::size_t x = t.at(i, j, k);
          return CheckedPoint{grid_spec.mu[i], t.q[x], t.rise[x]};
        };
        s.push_back(node(c));
        const auto [first, last] = points_of_cell(grid_spec, c);
        for (std::size_t p = first; p < last; ++p) {
          const std::size_t x = point_table.at(p, j, k);
          s.push_back({grid_spec.points[p], point_table.q[x], point_table.rise[x]});
        }
        s.push_back(node(c + 1));
        // The fall is measured over the evenly spaced points alone: the
        // middle can lie very close to one of them, and the secant over so
        // short a step is the noise of the two quantiles. (The middle's own
        // quantile is a target already, and the bound over the step that
        // holds it covers it.) A cell kept by the rise bound takes the
        // middle as one more checked point.
        fall[c] = steepest_fall(s);
        const std::size_t xm = middles.at(c, j, k);
        const CheckedPoint middle{grid_spec.mid[c], middles.q[xm], middles.rise[xm]};
        if (grid_spec.between[c] == BetweenRule::rise) {
          out.bend[k] = std::max(out.bend[k], (middle.q - 0.5 * (s.front().q + s.back().q)) / 16.0);
        }
        with_middle[c] = s;
        with_middle[c].insert(std::upper_bound(with_middle[c].begin() + 1, with_middle[c].end(), middle.mu,
                                               [](double mu, const CheckedPoint& p) { return mu < p.mu; }),
                              middle);
      }
      checked.clear();
      at_mu.clear();
      for (std::size_t c = 0; c < cells; ++c) {
        const ChordEnds ends = c == 0 ? ChordEnds::nearer : ChordEnds::both;
        const auto u = [&](double mu) { return weight(grid_spec, c, mu); };
        // The raise of the cell's two nodes that a set of targets asks for.
        const auto raise_for = [&](const std::vector<ChordTarget>& set) {
          std::vector<double> ends_now{v[c], v[c + 1]};
          std::vector<ChordTarget> local = set;
          for (ChordTarget& p : local) p.cell = 0;
          (void)raise_chords(ends_now, local, kUnit);
          return ends_now[0] - v[c] + ends_now[1] - v[c + 1];
        };
        by_rise.clear();
        rise_mu.clear();
        append_between_targets(c, with_middle[c], BetweenRule::rise, 0.0, kMargin, ends, u, by_rise, rise_mu);
        // Where both bounds hold (a cell whose points resolve the fall), the
        // one that asks for less.
        BetweenRule rule = BetweenRule::rise;
        double r = 0.0;
        if (grid_spec.between[c] == BetweenRule::fall) {
          r = fall[c];
          if (c > 0 && grid_spec.between[c - 1] == BetweenRule::fall) r = std::max(r, fall[c - 1]);
          if (c + 1 < cells && grid_spec.between[c + 1] == BetweenRule::fall) r = std::max(r, fall[c + 1]);
          by_fall.clear();
          fall_mu.clear();
          append_between_targets(c, seq[c], BetweenRule::fall, r, kMargin, ends, u, by_fall, fall_mu);
          if (raise_for(by_fall) <= raise_for(by_rise)) rule = BetweenRule::fall;
        }
        if (rule == BetweenRule::fall) {
          out.fall_rate[k] = std::max(out.fall_rate[k], r);
          for (std::size_t p = 0; p + 1 < seq[c].size(); ++p) {
            out.fall_price[k] = std::max(out.fall_price[k], r * (seq[c][p + 1].mu - seq[c][p].mu));
          }
        } else {
          if (grid_spec.between[c] == BetweenRule::fall) ++out.rise_instead[k];
          for (const CheckedPoint& p : with_middle[c]) out.rise[k] = std::max(out.rise[k], p.rise);
        }
        const std::size_t first = checked.size();
        const auto& chosen = rule == BetweenRule::fall ? by_fall : by_rise;
        const auto& chosen_mu = rule == BetweenRule::fall ? fall_mu : rise_mu;
        checked.insert(checked.end(), chosen.begin(), chosen.end());
        at_mu.insert(at_mu.end(), chosen_mu.begin(), chosen_mu.end());
        const std::span<const ChordTarget> mine(checked.data() + first, checked.size() - first);
        for (const ChordTarget& p : mine) {
          const double g = p.target - ((1.0 - p.u) * v[c] + p.u * v[c + 1]);
          if (!(g > 0.0)) continue;
          auto& raised = rule == BetweenRule::fall ? out.fall_raised : out.rise_raised;
          auto& gap = rule == BetweenRule::fall ? out.fall_gap : out.rise_gap;
          ++raised[k];
          gap[k] = std::max(gap[k], g);
        }
        (void)raise_chords(v, mine, kUnit);
      }
      for (std::size_t i = 0; i < v.size(); ++i) {
        t.value[t.at(i, j, k)] = v[i];
        if (v[i] > before[i]) {
          ++out.values_raised[k];
          out.largest_raise[k] = std::max(out.largest_raise[k], v[i] - before[i]);
        }
      }
      for (std::size_t p = 0; p < checked.size(); ++p) targets.push_back({at_mu[p], k, j, checked[p].target});
    }
  }
  out.cl_order_raises = keep_levels_in_order(grid_spec, t);
  return out;
}

void report_between(const CmaxGridSpec& grid_spec, const BetweenRaises& b) {
  static const ul::io::Format level("(1X,F8.4,I7,1P,3E10.2,0P,I7,1P,3E10.2,0P,I5,I5,1P,E10.2)");
  const std::size_t fall_cells = b.fall_cells;
  ul::io::console_free({"between the checked points:", static_cast<std::int64_t>(grid_spec.points.size()),
                        "further points; fall bound in the cells from mu", grid_spec.mu.front(), "to",
                        grid_spec.mu[fall_cells], ", rise bound from", grid_spec.mu[fall_cells], "to",
                        grid_spec.mu[grid_spec.between.size()]});
  ul::io::console_free(
      {"by CL: fall targets raised, largest gap, fall rate, largest r h; rise targets raised,"
       " largest gap, largest rise, largest bend/16 at a middle; fall cells kept by the rise bound"
       " (it asked for less); values raised, largest raise"});
  for (std::size_t k = 0; k < b.fall_raised.size(); ++k) {
    ul::io::console_record(
        level, {grid_spec.cl[k], b.fall_raised[k], b.fall_gap[k], b.fall_rate[k], b.fall_price[k], b.rise_raised[k],
                b.rise_gap[k], b.rise[k], b.bend[k], b.rise_instead[k], b.values_raised[k], b.largest_raise[k]});
  }
  ul::io::console_free({"values raised again to keep them non-decreasing in CL:", b.cl_order_raises});
}

// Where in mu, and for which levels and columns, the lookup reads a table.
struct ServedRange {
  double above;         // mu above this
  double up_to;         // and up to this
  std::size_t levels;   // levels 0 .. levels - 1
  std::size_t columns;  // the Ifmin 1 .. columns
};

// Reads the written tables back through CMaxinf at every point a chord was
// made to reach (cells' middles and atom stretches) where the lookup reads
// that table: it must reach the target there.
void check_targets(const CmaxGridSpec& grid_spec, const ServedRange& served, const std::vector<LookupTarget>& targets,
                   const Lookups& written) {
  double least = 1.0;
  std::size_t checked = 0;
  for (const LookupTarget& t : targets) {
    if (!(t.mu > served.above && t.mu <= served.up_to) || t.k >= served.levels || t.j >= served.columns) continue;
    const double v = written.CMaxinf(grid_spec.cl[t.k], static_cast<std::int64_t>(t.j) + 1, t.mu);
    least = std::min(least, v - t.target);
    ++checked;
  }
  ul::io::console_free({std::string_view(grid_spec.file), ": read back through CMaxinf at",
                        static_cast<std::int64_t>(checked), "middles and atom points: min (lookup - target)", least});
  if (least < -1e-12) {
    throw std::runtime_error(std::string(grid_spec.file) +
                             ": the lookup lies below a quantile at a cell's middle or below an atom curve");
  }
}

// Summary of the Monte Carlo errors of a table, by level.
void report(const CmaxGridSpec& grid_spec, const CmaxTable& t, std::uint64_t n) {
  static const ul::io::Format head("(1X,A,I12,A,I8,A)");
  static const ul::io::Format line("(1X,F8.4,I8,2F11.6,I8)");
  ul::io::console_record(head, {std::string_view(grid_spec.file), static_cast<std::int64_t>(n), " experiments,",
                                static_cast<std::int64_t>(grid_spec.mu.size()), " mu points"});
  ul::io::console_free(
      {"Monte Carlo standard error of the critical values, by CL: CL, cells, median, max, cells on an atom"});
  for (std::size_t k = 0; k < t.levels; ++k) {
    std::vector<double> s;
    std::int64_t on_atom = 0;
    for (std::size_t i = 0; i < grid_spec.mu.size(); ++i) {
      for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
        s.push_back(t.sigma[t.at(i, j, k)]);
        if (t.atom[t.at(i, j, k)] >= 0) ++on_atom;
      }
    }
    std::sort(s.begin(), s.end());
    ul::io::console_record(line,
                           {grid_spec.cl[k], static_cast<std::int64_t>(s.size()), s[s.size() / 2], s.back(), on_atom});
  }
  double widest = 0.0;
  for (std::size_t c = 0; c < t.q.size(); ++c) {
    if (t.q[c] < 1.0) widest = std::max(widest, t.value[c] - t.q[c]);
  }
  ul::io::console_free({"quantiles below the binned range:", static_cast<std::int64_t>(t.below_range),
                        "above it:", static_cast<std::int64_t>(t.above_range), "margin raises at atoms:",
                        static_cast<std::int64_t>(t.margin_raises), "largest tabulated - quantile:", widest});
  // Where the CL = 0.9 quantile (column 1) sits on an atom: the mu ranges.
  const auto k90 = static_cast<std::size_t>(
      std::find_if(grid_spec.cl.begin(), grid_spec.cl.end(), [](double p) { return std::abs(p - 0.9) < 1e-9; }) -
      grid_spec.cl.begin());
  if (k90 >= t.levels) return;
  std::string ranges;
  for (std::size_t i = 0; i < grid_spec.mu.size();) {
    const int a = t.atom[t.at(i, 0, k90)];
    if (a < 0) {
      ++i;
      continue;
    }
    std::size_t e = i;
    while (e + 1 < grid_spec.mu.size() && t.atom[t.at(e + 1, 0, k90)] == a) ++e;
    std::ostringstream s;
    s << " n=" << a << ":" << grid_spec.mu[i] << ".." << grid_spec.mu[e];
    ranges += s.str();
    i = e + 1;
  }
  ul::io::console_free({"CL 0.9, column 1, on an atom a_n over mu:", std::string_view(ranges)});
}

std::vector<double> column(const CmaxTable& t, std::size_t i, std::size_t j) {
  std::vector<double> v;
  for (std::size_t k = 0; k < t.levels; ++k) v.push_back(t.value[t.at(i, j, k)]);
  return v;
}

// The blocks of a table: per mu, its values per fmin column.
std::vector<tl::CMaxBlock> blocks(const CmaxGridSpec& grid_spec, const CmaxTable& t) {
  std::vector<tl::CMaxBlock> out;
  for (std::size_t i = 0; i < grid_spec.mu.size(); ++i) {
    tl::CMaxBlock& b = out.emplace_back();
    b.mu = grid_spec.mu[i];
    for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) b.columns.push_back(column(t, i, j));
  }
  return out;
}

// The asymptotic block a + b/sqrt(mu) beyond the last listed mu.
//
// The critical values do not approach a limit of that form everywhere: for
// fmin up to 0.02 they keep rising (1 - c falls like mu^-alpha, alpha about
// 0.25, as ever more small intervals enter the maximum), and a least-squares
// a + b/sqrt(mu) with a < 1 falls below them soon after its last point. So
// per level and column a power law 1 - c = K mu^-alpha (0 <= alpha <= 1/2) is
// fitted to the listed mu from kFitFrom on (weighted least squares in
// ln(1 - c)), and the block is its chord in 1/sqrt(mu) from the tabulated
// value at the last listed mu to the power law at kMuCap (above any mu that
// 599,999 events can ask for). 1 - K mu^-alpha is convex in 1/sqrt(mu) for
// alpha <= 1/2, so the chord lies above it in between: the block is exact at
// the last listed mu and conservative up to kMuCap under the fitted law.
struct AsymptoticFit {
  std::vector<double> a, b, alpha, ln_k;  // [j * levels + k]; the law is 1 - exp(ln_k) mu^-alpha
  double chi2_per_dof = 0.0;              // of the power-law fits
  double max_pull = 0.0;                  // max |residual| / sigma over the fitted points
  double max_extrapolation = 0.0;         // fits without the last two points, at those points: max |error| in c
  double max_extrapolation_pull = 0.0;
};

AsymptoticFit fit_asymptotic(const CmaxGridSpec& grid_spec, const CmaxTable& t) {
  AsymptoticFit fit;
  const std::size_t cells = static_cast<std::size_t>(t.columns) * t.levels;
  fit.a.resize(cells);
  fit.b.resize(cells);
  fit.alpha.resize(cells);
  fit.ln_k.resize(cells);
  const std::size_t from = static_cast<std::size_t>(
      std::lower_bound(grid_spec.mu.begin(), grid_spec.mu.end(), kFitFrom) - grid_spec.mu.begin());
  const std::size_t last = grid_spec.mu.size() - 1;
  // Weighted least squares of ln(1 - c) = A - alpha ln mu over [i0, i1);
  // the error of ln(1 - c) is sigma / (1 - c), with a floor of 1e-5 in c.
  const auto solve = [&](std::size_t j, std::size_t k, std::size_t i0, std::size_t i1, double& A, double& alpha) {
    double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    int points = 0;
    for (std::size_t i = i0; i < i1; ++i) {
      const double q = t.q[t.at(i, j, k)];
      if (!(q < 1.0 - 1e-7)) continue;  // at the top of the binned range: no slope to fit
      ++points;
      const double e = std::max(t.sigma[t.at(i, j, k)], 1e-5) / (1.0 - q);
      const double w = 1.0 / (e * e);
      const double x = std::log(grid_spec.mu[i]);
      const double y = std::log(1.0 - q);
      sw += w;
      sx += w * x;
      sy += w * y;
      sxx += w * x * x;
      sxy += w * x * y;
    }
    if (points < 2) {  // no law: the block becomes the constant last value
      A = -1e300;
      alpha = 0.0;
      return false;
    }
    alpha = -(sw * sxy - sx * sy) / (sw * sxx - sx * sx);
    alpha = std::clamp(alpha, 0.0, 0.5);
    A = (sy + alpha * sx) / sw;  // the weighted mean for the (clamped) slope
    return true;
  };
  const auto model = [](double A, double alpha, double mu) { return 1.0 - std::exp(A - alpha * std::log(mu)); };
  double chi2 = 0.0;
  std::int64_t dof = 0;
  for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
    for (std::size_t k = 0; k < t.levels; ++k) {
      double A = 0, alpha = 0;
      const bool law = solve(j, k, from, grid_spec.mu.size(), A, alpha);
      for (std::size_t i = from; i < grid_spec.mu.size() && law; ++i) {
        const double r = t.q[t.at(i, j, k)] - model(A, alpha, grid_spec.mu[i]);
        const double s = std::max(t.sigma[t.at(i, j, k)], 1e-5);
        chi2 += (r / s) * (r / s);
        fit.max_pull = std::max(fit.max_pull, std::abs(r) / s);
      }
      if (law) dof += static_cast<std::int64_t>(grid_spec.mu.size() - from) - 2;
      double A2 = 0, alpha2 = 0;
      const bool law2 = law && solve(j, k, from, last - 1, A2, alpha2);
      for (std::size_t i = last - 1; i <= last && law2; ++i) {
        const double r = t.q[t.at(i, j, k)] - model(A2, alpha2, grid_spec.mu[i]);
        fit.max_extrapolation = std::max(fit.max_extrapolation, std::abs(r));
        fit.max_extrapolation_pull =
            std::max(fit.max_extrapolation_pull, std::abs(r) / std::max(t.sigma[t.at(i, j, k)], 1e-5));
      }
      // The chord from the last tabulated value to the law at kMuCap; a law
      // that does not rise beyond that value gives the constant.
      const double v_last = t.value[t.at(last, j, k)];
      const double v_cap = law ? std::max(model(A, alpha, kMuCap), v_last) : v_last;
      const double s_last = 1.0 / std::sqrt(grid_spec.mu[last]);
      const double s_cap = 1.0 / std::sqrt(kMuCap);
      const double b = (v_last - v_cap) / (s_last - s_cap);
      fit.a[j * t.levels + k] = v_cap - b * s_cap;
      fit.b[j * t.levels + k] = b;
      fit.alpha[j * t.levels + k] = alpha;
      fit.ln_k[j * t.levels + k] = A;
    }
  }
  fit.chi2_per_dof = dof > 0 ? chi2 / static_cast<double>(dof) : 0.0;
  return fit;
}

// The figures of the asymptotic block: the power-law fits, their
// extrapolation, and the block against the law at CL 0.9.
void report_asymptotic(const CmaxGridSpec& grid_spec, const CmaxTable& t, const AsymptoticFit& fit) {
  static const ul::io::Format alpha_line("(1X,A,7F7.3)");
  static const ul::io::Format cmp("(1X,A,I2,A,F10.0,A,F9.5,A,F9.5)");
  ul::io::console_free({"power law 1 - c = K mu^-alpha over mu >=", kFitFrom, ": chi2/dof", fit.chi2_per_dof,
                        "max |residual|/sigma", fit.max_pull});
  ul::io::console_free({"fits without the last two mu, at those mu: max |error|", fit.max_extrapolation,
                        "max |error|/sigma", fit.max_extrapolation_pull});
  const std::size_t k90 = 20;  // CL 0.9
  std::vector<ul::io::Arg> alphas{"alpha at CL 0.9 by column:"};
  for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j)
    alphas.emplace_back(fit.alpha[j * t.levels + k90]);
  std::string out;
  ul::io::format_record(out, alpha_line, alphas);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  ul::io::console_free({std::string_view(out).substr(1)});
  // The fitted laws' chord deficit (in ln mu) at the middles of the cells
  // above those checked with the Monte Carlo.
  double deficit = 0.0;
  for (std::size_t i = grid_spec.mid.size(); i + 1 < grid_spec.mu.size(); ++i) {
    const double a = grid_spec.mu[i];
    const double b = grid_spec.mu[i + 1];
    for (std::size_t c = 0; c < fit.alpha.size(); ++c) {
      const auto law = [&](double mu) { return 1.0 - std::exp(fit.ln_k[c] - fit.alpha[c] * std::log(mu)); };
      deficit = std::max(deficit, law(std::sqrt(a * b)) - 0.5 * (law(a) + law(b)));
    }
  }
  ul::io::console_free({"power laws: largest chord deficit at a cell's middle above mu",
                        grid_spec.mu[grid_spec.mid.size()], ":", deficit});
  for (std::size_t j : {std::size_t{0}, std::size_t{6}}) {
    const std::size_t c = j * t.levels + k90;
    for (double mu : {4e4, 1e5, 6e5, 1e6}) {
      const double law = 1.0 - std::exp(fit.ln_k[c] - fit.alpha[c] * std::log(mu));
      ul::io::console_record(cmp, {"CL 0.9, column", static_cast<std::int64_t>(j) + 1, ", mu", mu, ": block",
                                   fit.a[c] + fit.b[c] / std::sqrt(mu), ", power law", law});
    }
  }
}

// CMaxf.txt: NCL and Nf, the levels and fmin values, the listed mu blocks,
// a zero mu line and the asymptotic block (pairs a, b per level, column by
// column). a is rounded up like the tabulated values.
std::string main_text(const CmaxGridSpec& grid_spec, const CmaxTable& t, const AsymptoticFit& fit) {
  tl::CMaxMainText text;
  text.ncl = static_cast<std::int64_t>(t.levels);
  text.nf = t.columns;
  text.cl = grid_spec.cl;
  text.fmins = grid_spec.fmins;
  text.blocks = blocks(grid_spec, t);
  text.end = tl::CMaxMainText::End::ZeroLine;
  for (std::size_t j = 0; j < static_cast<std::size_t>(t.columns); ++j) {
    for (std::size_t k = 0; k < t.levels; ++k) {
      text.asymptotic.push_back(round_up(fit.a[j * t.levels + k]));
      text.asymptotic.push_back(std::round(fit.b[j * t.levels + k] / kUnit) * kUnit);
    }
  }
  return tl::cmax_main_text(text);
}

// Reads the three files back through CMaxinf and compares the lookup at the
// grid points with the tabulated values (layout and grids as the lookup
// assumes them).
void check_lookup(const CmaxGridSpec& third, const CmaxTable* t3, const CmaxGridSpec& low, const CmaxTable* tlow,
                  const CmaxGridSpec& main, const CmaxTable* tm, const Lookups& written) {
  double worst = 0.0;
  // A table that this run did not write (null) is not compared.
  const auto check = [&](const CmaxGridSpec& grid_spec, const CmaxTable* table, std::size_t i_from, std::size_t i_to,
                         std::size_t columns, std::size_t levels) {
    if (table == nullptr) return;
    const CmaxTable& t = *table;
    for (std::size_t i = i_from; i < i_to; ++i) {
      for (std::size_t j = 0; j < columns; ++j) {
        for (std::size_t k = 0; k < levels; ++k) {
          const double v = written.CMaxinf(grid_spec.cl[k], static_cast<std::int64_t>(j) + 1, grid_spec.mu[i]);
          const double expected = std::max(
              t.value[t.at(i, std::min<std::size_t>(j, static_cast<std::size_t>(t.columns) - 1), k)], grid_spec.cl[k]);
          worst = std::max(worst, std::abs(v - expected));
        }
      }
    }
  };
  const auto columns = static_cast<std::size_t>(tl::kCMaxf.max_f);
  const auto block_at = [](double x) { return static_cast<std::size_t>(x); };
  // Third table: the blocks after those the loader sets to the level at
  // CL 0.8, up to mu 12; all columns give the one column; the lookup accepts
  // CL only below the last level 0.9975.
  check(third, t3, static_cast<std::size_t>(tl::kCMaxflowNew.level_blocks_last),
        block_at(tl::kCMaxflowNew.position(tl::kCMaxflowNew.mu_served)), columns, t3 ? t3->levels - 1 : 0);
  // Low table: mu above 12 up to 54.5.
  check(low, tlow, block_at(tl::kCMaxfLow.position(tl::kCMaxflowNew.mu_served)) + 1,
        block_at(tl::kCMaxfLow.position(kMucut)), columns, tlow ? tlow->levels : 0);
  // Main table: the listed mu above 54.5.
  check(main, tm, 1, main.mu.size(), columns, tm ? tm->levels : 0);
  ul::io::console_free({"CMaxinf read back at the grid points: max |lookup - table|", worst});
  if (worst > 1e-9) throw std::runtime_error("the CMax tables do not read back as written");
}

struct GridRun {
  CmaxGridSpec grid_spec;
  CmaxCountLayout layout;
  CmaxTable table;
  bool selected = true;  // this run computes and writes the file
  bool done = false;
  CmaxCountLayout middle_layout{{}, 0};  // the counts at the cells' middles
  CmaxTable middles{};
  CmaxCountLayout point_layout{{}, 0};  // the counts at the further checked points (main table)
  CmaxTable point_table{};
  std::vector<LookupTarget> targets{};  // the points its chords were made to reach
};

}  // namespace detail

WrittenTables stage_cmax(const StageOptions& options) {
  using namespace detail;
  // The probability tables of the stages before, from the output directory
  // alone, loaded here once and then only read by the worker threads.
  const ul::detail::TableStore inputs_store{ul::tables::detail::TableSource{options.out_dir}};
  load_tables(inputs_store);
  const Lookups lookups(inputs_store, LookupSwitches{});
  const std::string inputs = input_fingerprint(options.out_dir);
  ul::io::console_free({"CLtable.txt, CLtableNew.txt, ymintable.txt: FNV-1a ", std::string_view(inputs)});
  const auto spec = [&lookups](CmaxGridSpec s) {
    s.lookups = &lookups;
    return s;
  };
  std::array<GridRun, 3> runs{GridRun{spec(third_spec()), make_layout(spec(third_spec())), {}},
                              GridRun{spec(low_spec()), make_layout(spec(low_spec())), {}},
                              GridRun{spec(main_spec()), make_layout(spec(main_spec())), {}}};
  for (GridRun& run : runs) {
    run.selected = options.only.empty() ||
                   std::find(options.only.begin(), options.only.end(), run.grid_spec.file) != options.only.end();
    run.middle_layout = make_middle_layout(run.grid_spec);
    run.point_layout = make_point_layout(run.grid_spec);
  }
  WrittenTables written;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    GridRun& run = runs[r];
    if (!run.selected) continue;
    const std::string config = config_string(run.grid_spec, options, inputs);
    const std::uint64_t total = experiment_count(run.grid_spec, options);
    run.done = run_sharded(
        options, run.grid_spec.stage, config, total,
        [&](IndexRange range) {
          return simulate(run.grid_spec, options, run.layout, run.middle_layout, run.point_layout, config, range);
        },
        [&](const PartialResult& result) {
          run.table = build_quantiles(run.grid_spec, run.layout, result);
          round_and_protect(run.grid_spec, run.table);
          if (!run.grid_spec.mid.empty()) {
            run.middles = build_middle_quantiles(run.grid_spec, run.middle_layout, result);
            run.point_table = build_point_quantiles(run.grid_spec, run.point_layout, result);
            report_middles(run.grid_spec,
                           raise_at_middles(run.grid_spec, run.middles, run.point_table, run.table, run.targets));
            if (!run.grid_spec.between.empty()) {
              const std::uint64_t made = result.counts("experiments").at(0);
              if (made >= kBetweenFrom) {
                report_between(run.grid_spec, raise_between_points(run.grid_spec, run.middles, run.point_table,
                                                                   run.table, run.targets));
              } else {
                ul::io::console_free({"between the checked points: not checked with", static_cast<std::int64_t>(made),
                                      "experiments a point (the checks take", static_cast<std::int64_t>(kBetweenFrom),
                                      "or more: with fewer, the noise of neighbouring quantiles raises chords to 1)"});
              }
            }
          }
          const std::uint64_t n = result.counts("experiments").at(0);
          report(run.grid_spec, run.table, n);
          std::string text;
          if (r == 0) text = tl::cmax_third_text(run.grid_spec.cl, blocks(run.grid_spec, run.table));
          if (r == 1) text = tl::cmax_low_text(blocks(run.grid_spec, run.table));
          if (r == 2) {
            const AsymptoticFit fit = fit_asymptotic(run.grid_spec, run.table);
            report_asymptotic(run.grid_spec, run.table, fit);
            text = main_text(run.grid_spec, run.table, fit);
          }
          write_text_file(options.out_dir / run.grid_spec.file, text);
          written.push_back({run.grid_spec.file, n});
        });
  }
  // The lookup check once every file this run computes is written (the
  // others, read from the output directory as they are, are not compared).
  // The files as written, read back from the output directory alone.
  const ul::detail::TableStore written_store{ul::tables::detail::TableSource{options.out_dir}};
  const Lookups written_lookups(written_store, LookupSwitches{});
  const auto finished = [](const GridRun& run) { return !run.selected || run.done; };
  if (std::all_of(runs.begin(), runs.end(), finished)) {
    const auto table = [](const GridRun& run) { return run.selected ? &run.table : nullptr; };
    check_lookup(runs[0].grid_spec, table(runs[0]), runs[1].grid_spec, table(runs[1]), runs[2].grid_spec,
                 table(runs[2]), written_lookups);
  }
  // The lookup reads the third table above its level blocks up to its mu
  // served (one column, every level but the last), the low table above that
  // up to the switch, the main table above the switch.
  const std::array<ServedRange, 3> served{
      ServedRange{runs[0].grid_spec.mu[static_cast<std::size_t>(tl::kCMaxflowNew.level_blocks_last)] - 1e-9,
                  tl::kCMaxflowNew.mu_served, runs[0].grid_spec.cl.size() - 1, 1},
      ServedRange{tl::kCMaxflowNew.mu_served, kMucut, runs[1].grid_spec.cl.size(),
                  static_cast<std::size_t>(tl::kCMaxf.max_f)},
      ServedRange{kMucut, runs[2].grid_spec.mu.back(), runs[2].grid_spec.cl.size(),
                  static_cast<std::size_t>(tl::kCMaxf.max_f)}};
  for (std::size_t r = 0; r < runs.size(); ++r) {
    if (runs[r].done && !runs[r].targets.empty()) {
      check_targets(runs[r].grid_spec, served[r], runs[r].targets, written_lookups);
    }
  }
  return written;
}

}  // namespace ul::tablegen
