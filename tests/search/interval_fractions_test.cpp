// Interval fractions in both forms, against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "statistic/interval_fractions.hpp"

namespace {

std::vector<double> fractions(std::vector<double> events) {
  std::vector<double> FC{0.0};
  FC.insert(FC.end(), events.begin(), events.end());
  FC.push_back(1.0);
  const auto N = static_cast<std::int64_t>(events.size());
  std::vector<double> f(events.size() + 1, -1.0);
  ul::interval_fractions(FC.data(), N, f.data());
  return f;
}

struct Case {
  std::vector<double> events;
  std::vector<double> expected;  // f(0..N)
};

class SignalForm : public ::testing::TestWithParam<Case> {};

TEST_P(SignalForm, LargestFractionPerCount) {
  const Case& c = GetParam();
  const auto f = fractions(c.events);
  ASSERT_EQ(f.size(), c.expected.size());
  for (std::size_t m = 0; m < f.size(); ++m) EXPECT_DOUBLE_EQ(f[m], c.expected[m]) << "m=" << m;
}

INSTANTIATE_TEST_SUITE_P(HandWorked, SignalForm,
                         ::testing::Values(Case{{0.3}, {0.7, 1.0}}, Case{{0.1, 0.4, 0.5}, {0.5, 0.6, 0.9, 1.0}},
                                           // equal fractions: the empty interval between them has 0
                                           Case{{0.5, 0.5}, {0.5, 0.5, 1.0}},
                                           // out of order: negative differences are ignored, f >= 0
                                           Case{{0.9, 0.1}, {0.9, 0.1, 1.0}}, Case{{}, {1.0}}));

TEST(SignalForm, NanDifferenceNeverReplacesTheRunningValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto f = fractions({0.2, nan, 0.6});
  // m = 0: differences 0.2, NaN, NaN, 0.4 -> 0.4
  EXPECT_DOUBLE_EQ(f[0], 0.4);
  // m = 1: 0 -> NaN, 0.2 -> 0.6 = 0.4, NaN -> 1 -> 0.4
  EXPECT_DOUBLE_EQ(f[1], 0.4);
  EXPECT_DOUBLE_EQ(f[3], 1.0);
}

TEST(BackgroundForm, MixesSignalAndBackgroundShares) {
  // muB = 1 and mu = 2 (t = 0.5), one event with FC = 0.3 and FB = 0.5.
  const std::vector<double> FC{0.0, 0.3, 1.0};
  const std::vector<double> FB{0.0, 0.5, 1.0};
  EXPECT_DOUBLE_EQ(ul::interval_fraction_background(FC.data(), FB.data(), 1, 0, 0.5),
                   0.5 * 0.5 + 0.5 * 0.7);  // 0.6
  EXPECT_DOUBLE_EQ(ul::interval_fraction_background(FC.data(), FB.data(), 1, 1, 0.5), 1.0);
  // t = 0 is the signal-only form.
  EXPECT_DOUBLE_EQ(ul::interval_fraction_background(FC.data(), FB.data(), 1, 0, 0.0), 0.7);
}

}  // namespace
