// Quantiles of CMax from the histogram with exact atoms, against the exact
// order statistics of the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tablegen/cmax_histogram.hpp"
#include "tablegen/random_stream.hpp"
#include "tolerances.hpp"

namespace ul::tablegen {
namespace {

// A distribution with atoms: value `atoms[a]` with probability `weights[a]`,
// otherwise the continuous c = 1 - u^power (u uniform), which puts density
// into every part of the binned range for power > 1.
struct SampleCase {
  const char* name;
  std::vector<double> atoms;  // decreasing, as cmax_atoms lists them
  std::vector<double> weights;
  double power;
};

class CmaxQuantileVsOrderStatistic : public ::testing::TestWithParam<SampleCase> {};

TEST_P(CmaxQuantileVsOrderStatistic, SameBinOrSameAtom) {
  // The p-quantile is the smallest c with F(c) >= p, F the empirical
  // distribution: the order statistic x_(ceil(p n)). The histogram finds the
  // bin in which the count passes p n, so its interpolated value lies in the
  // bin of that order statistic; an atom that the level falls into is
  // returned exactly, with its index.
  const SampleCase& sc = GetParam();
  const std::uint64_t n = 200000;
  CmaxCountLayout layout({sc.atoms}, 1);
  CmaxCounts counts(layout);
  std::vector<double> samples;
  samples.reserve(n);
  for (std::uint64_t e = 0; e < n; ++e) {
    RandomStream s(99, StageId::validation, e);
    double u = s.uniform();
    double c = -1.0;
    for (std::size_t a = 0; a < sc.atoms.size() && c < 0.0; ++a) {
      if (u < sc.weights[a]) c = sc.atoms[a];
      u -= sc.weights[a];
    }
    if (c < 0.0) {
      c = 1.0 - std::pow(s.uniform(), sc.power);
    }
    samples.push_back(c);
    counts.add(0, 0, c);
  }
  std::sort(samples.begin(), samples.end());
  const auto hist = counts.hist();
  const auto atom_counts = counts.atom_counts();
  int atoms_hit = 0;
  for (double p : {0.5, 0.8, 0.85, 0.9, 0.93, 0.95, 0.97, 0.99, 0.995}) {
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(n) - 1e-6));
    const double exact = samples[rank - 1];
    const CmaxQuantile q = cmax_quantile(hist, sc.atoms, atom_counts, n, p);
    const auto atom = std::find(sc.atoms.begin(), sc.atoms.end(), exact);
    if (atom != sc.atoms.end()) {
      ++atoms_hit;
      EXPECT_EQ(q.c, exact) << "p " << p;
      EXPECT_EQ(q.atom, static_cast<int>(atom - sc.atoms.begin())) << "p " << p;
      continue;
    }
    const std::size_t slot = CmaxBinning::slot_of(exact);
    ASSERT_GE(slot, 1u);
    ASSERT_LE(slot, static_cast<std::size_t>(CmaxBinning::kBins));
    const double lo = CmaxBinning::c_of(CmaxBinning::lower_edge(slot));
    const double hi = CmaxBinning::c_of(CmaxBinning::lower_edge(slot) + CmaxBinning::kDz);
    EXPECT_EQ(q.atom, -1) << "p " << p;
    EXPECT_GE(q.c, lo - ul::testing::tol::kRoundoff) << "p " << p << " exact " << exact;
    EXPECT_LE(q.c, hi + ul::testing::tol::kRoundoff) << "p " << p << " exact " << exact;
  }
  if (!sc.atoms.empty()) {
    EXPECT_GT(atoms_hit, 0) << "the case should put some level on an atom";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Distributions, CmaxQuantileVsOrderStatistic,
    ::testing::Values(SampleCase{"continuous", {}, {}, 2.0},
                      // Jumps of 25 % and 10 % at 0.9 and 0.97: the levels 0.5, 0.8 and 0.85 fall into them.
                      SampleCase{"two_atoms", {0.97, 0.9}, {0.1, 0.25}, 2.0},
                      // Atoms close together in one bin, as neighbouring Poisson tails at large mu:
                      // F rises from about 0.77 to 0.86 over them.
                      SampleCase{"atoms_in_one_bin", {0.950004, 0.950002, 0.95}, {0.02, 0.03, 0.04}, 1.6}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(CmaxQuantile, OutsideTheBinnedRange) {
  // All mass below the range: its lower end, flagged -1. All mass at 1 (a
  // lookup returning 1): 1, flagged +1.
  CmaxCountLayout layout({{}}, 1);
  CmaxCounts low(layout);
  CmaxCounts top(layout);
  for (int e = 0; e < 100; ++e) {
    low.add(0, 0, 0.1);
    top.add(0, 0, 1.0);
  }
  const CmaxQuantile a = cmax_quantile(low.hist(), {}, {}, 100, 0.9);
  EXPECT_EQ(a.range, -1);
  EXPECT_DOUBLE_EQ(a.c, CmaxBinning::c_of(CmaxBinning::kZlo));
  const CmaxQuantile b = cmax_quantile(top.hist(), {}, {}, 100, 0.9);
  EXPECT_EQ(b.range, 1);
  EXPECT_EQ(b.c, 1.0);
}

TEST(CmaxQuantile, ValueAtAnAtomBoundaryIsTheAtom) {
  // 90 of 100 values at the atom 0.95, 10 above: F(0.95) = 0.9 exactly, so
  // the 0.9-quantile is the atom (smallest c with F(c) >= p), and 0.9 + 1e-9
  // lies above it.
  CmaxCountLayout layout({{0.95}}, 1);
  CmaxCounts counts(layout);
  for (int e = 0; e < 90; ++e) counts.add(0, 0, 0.95);
  for (int e = 0; e < 10; ++e) counts.add(0, 0, 0.99);
  const auto h = counts.hist();
  const auto a = counts.atom_counts();
  const std::vector<double> atoms{0.95};
  EXPECT_EQ(cmax_quantile(h, atoms, a, 100, 0.9).c, 0.95);
  EXPECT_EQ(cmax_quantile(h, atoms, a, 100, 0.9).atom, 0);
  EXPECT_GT(cmax_quantile(h, atoms, a, 100, 0.9 + 1e-9).c, 0.98);
}

}  // namespace
}  // namespace ul::tablegen
