// The vector kernels and the threaded passes of the interval fractions give
// the bits of the plain double loop, for every kernel this processor can run
// and for any number of threads, on inputs that stress the comparison rule:
// NaN, negative zero, infinities, ties, out-of-order fractions, the smallest
// N, and sizes that are not multiples of any vector width or tile; and the
// pruned pass for sorted fractions against the exhaustive one on a table of
// input shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fraction_shapes.hpp"
#include "statistic/interval_fractions.hpp"
#include "statistic/interval_fractions_dispatch.hpp"

namespace {

using ul::detail::FractionKernel;

// The plain loops, written out as the definition of the result.
std::vector<double> plain_signal(const std::vector<double>& FC, std::int64_t N) {
  std::vector<double> f(static_cast<std::size_t>(N + 1));
  for (std::int64_t m = 0; m <= N; ++m) {
    double best = 0.0;
    for (std::int64_t i = 0; i <= N - m; ++i) {
      const double x = FC[static_cast<std::size_t>(i + m + 1)] - FC[static_cast<std::size_t>(i)];
      if (x > best) best = x;
    }
    f[static_cast<std::size_t>(m)] = best;
  }
  return f;
}

// Kept in a separate function so that the compiler cannot fuse the two
// products into one FMA in this test either.
[[gnu::noinline]] double mixed(double t, double s, double db, double dc) {
  const double a = t * db;
  const double b = s * dc;
  return a + b;
}

double plain_background(const std::vector<double>& FC, const std::vector<double>& FB, std::int64_t N, std::int64_t m,
                        double t) {
  double best = 0.0;
  const double s = 1.0 - t;
  for (std::int64_t i = 0; i <= N - m; ++i) {
    const auto lo = static_cast<std::size_t>(i);
    const auto hi = static_cast<std::size_t>(i + m + 1);
    const double x = mixed(t, s, FB[hi] - FB[lo], FC[hi] - FC[lo]);
    if (x > best) best = x;
  }
  return best;
}

std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

enum class Flavour { Sorted, WithSpecials, Shuffled, Ties };

// FC[0..N+1] with FC[0] = 0 and FC[N+1] = 1, events in between.
std::vector<double> events(std::int64_t N, Flavour flavour, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> FC(static_cast<std::size_t>(N + 2));
  for (std::int64_t i = 1; i <= N; ++i) FC[static_cast<std::size_t>(i)] = u(rng);
  if (flavour != Flavour::Shuffled) std::sort(FC.begin() + 1, FC.begin() + 1 + N);
  if (flavour == Flavour::Ties) {
    // Runs of equal fractions: zero-width gaps and equal differences.
    for (std::int64_t i = 2; i <= N; i += 3) FC[static_cast<std::size_t>(i)] = FC[static_cast<std::size_t>(i - 1)];
  }
  if (flavour == Flavour::WithSpecials && N > 0) {
    const double specials[] = {
        std::numeric_limits<double>::quiet_NaN(), -0.0,  0.0, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), -0.25, 1.5};
    std::uniform_int_distribution<std::int64_t> pick(1, N);
    for (std::int64_t k = 0; k < 1 + N / 20; ++k) {
      FC[static_cast<std::size_t>(pick(rng))] = specials[static_cast<std::size_t>(k) % std::size(specials)];
    }
  }
  FC[0] = 0.0;
  FC[static_cast<std::size_t>(N + 1)] = 1.0;
  return FC;
}

std::vector<FractionKernel> kernels_here() {
  std::vector<FractionKernel> ks;
  for (FractionKernel k : {FractionKernel::Plain, FractionKernel::Sse2, FractionKernel::Avx2, FractionKernel::Avx512}) {
    if (ul::detail::fraction_kernel_supported(k)) ks.push_back(k);
  }
  return ks;
}

struct Case {
  std::int64_t N;
  Flavour flavour;
};

void PrintTo(const Case& c, std::ostream* os) { *os << "N=" << c.N << " flavour=" << static_cast<int>(c.flavour); }

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const char* names[] = {"Sorted", "WithSpecials", "Shuffled", "Ties"};
  return names[static_cast<int>(info.param.flavour)] + std::string("_N") + std::to_string(info.param.N);
}

// N = 0, 1, 2; sizes around the vector widths (2, 4, 8), the tiles (6 to 16
// rows) and the tasks of rows handed to threads (96 rows).
const Case kCases[] = {
    {0, Flavour::Sorted},        {1, Flavour::Sorted}, {2, Flavour::WithSpecials},    {7, Flavour::Shuffled},
    {17, Flavour::WithSpecials}, {31, Flavour::Ties},  {45, Flavour::Shuffled},       {101, Flavour::WithSpecials},
    {263, Flavour::Sorted},      {263, Flavour::Ties}, {1001, Flavour::WithSpecials}, {2999, Flavour::Sorted},
    {3001, Flavour::Shuffled},
};

// Thresholds small enough that every pass above a few rows, and every row
// above 128 intervals, is split over the threads asked for; restored after
// each test.
class SmallThreadThresholds {
 public:
  SmallThreadThresholds() : saved_(ul::detail::set_fraction_threading({1000.0, 64})) {}
  ~SmallThreadThresholds() { ul::detail::set_fraction_threading(saved_); }
  SmallThreadThresholds(const SmallThreadThresholds&) = delete;
  SmallThreadThresholds& operator=(const SmallThreadThresholds&) = delete;

 private:
  ul::detail::FractionThreading saved_;
};

class SignalKernels : public ::testing::TestWithParam<Case> {};

TEST_P(SignalKernels, BitIdenticalToThePlainLoopForEveryKernelAndThreadCount) {
  const SmallThreadThresholds split;
  const Case& c = GetParam();
  const auto FC = events(c.N, c.flavour, static_cast<std::uint32_t>(c.N * 7 + static_cast<int>(c.flavour)));
  const auto expected = plain_signal(FC, c.N);
  for (FractionKernel k : kernels_here()) {
    for (int threads : {1, 2, 5}) {
      std::vector<double> f(static_cast<std::size_t>(c.N + 1), -7.0);
      ul::detail::interval_fractions_exhaustive_using(k, threads, FC.data(), c.N, f.data());
      for (std::size_t m = 0; m < f.size(); ++m) {
        ASSERT_EQ(bits(f[m]), bits(expected[m])) << ul::detail::fraction_kernel_name(k) << " threads=" << threads
                                                 << " m=" << m << ": " << f[m] << " vs " << expected[m];
      }
      std::vector<double> g(static_cast<std::size_t>(c.N + 1), -7.0);
      ul::detail::interval_fractions_using(k, threads, FC.data(), c.N, g.data());
      for (std::size_t m = 0; m < g.size(); ++m) {
        ASSERT_EQ(bits(g[m]), bits(expected[m])) << ul::detail::fraction_kernel_name(k) << " threads=" << threads
                                                 << " m=" << m << " (pruned where it applies)";
      }
    }
  }
  // The public entry (widest kernel, default threads) too.
  std::vector<double> f(static_cast<std::size_t>(c.N + 1), -7.0);
  ul::interval_fractions(FC.data(), c.N, f.data());
  for (std::size_t m = 0; m < f.size(); ++m) ASSERT_EQ(bits(f[m]), bits(expected[m])) << "m=" << m;
}

INSTANTIATE_TEST_SUITE_P(RandomInputs, SignalKernels, ::testing::ValuesIn(kCases), case_name);

// ---- The pruned pass against the exhaustive kernels. ----
//
// The pruned pass skips blocks of intervals by bounds that hold for
// non-decreasing fractions; it must give the bits of the exhaustive pass on
// every shape of input, with every kernel and on several threads (whose
// tasks start without the row before them), and fall back to the exhaustive
// pass on input that is not sorted or holds NaN.

using ul::testing::Shape;
using ul::testing::shape_name;
using ul::testing::shaped_events;

struct PrunedCase {
  Shape shape;
  std::int64_t N;
};

void PrintTo(const PrunedCase& c, std::ostream* os) { *os << shape_name(c.shape) << " N=" << c.N; }

std::string pruned_case_name(const ::testing::TestParamInfo<PrunedCase>& info) {
  return std::string(shape_name(info.param.shape)) + "_N" + std::to_string(info.param.N);
}

class PrunedPass : public ::testing::TestWithParam<PrunedCase> {};

TEST_P(PrunedPass, BitIdenticalToTheExhaustiveKernels) {
  const SmallThreadThresholds split;  // several threads from a few rows on
  const PrunedCase& c = GetParam();
  const auto FC =
      shaped_events(c.N, c.shape, static_cast<std::uint64_t>(c.N) * 31 + static_cast<std::uint64_t>(c.shape));
  // The reference: the plain loop for small N, else the exhaustive pass of
  // the widest kernel on every thread (itself checked against the plain
  // loop above).
  std::vector<double> expected;
  if (c.N <= 5000) {
    expected = plain_signal(FC, c.N);
  } else {
    expected.assign(static_cast<std::size_t>(c.N + 1), -7.0);
    ul::detail::interval_fractions_exhaustive_using(ul::detail::best_fraction_kernel(), 0, FC.data(), c.N,
                                                    expected.data());
  }
  for (FractionKernel k : kernels_here()) {
    if (k == FractionKernel::Plain && c.N > 5000) continue;  // the reference itself, and slow
    for (int threads : {1, 4}) {
      std::vector<double> f(static_cast<std::size_t>(c.N + 1), -7.0);
      ul::detail::FractionScratch scratch;
      const bool pruned = ul::detail::interval_fractions_pruned_using(k, threads, FC.data(), c.N, f.data(), scratch);
      if (k == FractionKernel::Plain || c.N < 2048 || c.shape == Shape::Shuffled || c.shape == Shape::WithNan) {
        EXPECT_FALSE(pruned) << ul::detail::fraction_kernel_name(k) << ": the exhaustive pass must run";
      }
      for (std::size_t m = 0; m < f.size(); ++m) {
        ASSERT_EQ(bits(f[m]), bits(expected[m])) << ul::detail::fraction_kernel_name(k) << " threads=" << threads
                                                 << " m=" << m << ": " << f[m] << " vs " << expected[m];
      }
      // Scratch kept from a larger pass, as the generator's threads keep it.
      std::vector<double> g(static_cast<std::size_t>(c.N + 1), -7.0);
      (void)ul::detail::interval_fractions_pruned_using(k, threads, FC.data(), c.N, g.data(), scratch);
      for (std::size_t m = 0; m < g.size(); ++m) ASSERT_EQ(bits(g[m]), bits(expected[m])) << "again, m=" << m;
    }
  }
  // The entry the search uses.
  std::vector<double> f(static_cast<std::size_t>(c.N + 1), -7.0);
  ul::interval_fractions(FC.data(), c.N, f.data());
  for (std::size_t m = 0; m < f.size(); ++m) ASSERT_EQ(bits(f[m]), bits(expected[m])) << "public entry, m=" << m;
}

// The background form by the pruned pass: the same shapes as the signal
// (uniform known-background fractions beside them), shares inside [0, 1]
// where it prunes and outside where it must not, over all rows and over a
// range of rows as fup asks for them, against the exhaustive background pass.
TEST_P(PrunedPass, BackgroundFormBitIdenticalToTheExhaustiveKernels) {
  const SmallThreadThresholds split;
  const PrunedCase& c = GetParam();
  if (c.N > 30011) GTEST_SKIP() << "the exhaustive background pass of this N is slow";
  const auto FC =
      shaped_events(c.N, c.shape, static_cast<std::uint64_t>(c.N) * 37 + static_cast<std::uint64_t>(c.shape));
  const auto FB = shaped_events(c.N, Shape::Uniform, static_cast<std::uint64_t>(c.N) + 5);
  std::vector<double> shares = {0.3, 1.0, 1.25};  // 1.25: 1 - t < 0, no bounds
  if (c.N <= 5000) shares.insert(shares.end(), {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()});
  const std::int64_t ranges[][2] = {{0, c.N + 1}, {c.N / 3, c.N / 3 + 128}, {c.N / 5, c.N / 5 + 1500}};
  for (double t : shares) {
    std::vector<double> expected(static_cast<std::size_t>(c.N + 1), -7.0);
    ul::detail::interval_fractions_background_exhaustive_using(ul::detail::best_fraction_kernel(), 0, FC.data(),
                                                               FB.data(), c.N, 0, c.N + 1, t, expected.data());
    for (FractionKernel k : kernels_here()) {
      if (k == FractionKernel::Plain && c.N > 5000) continue;
      for (int threads : {1, 4}) {
        for (const auto& r : ranges) {
          std::vector<double> f(static_cast<std::size_t>(c.N + 1), -7.0);
          ul::detail::FractionScratch scratch;
          const bool pruned = ul::detail::interval_fractions_background_pruned_using(
              k, threads, FC.data(), FB.data(), c.N, r[0], r[1], t, f.data(), scratch);
          if (!(t >= 0.0 && t <= 1.0) || k == FractionKernel::Plain || c.N < 2048 || r[1] - r[0] < 1024 ||
              c.shape == Shape::Shuffled || c.shape == Shape::WithNan) {
            EXPECT_FALSE(pruned) << ul::detail::fraction_kernel_name(k) << " t=" << t;
          }
          for (std::int64_t m = std::max<std::int64_t>(r[0], 0); m < std::min(r[1], c.N + 1); ++m) {
            const auto mm = static_cast<std::size_t>(m);
            ASSERT_EQ(bits(f[mm]), bits(expected[mm])) << ul::detail::fraction_kernel_name(k) << " threads=" << threads
                                                       << " t=" << t << " rows from " << r[0] << ", m=" << m;
          }
        }
      }
    }
  }
}

const PrunedCase kPrunedCases[] = {
    {Shape::Uniform, 0},           {Shape::Uniform, 1},
    {Shape::Uniform, 2047},        {Shape::Uniform, 2048},
    {Shape::Uniform, 2049},        {Shape::Uniform, 4099},
    {Shape::Uniform, 100003},      {Shape::Uniform, 599999},
    {Shape::Clustered, 1000},      {Shape::Clustered, 30011},
    {Shape::EvenlySpaced, 1000},   {Shape::EvenlySpaced, 20011},
    {Shape::EvenlyJittered, 4099}, {Shape::EvenlyJittered, 20011},
    {Shape::Ties, 2049},           {Shape::Ties, 20011},
    {Shape::Grid, 4099},           {Shape::Grid, 30011},
    {Shape::Poisson, 3001},        {Shape::Poisson, 20011},
    {Shape::OneWideGap, 5000},     {Shape::OneWideGap, 30011},
    {Shape::AllEqual, 1000},       {Shape::AllEqual, 4099},
    {Shape::Ramp, 4099},           {Shape::Ramp, 30011},
    {Shape::NegativeZeros, 1000},  {Shape::NegativeZeros, 4099},
    {Shape::Shuffled, 3001},       {Shape::WithNan, 4099},
};

INSTANTIATE_TEST_SUITE_P(Shapes, PrunedPass, ::testing::ValuesIn(kPrunedCases), pruned_case_name);

// What the pass chooses: on uniform fractions it computes a small share of
// the blocks and leaves few rows to the exhaustive kernel; on evenly spaced
// fractions, where no block can be skipped, its probe sends the whole pass
// to the exhaustive kernel.
TEST(PrunedPass, SkipsOnRandomFractionsAndFallsBackOnEvenlySpacedOnes) {
  const FractionKernel k = ul::detail::best_fraction_kernel();
  for (const std::int64_t N : {20011, 100003}) {
    std::vector<double> f(static_cast<std::size_t>(N + 1));
    ul::detail::FractionScratch scratch;
    ul::detail::PruneCounts uniform;
    auto FC = shaped_events(N, Shape::Uniform, 5);
    ASSERT_TRUE(ul::detail::interval_fractions_pruned_using(k, 1, FC.data(), N, f.data(), scratch, false, &uniform));
    EXPECT_LT(uniform.exhaustive_rows, N / 2) << "rows left to the exhaustive kernel, N=" << N;
    // Blocks in all rows: about N^2 / (2 * 16).
    const double blocks = 0.5 * static_cast<double>(N) * static_cast<double>(N) / 16.0;
    EXPECT_LT(static_cast<double>(uniform.computed_blocks), 0.05 * blocks) << "blocks computed, N=" << N;
    ul::detail::PruneCounts even;
    FC = shaped_events(N, Shape::EvenlySpaced, 5);
    EXPECT_FALSE(ul::detail::interval_fractions_pruned_using(k, 1, FC.data(), N, f.data(), scratch, false, &even));
    EXPECT_EQ(even.exhaustive_rows, N + 1);
  }
}

// Sorted fractions with infinite ends (the detail entries take any array):
// differences of +inf, and NaN (inf - inf) wherever both ends are infinite,
// which the plain loop ignores; a block whose bound is NaN holds only NaN.
TEST(PrunedPass, InfiniteEndsGiveThePlainLoopsBits) {
  const std::int64_t N = 4099;
  auto FC = shaped_events(N, Shape::Uniform, 77);
  for (std::int64_t i = 0; i < 5; ++i) FC[static_cast<std::size_t>(i)] = -std::numeric_limits<double>::infinity();
  for (std::int64_t i = N - 40; i <= N + 1; ++i)
    FC[static_cast<std::size_t>(i)] = std::numeric_limits<double>::infinity();
  const auto expected = plain_signal(FC, N);
  for (FractionKernel k : kernels_here()) {
    std::vector<double> f(static_cast<std::size_t>(N + 1), -7.0);
    ul::detail::FractionScratch scratch;
    (void)ul::detail::interval_fractions_pruned_using(k, 1, FC.data(), N, f.data(), scratch);
    for (std::size_t m = 0; m < f.size(); ++m) {
      ASSERT_EQ(bits(f[m]), bits(expected[m])) << ul::detail::fraction_kernel_name(k) << " m=" << m;
    }
  }
}

// Two threads running pruned passes at once, each on its own input and with
// its own scratch (the entry keeps one per thread): the bits of the same
// passes run one after the other.
TEST(PrunedPass, TwoThreadsAtOnceGiveTheSerialBits) {
  const std::int64_t sizes[2] = {30011, 20011};
  const Shape shapes[2] = {Shape::Uniform, Shape::Clustered};
  std::vector<double> FC[2];
  std::vector<double> serial[2];
  for (int t = 0; t < 2; ++t) {
    FC[t] = shaped_events(sizes[t], shapes[t], 40 + static_cast<std::uint64_t>(t));
    serial[t].assign(static_cast<std::size_t>(sizes[t] + 1), -7.0);
    ul::interval_fractions(FC[t].data(), sizes[t], serial[t].data());
  }
  std::vector<double> got[2];
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&, t] {
      got[t].assign(static_cast<std::size_t>(sizes[t] + 1), -7.0);
      for (int rep = 0; rep < 3; ++rep) ul::interval_fractions(FC[t].data(), sizes[t], got[t].data());
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 2; ++t) {
    for (std::size_t m = 0; m < got[t].size(); ++m)
      ASSERT_EQ(bits(got[t][m]), bits(serial[t][m])) << "thread " << t << " m=" << m;
  }
}

// A Poisson process on (0, mu) as the table generator draws it, told that
// it is sorted (the check left out): fractions t/mu of cumulative
// exponential gaps, where the differences of many windows agree to the last
// bits; and the same with every position on a coarse grid (many exactly
// equal differences).
TEST(PrunedPass, PoissonProcessesAsTheGeneratorDrawsThem) {
  for (const bool grid : {false, true}) {
    std::mt19937_64 rng(grid ? 17 : 4);
    std::exponential_distribution<double> gap(1.0);
    const double mu = 3000.0;
    std::vector<double> t;
    for (double x = gap(rng); x < mu; x += gap(rng)) t.push_back(grid ? std::floor(x * 8.0) / 8.0 : x);
    const auto N = static_cast<std::int64_t>(t.size());
    std::vector<double> FC{0.0};
    for (double x : t) FC.push_back(x / mu);
    FC.push_back(1.0);
    const auto expected = plain_signal(FC, N);
    for (FractionKernel k : kernels_here()) {
      std::vector<double> f(static_cast<std::size_t>(N + 1), -7.0);
      ul::detail::FractionScratch scratch;
      (void)ul::detail::interval_fractions_pruned_using(k, 1, FC.data(), N, f.data(), scratch, true);
      for (std::size_t m = 0; m < f.size(); ++m) {
        ASSERT_EQ(bits(f[m]), bits(expected[m]))
            << ul::detail::fraction_kernel_name(k) << " grid=" << grid << " m=" << m;
      }
    }
  }
}

class BackgroundKernels : public ::testing::TestWithParam<Case> {};

TEST_P(BackgroundKernels, BitIdenticalToThePlainLoopForEveryKernelAndThreadCount) {
  const SmallThreadThresholds split;
  const Case& c = GetParam();
  const auto seed = static_cast<std::uint32_t>(c.N * 11 + static_cast<int>(c.flavour));
  const auto FC = events(c.N, c.flavour, seed);
  const auto FB = events(c.N, c.flavour == Flavour::WithSpecials ? Flavour::WithSpecials : Flavour::Sorted, seed + 1);
  // Background shares from muB/mu: ordinary, 0, 1, and a NaN share (every
  // difference NaN, so every f is 0).
  // (The large cases with two shares only, to keep the test quick.)
  std::vector<double> shares = {1.0 / 3.0, std::numeric_limits<double>::quiet_NaN()};
  if (c.N < 1000) shares.insert(shares.end(), {0.0, 1.0, 0.7182818284590452});
  for (double t : shares) {
    std::vector<double> expected(static_cast<std::size_t>(c.N + 1));
    for (std::int64_t m = 0; m <= c.N; ++m) expected[static_cast<std::size_t>(m)] = plain_background(FC, FB, c.N, m, t);
    for (FractionKernel k : kernels_here()) {
      for (int threads : {1, 5}) {
        std::vector<double> f(static_cast<std::size_t>(c.N + 1), -7.0);
        ul::detail::interval_fractions_background_using(k, threads, FC.data(), FB.data(), c.N, 0, c.N + 1, t, f.data());
        for (std::int64_t m = 0; m <= c.N; ++m) {
          const auto mm = static_cast<std::size_t>(m);
          ASSERT_EQ(bits(f[mm]), bits(expected[mm]))
              << ul::detail::fraction_kernel_name(k) << " range, threads=" << threads << " t=" << t << " m=" << m;
          // The one-m form, on a few rows (every row would repeat the range).
          if (m % 97 == 0 || m + 3 > c.N) {
            const double one =
                ul::detail::interval_fraction_background_using(k, threads, FC.data(), FB.data(), c.N, m, t);
            ASSERT_EQ(bits(one), bits(expected[mm]))
                << ul::detail::fraction_kernel_name(k) << " one m, threads=" << threads << " t=" << t << " m=" << m;
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(RandomInputs, BackgroundKernels, ::testing::ValuesIn(kCases), case_name);

// A row long enough to be split over threads by ranges of i, with its one
// largest difference put at each first and last interval of a range in
// turn, so that a range that loses an end shows.
TEST(BackgroundKernels, LongRowSplitOverThreadsKeepsTheBits) {
  const SmallThreadThresholds split;
  const std::int64_t N = 3007;
  const std::int64_t n = N + 1;  // intervals of the row m = 0
  const auto FB = events(N, Flavour::Sorted, 6);
  const double t = 0.25;
  for (int threads : {2, 4, 9}) {  // the row is split into as many ranges
    for (int p = 1; p < threads; ++p) {
      for (std::int64_t at : {n * p / threads - 1, n * p / threads}) {
        // Evenly spaced fractions with one wide gap (interval `at` of m = 0)
        // and a NaN in the middle of every range.
        std::vector<double> FC(static_cast<std::size_t>(N + 2));
        const double d = 0.9 / static_cast<double>(N + 1);
        for (std::int64_t i = 0; i <= N + 1; ++i)
          FC[static_cast<std::size_t>(i)] = d * static_cast<double>(i) + (i > at ? 0.1 : 0.0);
        for (int q = 0; q < threads; ++q) FC[static_cast<std::size_t>(n * (2 * q + 1) / (2 * threads))] = std::nan("");
        FC[0] = 0.0;
        FC[static_cast<std::size_t>(N + 1)] = 1.0;
        const double expected = plain_background(FC, FB, N, 0, t);
        for (FractionKernel k : kernels_here()) {
          const double got = ul::detail::interval_fraction_background_using(k, threads, FC.data(), FB.data(), N, 0, t);
          ASSERT_EQ(bits(got), bits(expected))
              << ul::detail::fraction_kernel_name(k) << " threads=" << threads << " gap at " << at;
        }
      }
    }
  }
}

// Rows whose every difference is +0, -0 or NaN stay at +0: neither a -0
// (equal to the running +0) nor a NaN may replace it, which a max with its
// operands the wrong way round, or lanes started at -0, would let through.
TEST(SignalKernels, NegativeZeroAndNanNeverReplaceTheStartingZero) {
  const std::int64_t N = 53;
  const double values[] = {-0.0, 0.0, std::numeric_limits<double>::quiet_NaN()};
  std::mt19937 rng(3);
  std::vector<double> FC(static_cast<std::size_t>(N + 2));
  for (double& v : FC) v = values[rng() % 3];
  for (FractionKernel k : kernels_here()) {
    std::vector<double> f(static_cast<std::size_t>(N + 1), -7.0);
    ul::detail::interval_fractions_using(k, 1, FC.data(), N, f.data());
    for (std::size_t m = 0; m < f.size(); ++m) {
      ASSERT_EQ(bits(f[m]), bits(0.0)) << ul::detail::fraction_kernel_name(k) << " m=" << m;
    }
  }
}

TEST(FractionKernels, DispatchPicksASupportedKernel) {
  const FractionKernel best = ul::detail::best_fraction_kernel();
  EXPECT_TRUE(ul::detail::fraction_kernel_supported(best));
  EXPECT_NE(best, FractionKernel::Plain);
  EXPECT_GE(ul::detail::fraction_default_threads(), 1);
}

}  // namespace
