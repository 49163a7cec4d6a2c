// The limits of toy experiments cover: when the background has the shape of
// the signal, a toy is a pure-signal experiment with true mean muB, and the
// fraction of toys whose limit lies below muB must be at most 1 - CL within
// its Monte Carlo error (it is below 1 - CL where the critical values are
// conservative). Checked with the shipped tables on a grid of muB that
// crosses the switch of statistic at 54.5.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "analysis/exclusion.hpp"
#include "analysis/limit_engine.hpp"
#include "analysis/toys.hpp"

namespace {

using namespace ul::analysis;

struct CoverageCase {
  const char* name;
  double cl;
  double mub;
  std::size_t toys;
};

class ToyLimitsCover : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(ToyLimitsCover, FractionBelowTheTrueMeanIsAtMostOneMinusCL) {
  const auto& c = GetParam();
  const LimitEngine engine(LimitSettings{c.cl, 1, UL_DATA_DIR});
  // The signal's fraction axis: a background of the same shape is uniform there.
  const ToyEvents toys = draw_toy_uniforms(c.mub, c.toys, 20261221, 8);
  std::vector<std::span<const double>> spans;
  for (std::size_t t = 0; t < toys.size(); ++t) spans.push_back(toys.toy(t));
  const auto outcomes = compute_limits(engine, spans, 8);
  std::size_t below = 0;
  for (const auto& o : outcomes) {
    ASSERT_FALSE(search_failed(o.status));
    if (o.limit < c.mub) ++below;
  }
  const double n = static_cast<double>(c.toys);
  const double frac = static_cast<double>(below) / n;
  const double alpha = 1.0 - c.cl;
  const double err = std::sqrt(alpha * (1.0 - alpha) / n);
  std::printf("CL %.3f muB %g: %zu of %zu toys below muB, fraction %.4f +- %.4f (1 - CL = %.3f)\n", c.cl, c.mub, below,
              c.toys, frac, err, alpha);
  RecordProperty("fraction_below", std::to_string(frac));
  RecordProperty("mc_error", std::to_string(err));
  // Three standard errors: one case in about 700 fails by chance.
  EXPECT_LE(frac, alpha + 3.0 * err) << below << " of " << c.toys << " toys below muB = " << c.mub;
}

INSTANTIATE_TEST_SUITE_P(
    Grid, ToyLimitsCover,
    ::testing::Values(CoverageCase{"cl90_mu3", 0.9, 3.0, 3000}, CoverageCase{"cl90_mu8", 0.9, 8.0, 3000},
                      CoverageCase{"cl90_mu20", 0.9, 20.0, 2000}, CoverageCase{"cl90_mu50", 0.9, 50.0, 1500},
                      CoverageCase{"cl90_mu54", 0.9, 54.0, 2000}, CoverageCase{"cl90_mu55", 0.9, 55.0, 2000},
                      CoverageCase{"cl90_mu60", 0.9, 60.0, 1500}, CoverageCase{"cl95_mu10", 0.95, 10.0, 3000}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
