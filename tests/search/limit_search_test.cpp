// The limit search through synthetic tables of known functions: the path
// taken through each stage, the brackets, the scan's window and the status
// bits, observed through the sequence of fup evaluations on a search context
// whose records are kept from one limit to the next.
#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "io/console.hpp"
#include "scratch_dir.hpp"
#include "search/limit_search.hpp"
#include "search/upper_lim.hpp"
#include "statistic/interval_fractions.hpp"
#include "synthetic_tables.hpp"
#include "table_store.hpp"
#include "tolerances.hpp"

namespace {

namespace fs = std::filesystem;
using ul::testing::SyntheticTables;

struct Call {
  double mu;
  std::int32_t flag;
  double result;
};

// The tables of a directory and one search context on them, kept for the
// whole test (its records carry over from one limit to the next).
class Search {
 public:
  void use_tables(const fs::path& dir) {
    tables_ = std::make_unique<ul::testing::TablesIn>(dir);
    if (ctx_) {
      ctx_->lookups = tables_->lookups();
    } else {
      ctx_.emplace(tables_->context());
    }
  }
  ul::detail::SearchContext& ctx() { return *ctx_; }
  void forget() {
    ctx_.reset();
    tables_.reset();
  }

 private:
  std::unique_ptr<ul::testing::TablesIn> tables_;
  std::optional<ul::detail::SearchContext> ctx_;
};

Search& search() {
  static Search s;
  return s;
}

ul::detail::SearchContext& ctx() { return search().ctx(); }
void use_tables(const fs::path& dir) { search().use_tables(dir); }

double fup(double mu, std::int32_t flag) { return ul::detail::fup(ctx(), mu, flag); }

// Records every evaluation of fup while it lives.
class FupLog {
 public:
  FupLog()
      : previous_(std::exchange(ctx().observer, [this](double mu, std::int32_t flag, double r) {
          calls.push_back({mu, flag, r});
        })) {}
  ~FupLog() { ctx().observer = previous_; }
  FupLog(const FupLog&) = delete;
  FupLog& operator=(const FupLog&) = delete;
  std::vector<Call> calls;

 private:
  ul::detail::FupObserver previous_;
};

struct Limit {
  double value;
  std::int64_t status;
};

Limit upper_limit(const std::vector<double>& events, double CL, std::int64_t Ifmin = 1, double muB = 0.0,
                  std::vector<double> bg = {}) {
  std::vector<double> FC{0.0};
  FC.insert(FC.end(), events.begin(), events.end());
  FC.push_back(1.0);
  std::vector<double> FB{0.0};
  FB.insert(FB.end(), bg.begin(), bg.end());
  FB.resize(FC.size(), 0.0);
  Limit r{};
  r.value = ul::detail::upper_lim(ctx(), CL, Ifmin, static_cast<std::int64_t>(events.size()), FC.data(), muB, FB.data(),
                                  r.status);
  return r;
}

std::vector<double> uniform_events(int n) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back((i - 0.5) / n);
  return v;
}

class LimitSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ul::testing::ScratchDir;
    ul::testing::write_synthetic_tables(dir_->path());
  }
  static void TearDownTestSuite() {
    search().forget();
    delete dir_;
  }
  void SetUp() override { use_tables(dir_->path()); }
  static ul::testing::ScratchDir* dir_;
};
ul::testing::ScratchDir* LimitSearch::dir_ = nullptr;

TEST_F(LimitSearch, BracketsOfTheRootSearch) {
  // A tiny known background keeps N = 100 away from the starting estimate,
  // which needs muB = 0, without moving the lower bracket.
  struct {
    int N;
    double upper;
    double muB;
  } cases[] = {{1, 10.0, 0.0}, {4, 17.0, 0.0}, {100, 145.0, 1e-9}};
  for (const auto& c : cases) {
    FupLog log;
    const auto events = uniform_events(c.N);
    (void)upper_limit(events, 0.9, 1, c.muB, events);
    // With a known background, the background-alone test evaluates the lower bracket first.
    const std::size_t first = c.muB > 0 ? 1 : 0;
    ASSERT_GE(log.calls.size(), first + 2) << c.N;
    EXPECT_EQ(log.calls[first].mu, 2.302585092994046) << c.N;
    EXPECT_EQ(log.calls[first].flag, 1);
    EXPECT_EQ(log.calls[first + 1].mu, c.upper) << c.N;
    EXPECT_EQ(log.calls[first + 1].flag, 2);
  }
}

TEST_F(LimitSearch, TheLimitIsAZeroOfFup) {
  for (int n : {1, 3, 10, 40}) {
    FupLog log;
    const Limit lim = upper_limit(uniform_events(n), 0.9);
    EXPECT_EQ(lim.status & ul::status::kSearchFailed, 0) << n;
    ASSERT_FALSE(log.calls.empty());
    // RZERO's last call (flag 3) is at the root it returns, unless the scan ran after it.
    const double tol = (lim.value + 1.0) * ul::detail::kSearchEps;
    const double below = fup(lim.value - 2 * tol, 1);
    const double above = fup(lim.value + 2 * tol, 1);
    EXPECT_LE(below, 0.0) << n;
    EXPECT_GE(above, 0.0) << n;
  }
}

TEST_F(LimitSearch, NoStartingEstimateBelow55Events) {
  FupLog log;
  const Limit lim = upper_limit(uniform_events(54), 0.9);
  EXPECT_FALSE(log.calls.empty());  // the root search ran
  EXPECT_EQ(lim.status & 1, 0);
}

TEST_F(LimitSearch, StartingEstimateConvergesAtTheSecondPassConfirmedAboveIt) {
  // With a critical value independent of mu, the second pass repeats the
  // first one exactly: convergence at the earliest pass allowed. The
  // estimate inverts the tables without fup; it is confirmed above it (by
  // the probability of its own interval, a lower bound of fup, or by fup
  // itself, never below it), and it stands as the limit, the record's call
  // count untouched.
  const std::vector<double> events = uniform_events(55);
  ctx().c.ncalls = -123;
  FupLog log;
  const Limit lim = upper_limit(events, 0.9);
  for (const Call& k : log.calls) {
    EXPECT_GT(k.mu, lim.value);
    EXPECT_LT(k.mu, ul::detail::upper_bracket(55));
    EXPECT_EQ(k.flag, 1);
    EXPECT_GT(k.result, 0.0);
  }
  EXPECT_EQ(ctx().c.ncalls, -123);
  EXPECT_EQ(lim.status, 0);
  // Independent value: y = Phi^-1(1 - 0.9) for every f, and the smallest
  // s/f(m) with s the larger root of (s - m)^2 = y^2 s.
  std::vector<double> FC{0.0};
  FC.insert(FC.end(), events.begin(), events.end());
  FC.push_back(1.0);
  std::vector<double> f(events.size() + 1);
  ul::interval_fractions(FC.data(), 55, f.data());
  const double y = boost::math::quantile(boost::math::normal(), 0.1);
  double best = 1e300;
  for (std::size_t m = 0; m < f.size(); ++m) {
    const double s = m + (y * y + std::sqrt((4.0 * m + y * y) * y * y)) / 2;
    best = std::min(best, s / f[m]);
  }
  EXPECT_NEAR(lim.value, best, 2e-4 * best);
  EXPECT_GE(lim.value, 54.5);
}

TEST_F(LimitSearch, ScanWindowFollowsTheMainRoot) {
  EXPECT_FALSE(ul::detail::scan_applies(0.9, 2.5));
  EXPECT_TRUE(ul::detail::scan_applies(0.9, 2.51));
  EXPECT_TRUE(ul::detail::scan_applies(0.9, 11.99));
  EXPECT_FALSE(ul::detail::scan_applies(0.9, 12.0));
  EXPECT_TRUE(ul::detail::scan_applies(0.995, 13.4));  // hi = 15 CL - 1.5 = 13.425
  EXPECT_FALSE(ul::detail::scan_applies(0.995, 13.43));

  (void)upper_limit(uniform_events(3), 0.9);  // leaves N, CL, Ifmin and f in the records
  struct {
    double main_root;
    double start;
  } cases[] = {{3.0, 1.5}, {4.0, 2.5}, {11.99, 2.5}};
  for (const auto& c : cases) {
    FupLog log;
    const auto scan = ul::detail::multiple_root_scan(ctx(), 0.9, c.main_root);
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front().mu, c.start);
    EXPECT_EQ(log.calls.front().flag, 1);
    if (scan.found == 0) {
      EXPECT_EQ(log.calls.size(), 301u);
      EXPECT_NEAR(log.calls.back().mu, c.start + 3.0, ul::testing::tol::kRoot);
    }
    for (const Call& k : log.calls) {
      EXPECT_GE(k.mu, c.start);
      EXPECT_LE(k.mu, c.start + 3.0 + 1e-9);
      EXPECT_TRUE(std::isfinite(k.result));  // also below mu = 1.6
    }
  }
}

TEST_F(LimitSearch, BackgroundFractionsAreThoseOfEachRowAndStopWhereTheLoopStops) {
  // 300 events, the last at 1 in both distributions: the interval (0, N)
  // already has fraction 1, so the loop stops at m = N - 1 and f(N) keeps
  // whatever an earlier evaluation left.
  std::vector<double> fc, fb;
  for (int i = 1; i <= 299; ++i) {
    fc.push_back(i / 300.0);
    fb.push_back(std::pow(i / 300.0, 2.0));
  }
  fc.push_back(1.0);
  fb.push_back(1.0);
  (void)upper_limit(fc, 0.9, 1, 2.0, fb);
  const std::int64_t N = 300;
  ul::detail::SearchRecords& c = ctx().c;
  c.f[N] = -7.0;
  for (double mu : {5.0, 80.0}) {
    (void)fup(mu, 1);
    for (std::int64_t m = 0; m < N; ++m) {
      ASSERT_EQ(c.f[static_cast<std::size_t>(m)],
                ul::interval_fraction_background(c.FCcopy.data(), c.FBcopy.data(), N, m, 2.0 / mu))
          << "m=" << m << " mu=" << mu;
    }
    EXPECT_EQ(c.f[N], -7.0);
  }
}

TEST_F(LimitSearch, KnownBackgroundAloneExcluded) {
  // One event at 0.999 and a background carrying all its share there: at the
  // lower bracket (muB = 3) the largest gap already exceeds the critical value.
  ctx().u.Endpoints = {0, 7, 8};
  const Limit lim = upper_limit({0.999}, 0.9, 1, 3.0, {0.999});
  EXPECT_EQ(lim.value, 0.0);
  EXPECT_EQ(lim.status, 192);
  EXPECT_EQ(ctx().u.Endpoints[1], 7);  // not touched
}

// Tables whose critical value makes fup follow a chosen function g(mu) at
// small mu: crit(mu) = CMax(mu) - g(mu), with CMax measured through fup on
// tables of constant critical value CL. CL = 0.85 keeps clear of the first CL
// point of the fine table, which the loader pins to 0.8 below mu = 3.
class ScanRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    ul::testing::write_synthetic_tables(dir_.path());
    use_tables(dir_.path());
  }
  void TearDown() override { search().forget(); }
  template <class G>
  void shape_fup(const std::vector<double>& events, double CL, G g) {
    (void)upper_limit(events, CL);  // sets N, CL, Ifmin and f in the records
    std::vector<double> cmax(ul::testing::kCmax3Blocks + 1);
    for (int n = 1; n <= ul::testing::kCmax3Blocks; ++n) {
      const double mu = ul::testing::cmax3_mu(n);
      cmax[static_cast<std::size_t>(n)] = fup(mu, 1) + CL;
    }
    ul::testing::write_synthetic_cmax3(dir_.path(), [&](double, double mu) {
      const int n = static_cast<int>(std::lround(mu * 80.0 - 127.0));
      return cmax[static_cast<std::size_t>(n)] - g(mu);
    });
    use_tables(dir_.path());  // the tables read again
  }
  ul::testing::ScratchDir dir_;
};

TEST_F(ScanRoots, ThreeRootsGiveTheThirdAsTheLimit) {
  auto g = [](double mu) { return 0.002 * (mu - 3.0) * (mu - 3.6) * (mu - 4.2); };
  shape_fup({0.999}, 0.85, g);
  const Limit lim = upper_limit({0.999}, 0.85);
  EXPECT_NEAR(lim.value, 4.2, ul::testing::tol::kScanSteps);
  EXPECT_EQ(lim.status, 256);
  EXPECT_NEAR(ctx().u.ExtraRoots[1], 3.0, ul::testing::tol::kScanSteps);
  EXPECT_NEAR(ctx().u.ExtraRoots[2], 3.6, ul::testing::tol::kScanSteps);
}

TEST_F(ScanRoots, TwoRootsTakeTheNextCrossingAboveTheScan) {
  // fup < 0 below 3.0, > 0 on (3.0, 3.6), < 0 on (3.6, 6.5), > 0 above: the
  // scan sees two roots; the limit is the crossing at 6.5, never a -1.
  auto g = [](double mu) { return 0.002 * (mu - 3.0) * (mu - 3.6) * (mu - 6.5); };
  shape_fup({0.999}, 0.85, g);
  FupLog log;
  const Limit lim = upper_limit({0.999}, 0.85);
  EXPECT_NEAR(lim.value, 6.5, ul::testing::tol::kScanSteps);
  EXPECT_EQ(lim.status, 256);
  EXPECT_NEAR(ctx().u.ExtraRoots[1], 3.0, ul::testing::tol::kScanSteps);
  EXPECT_NEAR(ctx().u.ExtraRoots[2], 3.6, ul::testing::tol::kScanSteps);
  // The last evaluation is at the limit, so the reported interval belongs to it.
  ASSERT_FALSE(log.calls.empty());
  EXPECT_NEAR(log.calls.back().mu, lim.value, ul::testing::tol::kScanStep / 10.0);  // the last call refines the root
  EXPECT_EQ(ctx().u.Endpoints[1], 0);
  EXPECT_EQ(ctx().u.Endpoints[2], 1);
}

}  // namespace
