// The building blocks of the analyses against independent references: the
// tabulated spectrum (closed-form CDFs of piecewise-linear
// densities), the toy streams (Philox blocks computed here, Boost's Poisson
// distribution), the quantile ranks (Boost's binomial distribution), and many
// limits at once against separate calls, bit for bit, from 1, 2 and 8 threads.
#include <gtest/gtest.h>

#include <Random123/philox.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/poisson.hpp>

#include "analysis/exclusion.hpp"
#include "analysis/input_files.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/spectrum.hpp"
#include "analysis/toys.hpp"
#include "io/errors.hpp"
#include "numerics/random_stream.hpp"
#include "scratch_dir.hpp"
#include "tolerances.hpp"
#include "upperlim/upperlim.hpp"

namespace {

using namespace ul::analysis;

// ---------------------------------------------------------------------------
// Tabulated spectrum.

// A triangle on [0, 2] peaking at 1: CDF x^2/2 below 1, 1 - (2-x)^2/2 above.
TEST(TabulatedSpectrum, TriangleMatchesItsClosedForm) {
  const TabulatedSpectrum s({0.0, 1.0, 2.0}, {0.0, 3.0, 0.0});
  EXPECT_EQ(s.cdf(-1.0), 0.0);
  EXPECT_EQ(s.cdf(0.0), 0.0);
  EXPECT_EQ(s.cdf(2.0), 1.0);
  EXPECT_EQ(s.cdf(5.0), 1.0);
  for (double x = 0.0; x <= 2.0; x += 1.0 / 64) {
    const double ref = x <= 1.0 ? x * x / 2 : 1.0 - (2.0 - x) * (2.0 - x) / 2;
    EXPECT_NEAR(s.cdf(x), ref, 4e-16) << x;
  }
  EXPECT_NEAR(s.quantile(0.125), 0.5, 1e-15);
  EXPECT_NEAR(s.quantile(0.875), 1.5, 1e-15);
}

// An exponential spectrum tabulated on a fine grid: the CDF of the linear
// interpolant differs from 1 - e^-x by at most h^2/8 times the curvature.
TEST(TabulatedSpectrum, FineExponentialIsCloseToTheExactCdf) {
  std::vector<double> x;
  std::vector<double> d;
  for (int i = 0; i <= 4000; ++i) {
    x.push_back(i * 0.005);
    d.push_back(std::exp(-x.back()));
  }
  const TabulatedSpectrum s(x, d);
  const double norm = 1.0 - std::exp(-20.0);
  for (double v : {0.001, 0.3, 1.0, 2.5, 7.0, 19.99}) {
    EXPECT_NEAR(s.cdf(v), (1.0 - std::exp(-v)) / norm, 5e-6) << v;
  }
  // Sorted values give non-decreasing fractions, also between close points.
  std::vector<double> vals;
  for (int i = 0; i < 2000; ++i) vals.push_back(0.7 + i * 1e-15);
  const auto f = s.cdf_of_sorted(vals);
  EXPECT_TRUE(std::is_sorted(f.begin(), f.end()));
}

struct BadSpectrum {
  const char* name;
  std::vector<double> points;
  std::vector<double> density;
  const char* message_part;
};

class TabulatedSpectrumRejects : public ::testing::TestWithParam<BadSpectrum> {};

TEST_P(TabulatedSpectrumRejects, WithAMessageNamingThePoint) {
  try {
    const TabulatedSpectrum s(GetParam().points, GetParam().density);
    FAIL() << "accepted";
  } catch (const ul::ArgumentError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message_part), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabulatedSpectrumRejects,
    ::testing::Values(BadSpectrum{"one_point", {1.0}, {1.0}, "at least two points"},
                      BadSpectrum{"sizes_differ", {1.0, 2.0}, {1.0}, "2 points but 1 density"},
                      BadSpectrum{"not_increasing", {1.0, 2.0, 2.0}, {1.0, 1.0, 1.0}, "point 2 (2) is not above"},
                      BadSpectrum{"negative_density", {1.0, 2.0, 3.0}, {1.0, -1.0, 1.0}, "density at point 1 (2)"},
                      BadSpectrum{"nan_point", {1.0, NAN}, {1.0, 1.0}, "point 1 (nan) is not finite"},
                      BadSpectrum{"zero_total", {1.0, 2.0}, {0.0, 0.0}, "positive total"}),
    [](const auto& param_info) { return param_info.param.name; });

// ---------------------------------------------------------------------------
// Tabulated CDF and the fractions of grouped values.

// A CDF tabulated at 0, 1, 4 with values 0, 0.25, 1: linear between, so
// x/4 below 1 and 0.25 + (x-1)/4 above, worked out by hand.
TEST(TabulatedCdf, IsLinearBetweenItsPointsAndExactAtTheEnds) {
  const TabulatedCdf c({0.0, 1.0, 4.0}, {0.0, 0.25, 1.0});
  EXPECT_EQ(c.lower(), 0.0);
  EXPECT_EQ(c.upper(), 4.0);
  EXPECT_EQ(c.cdf(-3.0), 0.0);
  EXPECT_EQ(c.cdf(9.0), 1.0);
  for (double x = 0.0; x <= 4.0; x += 1.0 / 32) {
    const double ref = x <= 1.0 ? x / 4.0 : 0.25 + (x - 1.0) / 4.0;
    EXPECT_NEAR(c.cdf(x), ref, ul::testing::tol::kRoundoff) << x;
  }
  // Ends within 1e-9 of 0 and 1 are taken as exactly 0 and 1.
  const TabulatedCdf near({0.0, 2.0}, {-4e-10, 1.0 + 6e-10});
  EXPECT_EQ(near.cdf(1e-300), 1e-300 / 2.0);
  EXPECT_EQ(near.cdf(2.0 - 1e-15), (2.0 - 1e-15) / 2.0);
}

struct BadCdf {
  const char* name;
  std::vector<double> points;
  std::vector<double> cdf;
  std::size_t point;  // the point named, or TabulationError::kNoPoint
  const char* message;
};

class TabulatedCdfRejects : public ::testing::TestWithParam<BadCdf> {};

TEST_P(TabulatedCdfRejects, WithTheMessageAndThePoint) {
  try {
    const TabulatedCdf c(GetParam().points, GetParam().cdf);
    FAIL() << "accepted";
  } catch (const TabulationError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
    EXPECT_EQ(e.point(), GetParam().point);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TabulatedCdfRejects,
    ::testing::Values(
        BadCdf{"not_monotone",
               {0.0, 1.0, 2.0, 3.0},
               {0.0, 0.6, 0.5, 1.0},
               2,
               "the CDF is not monotone: 0.5 at point 2 (2) is below 0.6 at the point before it"},
        BadCdf{"not_zero_at_lower_end",
               {1.0, 2.0},
               {0.1, 1.0},
               0,
               "the CDF is 0.1 at the lower end of the range (point 0 (1)); it must be 0 there"},
        BadCdf{"not_one_at_upper_end",
               {1.0, 2.0, 3.0},
               {0.0, 0.5, 0.999},
               2,
               "the CDF is 0.999 at the upper end of the range (point 2 (3)); it must be 1 there"},
        BadCdf{"nan_value",
               {1.0, 2.0, 3.0},
               {0.0, NAN, 1.0},
               1,
               "the CDF at point 1 (2) is nan; it must be a finite number"},
        BadCdf{"points_not_increasing",
               {1.0, 1.0},
               {0.0, 1.0},
               1,
               "point 1 (1) is not above the one before it; the points must be strictly increasing"},
        BadCdf{"one_point", {1.0}, {0.0}, TabulationError::kNoPoint, "a tabulated CDF needs at least two points"},
        BadCdf{"sizes_differ",
               {1.0, 2.0},
               {0.0},
               TabulationError::kNoPoint,
               "2 points but 1 CDF values; one is needed at each point"}),
    [](const auto& param_info) { return param_info.param.name; });

// The fractions of sorted groups: the CDF at each value, each group on its
// own (the first value of a group is not held up by the group before it).
TEST(GroupedFractions, AreTheCdfAtEachValueGroupByGroup) {
  const SignalShape triangle = TabulatedSpectrum({0.0, 1.0, 2.0}, {0.0, 3.0, 0.0});
  const std::vector<double> values = {0.25, 1.5, 1.75, 0.5, 0.5, 2.0};
  const std::vector<std::size_t> offsets = {0, 3, 3, 6};  // the middle group is empty
  const auto f = grouped_fractions(triangle, values, offsets);
  ASSERT_EQ(f.size(), values.size());
  auto ref = [](double x) { return x <= 1.0 ? x * x / 2 : 1.0 - (2.0 - x) * (2.0 - x) / 2; };
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(f[i], ref(values[i]), 4e-16) << i;
  EXPECT_EQ(f[3], f[4]);
  EXPECT_EQ(f[5], 1.0);
  // Values closer than the rounding of the CDF: non-decreasing still.
  std::vector<double> close;
  for (int i = 0; i < 1000; ++i) close.push_back(0.3 + i * 1e-16);
  const SignalShape cdf = TabulatedCdf({0.0, 0.3, 1.0}, {0.0, 0.1, 1.0});
  const std::vector<std::size_t> one = {0, close.size()};
  const auto g = grouped_fractions(cdf, close, one);
  EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
}

// ---------------------------------------------------------------------------
// The spectra file and the observed values.

TEST(SpectraFile, GivesEachHypothesisItsParameterScaleAndShape) {
  const ul::testing::ScratchDir dir;
  dir.write("spectra.txt",
            "# two hypotheses\n"
            "hypothesis tri 2.5 40 spectrum\n"
            "0 0\n1 3\n\n2 0\n"
            "hypothesis lin -1e3 0.5 cdf\n"
            "  1\t0\n  5 1.0000000001\n");
  const auto h = read_spectrum_hypotheses((dir / "spectra.txt").string());
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[0].name, "tri");
  EXPECT_EQ(h[0].parameter, 2.5);
  EXPECT_EQ(h[0].scale, 40.0);
  EXPECT_EQ(h[0].line, 2);
  EXPECT_EQ(h[1].name, "lin");
  EXPECT_EQ(h[1].parameter, -1000.0);
  EXPECT_EQ(h[1].scale, 0.5);
  EXPECT_EQ(h[1].line, 7);
  // The triangle's CDF x^2/2 below its peak, the line's (x - 1)/4.
  EXPECT_NEAR(h[0].shape.cdf(0.5), 0.125, 4e-16);
  EXPECT_EQ(h[1].shape.lower(), 1.0);
  EXPECT_EQ(h[1].shape.upper(), 5.0);
  EXPECT_EQ(h[1].shape.cdf(2.0), 0.25);
  EXPECT_EQ(h[1].shape.cdf(5.0), 1.0);

  dir.write("observed.txt", "# energies\n3.5\n\n-2\n1e1\n");
  const ObservedValues v = read_observed_values((dir / "observed.txt").string());
  EXPECT_EQ(v.values, (std::vector<double>{3.5, -2.0, 10.0}));
  EXPECT_EQ(v.lines, (std::vector<std::int64_t>{2, 4, 5}));
}

// On the observed variable a background shape may lie anywhere; on the
// signal's fraction axis only within 0..1.
TEST(ShapeFile, OnTheObservedVariableTakesAnyFiniteValue) {
  const ul::testing::ScratchDir dir;
  dir.write("bg.txt", "10 1\n30 1\n");
  const BackgroundShape s = read_shape((dir / "bg.txt").string(), ShapeFormat::Spectrum, ShapeAxis::Observed);
  EXPECT_EQ(s.lower(), 10.0);
  EXPECT_EQ(s.upper(), 30.0);
  EXPECT_NEAR(s.quantile(0.25), 15.0, 1e-13);
  EXPECT_THROW((void)read_shape((dir / "bg.txt").string(), ShapeFormat::Spectrum), ul::FatalError);
}

// ---------------------------------------------------------------------------
// Background shapes.

TEST(BackgroundShape, SampleResamplesItsValuesWithEqualWeight) {
  const auto s = BackgroundShape::sample({3.0, 1.0, 2.0, 4.0});
  EXPECT_EQ(s.quantile(0.01), 1.0);
  EXPECT_EQ(s.quantile(0.26), 2.0);
  EXPECT_EQ(s.quantile(0.74), 3.0);
  EXPECT_EQ(s.quantile(0.99), 4.0);
  EXPECT_EQ(s.lower(), 1.0);
  EXPECT_EQ(s.upper(), 4.0);
}

TEST(BackgroundShape, HistogramAndTabulatedCdfInvertLinearly) {
  // Contents 1 and 3 on [0, 1] and [1, 2]: CDF x/4 then 1/4 + 3(x-1)/4.
  const auto h = BackgroundShape::histogram({0.0, 1.0, 2.0}, {1.0, 3.0});
  const auto c = BackgroundShape::tabulated_cdf({0.0, 1.0, 2.0}, {0.0, 0.25, 1.0});
  for (double u : {0.01, 0.2, 0.25, 0.4, 0.9, 0.999}) {
    const double ref = u <= 0.25 ? 4.0 * u : 1.0 + (u - 0.25) * 4.0 / 3.0;
    EXPECT_NEAR(h.quantile(u), ref, 1e-15) << u;
    EXPECT_NEAR(c.quantile(u), ref, 1e-15) << u;
  }
  EXPECT_THROW((void)BackgroundShape::tabulated_cdf({0.0, 1.0, 2.0}, {0.0, 0.5, 0.9}), ul::ArgumentError);
  EXPECT_THROW((void)BackgroundShape::tabulated_cdf({0.0, 1.0, 2.0}, {0.0, 0.6, 0.5}), ul::ArgumentError);
  EXPECT_THROW((void)BackgroundShape::histogram({0.0, 1.0}, {1.0, 1.0}), ul::ArgumentError);
  EXPECT_THROW((void)BackgroundShape::histogram({0.0, 1.0}, {-1.0}), ul::ArgumentError);
  EXPECT_THROW((void)BackgroundShape::sample({}), ul::ArgumentError);
}

// ---------------------------------------------------------------------------
// Toy streams.

// The first words of a toy's stream are the Philox4x64-10 block of counter
// (toy, 0, 0, 0) under key (seed, "toys"), computed here directly; the next
// block has counter (toy, 1, 0, 0).
TEST(ToyStream, IsThePhiloxBlockOfTheToyIndex) {
  for (std::uint64_t seed : {0ULL, 1ULL, 20261221ULL}) {
    for (std::uint64_t toy : {0ULL, 7ULL, 123456789ULL}) {
      ul::RandomStream s(seed, kToyStreamUse, toy);
      r123::Philox4x64 philox;
      const r123::Philox4x64::key_type key = {{seed, 0x746f7973ULL}};
      for (std::uint64_t block = 0; block < 3; ++block) {
        const r123::Philox4x64::ctr_type ctr = {{toy, block, 0, 0}};
        const auto ref = philox(ctr, key);
        for (int w = 0; w < 4; ++w) ASSERT_EQ(s.bits(), ref.v[w]) << seed << " " << toy << " " << block;
      }
    }
  }
}

struct PoissonCase {
  const char* name;
  double mu;
};

class ToyPoisson : public ::testing::TestWithParam<PoissonCase> {};

// Counts against Boost's Poisson distribution: a chi-square over the cells
// with an expectation of at least 20, and the mean within 4 standard errors.
TEST_P(ToyPoisson, FollowsThePoissonDistribution) {
  const double mu = GetParam().mu;
  constexpr int kDraws = 40000;
  std::vector<double> counts;
  double sum = 0.0;
  for (int t = 0; t < kDraws; ++t) {
    ul::RandomStream s(99, kToyStreamUse, static_cast<std::uint64_t>(t));
    const auto k = static_cast<std::size_t>(s.poisson(mu));
    if (k >= counts.size()) counts.resize(k + 1, 0.0);
    counts[k] += 1.0;
    sum += static_cast<double>(k);
  }
  EXPECT_NEAR(sum / kDraws, mu, 4.0 * std::sqrt(mu / kDraws));
  const boost::math::poisson_distribution<double> pd(mu);
  double chi2 = 0.0;
  int cells = 0;
  double rest_obs = 0.0;
  double rest_exp = 0.0;
  const auto kmax = static_cast<std::size_t>(mu + 12.0 * std::sqrt(mu) + 20.0);
  for (std::size_t k = 0; k <= kmax; ++k) {
    const double e = kDraws * boost::math::pdf(pd, static_cast<double>(k));
    const double o = k < counts.size() ? counts[k] : 0.0;
    if (e >= 20.0) {
      chi2 += (o - e) * (o - e) / e;
      ++cells;
    } else {
      rest_obs += o;
      rest_exp += e;
    }
  }
  if (rest_exp > 0.0) {
    chi2 += (rest_obs - rest_exp) * (rest_obs - rest_exp) / rest_exp;
    ++cells;
  }
  // 99.9 % point of chi-square with cells - 1 degrees of freedom, by the
  // Wilson-Hilferty approximation.
  const double dof = cells - 1;
  const double z = 3.09;
  const double crit = dof * std::pow(1.0 - 2.0 / (9.0 * dof) + z * std::sqrt(2.0 / (9.0 * dof)), 3.0);
  EXPECT_LT(chi2, crit) << "cells " << cells;
}

INSTANTIATE_TEST_SUITE_P(Means, ToyPoisson,
                         ::testing::Values(PoissonCase{"mu_0_3", 0.3}, PoissonCase{"mu_3", 3.0},
                                           PoissonCase{"mu_10", 10.0}, PoissonCase{"mu_750_in_two_parts", 750.0}),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(ToyUniforms, SameToysWhateverTheThreadsOtherToysForOtherSeeds) {
  const ToyEvents ref = draw_toy_uniforms(4.5, 3000, 17, 1);
  ASSERT_EQ(ref.size(), 3000u);
  for (int threads : {2, 8}) {
    const ToyEvents t = draw_toy_uniforms(4.5, 3000, 17, threads);
    EXPECT_EQ(t.offsets, ref.offsets);
    EXPECT_EQ(t.values, ref.values);
  }
  // A prefix of the toys is the same in a shorter run.
  const ToyEvents shorter = draw_toy_uniforms(4.5, 100, 17, 3);
  EXPECT_TRUE(std::equal(shorter.values.begin(), shorter.values.end(), ref.values.begin()));
  const ToyEvents other = draw_toy_uniforms(4.5, 3000, 18, 1);
  EXPECT_NE(other.values, ref.values);
  for (std::size_t t = 0; t < ref.size(); ++t) {
    const auto v = ref.toy(t);
    ASSERT_TRUE(std::is_sorted(v.begin(), v.end()));
    for (double u : v) ASSERT_TRUE(u > 0.0 && u < 1.0);
  }
  EXPECT_EQ(draw_toy_uniforms(0.0, 50, 1, 2).values.size(), 0u);
  EXPECT_THROW((void)draw_toy_uniforms(-1.0, 5, 1, 1), ul::ArgumentError);
}

// ---------------------------------------------------------------------------
// Quantiles.

// The ranks against Boost's binomial distribution: l is the largest rank with
// P(B <= l - 1) <= 0.1587, u the smallest with P(B <= u - 1) >= 0.8413.
TEST(QuantileRanks, AreTheBinomialCentralRange) {
  constexpr double kTail = 0.5 * (1.0 - 0.6826894921370859);
  for (std::size_t n : {1u, 5u, 40u, 1000u, 10000u}) {
    for (double p : kBandProbabilities) {
      const QuantileRanks r = quantile_ranks(n, p);
      EXPECT_EQ(r.value, std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(n * p))));
      const boost::math::binomial_distribution<double> b(static_cast<double>(n), p);
      auto cdf = [&](double k) { return k < 0 ? 0.0 : boost::math::cdf(b, k); };
      if (r.lower > 1 && r.lower < r.value) {
        EXPECT_LE(cdf(static_cast<double>(r.lower) - 1), kTail * (1 + 1e-9)) << n << " " << p;
        EXPECT_GT(cdf(static_cast<double>(r.lower)), kTail * (1 - 1e-9)) << n << " " << p;
      }
      if (r.upper < n && r.upper > r.value) {
        EXPECT_GE(cdf(static_cast<double>(r.upper) - 1), (1 - kTail) * (1 - 1e-9)) << n << " " << p;
        EXPECT_LT(cdf(static_cast<double>(r.upper) - 2), (1 - kTail) * (1 + 1e-9)) << n << " " << p;
      }
      EXPECT_LE(r.lower, r.value);
      EXPECT_GE(r.upper, r.value);
    }
  }
}

// The estimate is the order statistic of rank ceil(n p), found here with
// nth_element on a copy.
TEST(Quantiles, AreOrderStatisticsOfTheSample) {
  std::vector<double> sample;
  ul::RandomStream s(5, kToyStreamUse, 0);
  for (int i = 0; i < 777; ++i) sample.push_back(s.uniform() * 10.0);
  const auto q = quantiles(sample, kBandProbabilities);
  ASSERT_EQ(q.size(), 5u);
  for (const auto& e : q) {
    auto copy = sample;
    const auto k = static_cast<std::ptrdiff_t>(std::ceil(777 * e.probability)) - 1;
    std::nth_element(copy.begin(), copy.begin() + k, copy.end());
    EXPECT_EQ(e.value, copy[static_cast<std::size_t>(k)]);
    EXPECT_LE(e.lower, e.value);
    EXPECT_GE(e.upper, e.value);
    EXPECT_DOUBLE_EQ(e.error, 0.5 * (e.upper - e.lower));
  }
  EXPECT_THROW((void)quantiles({}, kBandProbabilities), ul::ArgumentError);
  EXPECT_THROW((void)quantiles({1.0, NAN}, kBandProbabilities), ul::ArgumentError);
}

// ---------------------------------------------------------------------------
// Many limits at once.

const LimitEngine& shipped_engine() {
  static const LimitEngine engine(LimitSettings{0.9, 1, UL_DATA_DIR});
  return engine;
}

class ManyLimits : public ::testing::TestWithParam<int> {};

// Hypotheses (and toys) of 0 to 1,200 events: each limit is the bits of a
// separate call, whatever the number of threads.
TEST_P(ManyLimits, EqualSeparateCallsBitForBit) {
  const LimitEngine& engine = shipped_engine();
  const ToyEvents toys = draw_toy_uniforms(30.0, 40, 3, 1);
  std::vector<std::vector<double>> lists;
  for (std::size_t t = 0; t < toys.size(); ++t) lists.emplace_back(toys.toy(t).begin(), toys.toy(t).end());
  lists.push_back({});
  lists.push_back({0.5});
  const ToyEvents big = draw_toy_uniforms(1200.0, 2, 4, 1);
  for (std::size_t t = 0; t < big.size(); ++t) lists.emplace_back(big.toy(t).begin(), big.toy(t).end());

  std::vector<std::span<const double>> spans(lists.begin(), lists.end());
  const auto many = compute_limits(engine, spans, GetParam());
  ASSERT_EQ(many.size(), lists.size());
  // The separate call: the library's public entry on tables of its own.
  const ul::Tables tables = ul::Tables::load(UL_DATA_DIR);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    const ul::Result one = ul::upper_limit(lists[i], ul::Options{}, tables);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(many[i].limit), std::bit_cast<std::uint64_t>(one.limit)) << i;
    EXPECT_EQ(many[i].status, one.status) << i;
    EXPECT_EQ(many[i].endpoints, one.endpoints) << i;
    EXPECT_EQ(many[i].extra_roots, one.extra_roots) << i;
  }
  EXPECT_EQ(many[lists.size() - 4].limit, std::log(1.0 / (1.0 - 0.9)));
}

INSTANTIATE_TEST_SUITE_P(Concurrency, ManyLimits, ::testing::Values(1, 2, 8),
                         [](const auto& param_info) { return "threads_" + std::to_string(param_info.param); });

TEST(ManyLimits, ABadListIsReportedWhateverTheThreads) {
  const std::vector<std::vector<double>> lists = {{0.1, 0.2}, {0.3, 0.2}, {0.1}, {1.5}};
  std::vector<std::span<const double>> spans(lists.begin(), lists.end());
  for (int threads : {1, 2, 8}) {
    try {
      (void)compute_limits(shipped_engine(), spans, threads);
      FAIL() << "accepted";
    } catch (const ul::ArgumentError& e) {
      EXPECT_NE(std::string(e.what()).find("0.2"), std::string::npos) << e.what();
    }
  }
}

// The toys' limits under several hypotheses: each the bits of a separate
// call on that toy's fractions, whatever the threads.
TEST(ToyLimits, EqualSeparateCallsUnderEveryHypothesis) {
  const ToyEvents toys = draw_toy_uniforms(12.0, 30, 21, 1);
  const SignalShape flat = TabulatedCdf({0.0, 1.0}, {0.0, 1.0});
  const SignalShape rising = TabulatedSpectrum({0.0, 1.0}, {0.5, 1.5});
  const std::vector<std::vector<double>> fractions = {grouped_fractions(flat, toys.values, toys.offsets),
                                                      grouped_fractions(rising, toys.values, toys.offsets)};
  const ul::Tables tables = ul::Tables::load(UL_DATA_DIR);
  for (int threads : {1, 3}) {
    const auto per = limits_under_hypotheses(shipped_engine(), fractions, toys.offsets, threads);
    ASSERT_EQ(per.size(), 2u);
    for (std::size_t h = 0; h < 2; ++h) {
      ASSERT_EQ(per[h].size(), toys.size());
      for (std::size_t t = 0; t < toys.size(); ++t) {
        const std::span<const double> f(fractions[h].data() + toys.offsets[t], toys.offsets[t + 1] - toys.offsets[t]);
        const ul::Result one = ul::upper_limit(f, ul::Options{}, tables);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(per[h][t].limit), std::bit_cast<std::uint64_t>(one.limit)) << h << t;
      }
    }
  }
}

// Two threads each computing the fractions and limits of the same toys
// under the same shapes at once get the serial results.
TEST(ToyLimits, FromTwoThreadsAtOnceAreTheSerialResults) {
  const ToyEvents toys = draw_toy_uniforms(8.0, 60, 5, 1);
  const SignalShape knee = TabulatedCdf({0.0, 0.3, 1.0}, {0.0, 0.8, 1.0});
  const SignalShape rising = TabulatedSpectrum({0.0, 0.5, 1.0}, {0.2, 1.0, 2.0});
  auto run = [&] {
    const std::vector<std::vector<double>> f = {grouped_fractions(knee, toys.values, toys.offsets),
                                                grouped_fractions(rising, toys.values, toys.offsets)};
    std::vector<double> limits;
    for (const auto& per : limits_under_hypotheses(shipped_engine(), f, toys.offsets, 2)) {
      for (const auto& o : per) limits.push_back(o.limit);
    }
    return limits;
  };
  const std::vector<double> serial = run();
  std::vector<double> a;
  std::vector<double> b;
  std::thread ta([&] { a = run(); });
  std::thread tb([&] { b = run(); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, serial);
  EXPECT_EQ(b, serial);
}

// With no background every toy is empty and every quantile is ln(1/(1-CL)).
TEST(ExpectedLimit, WithoutBackgroundEveryQuantileIsTheEmptyLimit) {
  for (double cl : {0.8, 0.9, 0.95}) {
    const LimitEngine engine(LimitSettings{cl, 1, UL_DATA_DIR});
    const ToyEvents toys = draw_toy_uniforms(0.0, 500, 11, 4);
    std::vector<std::span<const double>> spans;
    for (std::size_t t = 0; t < toys.size(); ++t) spans.push_back(toys.toy(t));
    const auto outcomes = compute_limits(engine, spans, 4);
    const ExpectedLimit e = expected_limit(outcomes);
    ASSERT_EQ(e.quantiles.size(), 5u);
    for (const auto& q : e.quantiles) {
      EXPECT_EQ(q.value, std::log(1.0 / (1.0 - cl)));
      EXPECT_EQ(q.error, 0.0);
    }
    EXPECT_EQ(e.failed, 0u);
  }
}

}  // namespace
