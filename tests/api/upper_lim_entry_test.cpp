// UpperLim's argument checks, the zero-event limit and the reported interval.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/default_instance.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "tolerances.hpp"

namespace {

struct StopCase {
  double CL;
  std::int64_t Ifmin;
  std::int64_t N;
  const char* line;
};

class ArgumentStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(ArgumentStops, WritesOneLineAndStopsWithStatusZero) {
  const StopCase& c = GetParam();
  std::vector<double> FC(2, 0.5), FB(2, 0.25);
  std::int64_t status = -7;
  ul::io::ConsoleCapture cap;
  try {
    ul::UpperLim(c.CL, c.Ifmin, c.N, FC.data(), 0.0, FB.data(), status);
    FAIL() << "no stop";
  } catch (const ul::ProgramStop& s) {
    EXPECT_EQ(s.status(), 0);
  }
  EXPECT_EQ(cap.text(), c.line);
  EXPECT_EQ(status, -7);  // the status word is set only after the checks
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentStops,
    ::testing::Values(StopCase{0.9, 1, 600000, " 600000 , the number of events, is above  599999\n"},
                      StopCase{0.7999, 1, 0, " 0.7999  is out of the permissible confidence level range.\n"},
                      StopCase{0.9951, 1, 0, " 0.9951  is out of the permissible confidence level range.\n"},
                      StopCase{std::nan(""), 1, 0, " nan  is out of the permissible confidence level range.\n"},
                      StopCase{0.9, 0, 0, " 0  is out of the permissible value selecting fmin.\n"},
                      StopCase{0.9, 8, 0, " 8  is out of the permissible value selecting fmin.\n"},
                      StopCase{0.9, 1, -1, " -1 , the number of events, is negative\n"}));

TEST(ZeroEvents, PoissonLimitWithEndpointsZero) {
  struct {
    double CL;
    double expected;
  } cases[] = {{0.9, 2.302585092994046}, {0.8, 1.6094379124341005}, {0.995, std::log(200.0)}};
  for (const auto& c : cases) {
    for (double muB : {0.0, 3.0}) {
      std::vector<double> FC{0.7, 0.7}, FB{0.2, 0.2};
      std::int64_t status = -1;
      ul::upperlimcom.Endpoints = {0, 5, 6};
      const double lim = ul::UpperLim(c.CL, 7, 0, FC.data(), muB, FB.data(), status);
      EXPECT_NEAR(lim, c.expected, ul::testing::tol::kRoundoff * c.expected) << c.CL;
      EXPECT_EQ(status, 0);
      EXPECT_EQ(ul::upperlimcom.Endpoints[1], 0);
      EXPECT_EQ(ul::upperlimcom.Endpoints[2], 0);
      EXPECT_EQ(FC[0], 0.0);
      EXPECT_EQ(FC[1], 1.0);
      EXPECT_EQ(FB[0], muB != 0 ? 0.0 : 0.2);  // FB is touched only with a known background
    }
  }
  std::vector<double> FC(2);
  std::int64_t status = 0;
  EXPECT_EQ(ul::UpperLim(0.9, 1, 0, FC.data(), 0.0, nullptr, status), std::log(1.0 / (1.0 - 0.9)));
}

}  // namespace
