// The y_vs_clf stage and the shipped y_vs_CLf.txt: the stage inverts the
// Cinf lookup it is given (checked on a ymintable.txt whose rows are the
// normal tail in the table coordinate t, so that the inverse is the normal
// quantile), and the shipped pair of tables agrees:
// Cinf(y_vs_CLf(CL, f), f) = CL on the grid.
#include <gtest/gtest.h>

#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "io/console.hpp"
#include "scratch_dir.hpp"
#include "table_store.hpp"
#include "tablegen/sharded_stage.hpp"
#include "tablegen/stages.hpp"
#include "tables/layout/table_text.hpp"
#include "tables/layout/y_vs_clf.hpp"
#include "tables/layout/ymintable.hpp"
#include "tables/table_files.hpp"
#include "tolerances.hpp"

namespace ul::tablegen {
namespace {

namespace tl = ul::tables::layout;

// CL of row k of y_vs_CLf.txt.
double cl_row(int k) { return tl::kYvsCLf.cl(k); }

// A ymintable.txt in which every row holds 1 - Phi(t) at its points
// t_j = tmin + j dt: Cinf(y, f) = 1 - Phi(y (1 - 0.3 ln f) - 1.7 ln f),
// which runs from 1 to 0 over the table in every row.
void write_normal_ymintable(const std::filesystem::path& dir) {
  const double tmin = -7.0;
  const double tmax = 5.0;
  const std::int64_t nt = 2000;
  tl::HeaderTableText table{{{tmin, tmax}, {6400, 100, nt, 12345}}, {}};
  for (int i = 1; i <= 100; ++i) {
    auto& row = table.lists.emplace_back();
    for (std::int64_t j = 1; j <= nt; ++j) {
      const double t = tmin + static_cast<double>(j) * (tmax - tmin) / static_cast<double>(nt);
      row.push_back(0.5 * std::erfc(t / std::sqrt(2.0)));
    }
  }
  write_text_file(dir / tl::kYmintable.file, tl::ymintable_text(table));
}

// With that table, the stage's table must give t = Phi^-1(1 - CL)
// (Boost.Math), i.e. y = (t + 1.7 ln f)/(1 - 0.3 ln f), for every CL row and
// f column, up to what the two files can hold: the 6 decimals of
// ymintable.txt and its linear interpolation in t (together below 2e-6 in
// probability), and the 5 decimals of y_vs_CLf.txt.
TEST(YvsClfStage, InvertsTheCinfItReads) {
  const ul::testing::ScratchDir scratch;
  const auto& dir = scratch.path();
  write_normal_ymintable(dir);
  io::ConsoleCapture capture;
  StageOptions o;
  o.out_dir = dir;
  o.progress = false;
  stage_y_vs_clf(o);
  ASSERT_TRUE(std::filesystem::exists(dir / "y_vs_CLf.txt"));

  const ul::testing::TablesIn written(dir);
  const boost::math::normal normal;
  double worst = 0.0;
  for (int i = 1; i <= 100; i += 3) {
    const double f = i / 100.0;
    for (int k = 1; k <= 425; ++k) {
      const double cl = cl_row(k);
      std::int64_t status = -1;
      const double y = written.lookups().y_vs_CLf(cl, f, status);
      ASSERT_EQ(status, 0);
      // The error in t that a probability error of 2e-6 and the 5th decimal
      // of T allow at this CL, in y.
      const double lf = std::log(f);
      const double t = boost::math::quantile(boost::math::complement(normal, cl));
      const double exact = (t + 1.7 * lf) / (1.0 - 0.3 * lf);
      const double allowed = (2e-6 / boost::math::pdf(normal, t) + 6e-6) / (1.0 - 0.3 * lf);
      worst = std::max(worst, std::fabs(y - exact) / allowed);
      EXPECT_LT(std::fabs(y - exact), allowed) << "CL " << cl << " f " << f;
    }
  }
  RecordProperty("worst_error_in_allowed_units", std::to_string(worst));
  // The header: lowest and highest CL, rows, columns, last 0.001 row, paths.
  std::string head;
  {
    std::ifstream in(dir / "y_vs_CLf.txt");
    std::getline(in, head);
  }
  EXPECT_EQ(head, "  0.80000  0.99990  425  100  175    12345");
}

// The shipped tables as the limit search uses them: at every CL row and
// f column, Cinf(y_vs_CLf(CL, f), f) = CL to the rounding of the files.
TEST(ShippedYvsClf, ConsistentWithShippedCinf) {
  const ul::testing::TablesIn shipped(UL_DATA_DIR);
  const ul::Lookups& l = shipped.lookups();
  double worst = 0.0;
  for (int i = 1; i <= 100; ++i) {
    const double f = i / 100.0;
    for (int k = 1; k <= 425; ++k) {
      const double cl = cl_row(k);
      std::int64_t s1 = -1;
      std::int64_t s2 = -1;
      const double y = l.y_vs_CLf(cl, f, s1);
      const double c = l.Cinf(y, f, s2);
      ASSERT_EQ(s1, 0);
      ASSERT_EQ(s2, 0);
      worst = std::max(worst, std::fabs(c - cl));
    }
  }
  RecordProperty("worst_abs_error", std::to_string(worst));
  EXPECT_LT(worst, ul::testing::tol::kFiveDecimals);
}

}  // namespace
}  // namespace ul::tablegen
