// The fields of a Result against what the search leaves in its records: the
// batch program's line as the records give it (the record written from a
// search context's outputs field by field) is the line io::result_line writes from
// the Result of the same list, byte for byte, at several scales; the extra
// roots are reported exactly when the search wrote them (flags 256 or 512);
// the interval holds the fractions at the endpoints; the settings are echoed
// as given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "io/format.hpp"
#include "io/record_writer.hpp"
#include "io/result_records.hpp"
#include "search/upper_lim.hpp"
#include "shipped_tables.hpp"
#include "statistic/context.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"
#include "upperlim/upperlim.hpp"

namespace {

const std::filesystem::path kData = UL_DATA_DIR;

struct Settings {
  const char* name;
  double cl;
  std::int64_t ifmin;
  bool background;
};

// The search on a context of its own, as the batch program runs it, on the
// shipped tables.
class ResultFields : public ul::testing::ShippedTablesTest<::testing::TestWithParam<Settings>> {};

TEST_P(ResultFields, AreWhatTheRecordsHold) {
  const Settings& s = GetParam();
  const ul::Tables tables = ul::Tables::load(kData);
  ul::Options options;
  options.cl = s.cl;
  options.ifmin = s.ifmin;
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  static const ul::io::Format fmt("(E13.6,E13.6,I5,I16,I16,E13.6,E13.6)");
  int with_roots = 0;
  for (int k = 0; k < 300; ++k) {
    const auto n = static_cast<std::size_t>(std::uniform_int_distribution<int>(0, 30)(rng));
    std::vector<double> events(n);
    for (double& x : events) x = u(rng);
    std::sort(events.begin(), events.end());
    std::vector<double> bg;
    const double mub = s.background ? 0.5 + 3.0 * u(rng) : 0.0;
    if (s.background) {
      for (double x : events) bg.push_back(std::min(1.0, 0.8 * x + 0.1 * u(rng) * x));
      std::sort(bg.begin(), bg.end());
    }
    // A fresh context for each list, as the batch program starts from.
    std::vector<double> FC(n + 2, 0.0);
    std::copy(events.begin(), events.end(), FC.begin() + 1);
    std::vector<double> FB(n + 2, 0.0);
    std::copy(bg.begin(), bg.end(), FB.begin() + 1);
    ul::detail::SearchContext ctx{ul::Lookups(tables.store(), ul::LookupSwitches{})};
    const ul::detail::LimitOutputs& out = ctx.u;
    std::int64_t status = 0;
    const double limit = ul::detail::upper_lim(ctx, s.cl, s.ifmin, static_cast<std::int64_t>(n), FC.data(), mub,
                                               s.background ? FB.data() : nullptr, status);
    const ul::Result r = ul::upper_limit(events, mub, bg, options, tables);

    ASSERT_EQ(r.status, status) << k;
    for (const double scale : {1.0, 2.5, -0.75}) {
      const std::string from_records =
          ul::io::format_record(fmt, {limit * scale, 3.5, status, out.Endpoints[1], out.Endpoints[2],
                                      out.ExtraRoots[1] * scale, out.ExtraRoots[2] * scale});
      EXPECT_EQ(ul::io::result_line(r, scale, 3.5), from_records) << k << " scale " << scale;
    }
    if (ul::status::reports_extra_roots(status)) {
      ++with_roots;
      EXPECT_EQ(r.extra_roots, (std::vector<double>{out.ExtraRoots[1], out.ExtraRoots[2]}));
    } else {
      EXPECT_TRUE(r.extra_roots.empty()) << k;
      EXPECT_EQ(out.ExtraRoots[1], 0.0) << k;
      EXPECT_EQ(out.ExtraRoots[2], 0.0) << k;
    }
    EXPECT_EQ(r.n_events, static_cast<std::int64_t>(n));
    EXPECT_EQ(r.cl, s.cl);
    EXPECT_EQ(r.ifmin, s.ifmin);
    EXPECT_EQ(r.mub, mub);
    EXPECT_EQ(r.fmin(), ul::kFminValues[static_cast<std::size_t>(s.ifmin)]);
    if (r.has_interval()) {
      EXPECT_EQ(r.interval[0], FC[static_cast<std::size_t>(r.endpoints[0])]) << k;
      EXPECT_EQ(r.interval[1], FC[static_cast<std::size_t>(r.endpoints[1])]) << k;
    } else {
      EXPECT_EQ(r.endpoints, (std::array<std::int64_t, 2>{0, 0}));
    }
  }
  RecordProperty("with_extra_roots", with_roots);
  // Some lists must report extra roots, or the rule is not tried.
  EXPECT_GT(with_roots, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, ResultFields,
                         ::testing::Values(Settings{"batch", 0.9, 1, false}, Settings{"cl80_fmin", 0.8, 3, false},
                                           Settings{"cl95_background", 0.95, 1, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
