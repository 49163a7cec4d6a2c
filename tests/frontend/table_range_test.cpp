// A request that passes every argument check but that the table files in use
// do not cover (fewer fmin columns or CL points than the shipped ones): the
// front end reports it as a TableRangeError about the parameter the table
// routine named when it stopped and the table file whose range refused it,
// not one guessed from its console line; so does the public API.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "analysis/request.hpp"
#include "analysis/run_limit.hpp"
#include "fixture_tables.hpp"
#include "io/console.hpp"
#include "io/errors.hpp"
#include "scratch_dir.hpp"
#include "tables/lookups.hpp"
#include "upperlim/upperlim.hpp"

namespace {

using ul::ArgumentError;
using ul::analysis::Param;

struct Case {
  const char* name;
  int ncl;  // CL points of CMaxf.txt and CMaxfLow.txt
  int nf;   // fmin columns
  double cl;
  std::int64_t ifmin;
  Param expected;
  const char* text;  // what the message must say
  const char* file;  // the table whose range refuses it
};

class TableRange : public ::testing::TestWithParam<Case> {};

TEST_P(TableRange, NamesTheParameterTheTablesRefuse) {
  const Case& c = GetParam();
  ul::testing::ScratchDir dir;
  ultest::write_all_tables(dir.path());
  ultest::CMaxMainShape shape;
  shape.ncl = c.ncl;
  shape.nf = c.nf;
  ultest::write_file(dir.path() / "CMaxf.txt", ultest::cmax_main_text(shape));
  ultest::write_file(dir.path() / "CMaxfLow.txt", ultest::cmax_low_text(c.ncl, c.nf));

  ul::analysis::Request r;
  r.cl = c.cl;
  r.ifmin = c.ifmin;
  r.events = {0.1, 0.4, 0.5};
  r.tables = dir.path();
  try {
    (void)ul::analysis::compute_limit(r);
    FAIL() << "no error for a request the tables do not cover";
  } catch (const ul::TableRangeError& e) {
    EXPECT_EQ(e.file(), c.file) << e.what();
    EXPECT_EQ(ul::analysis::param_of(e), c.expected) << e.what();
    EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("is not covered by the table files in use"), std::string::npos) << e.what();
  }
  // The stop itself names the parameter and the range the tables serve; its
  // console line is only for people.
  const ul::Tables tables = ul::Tables::load(dir.path());
  const ul::Lookups lookups(tables.store(), ul::LookupSwitches{});
  std::vector<std::string> lines;
  const ul::io::ThreadConsole console([&lines](std::string_view t) { lines.emplace_back(t); });
  try {
    (void)lookups.CMaxinf(c.cl, c.ifmin, 20.0);
    FAIL() << "CMaxinf did not stop";
  } catch (const ul::ProgramStop& stop) {
    EXPECT_EQ(stop.parameter(), c.expected == Param::Ifmin ? "Ifmin" : "CL");
    EXPECT_EQ(stop.file(), c.file);
    EXPECT_FALSE(stop.range().empty());
    // what() is the console line, without its blanks and newline.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(" " + std::string(stop.what()) + "\n", lines[0].substr(lines[0].find_first_not_of(' ') - 1));
  }
  EXPECT_EQ(lines.size(), 1u);
  // The loaded tables answer the same question directly, without a stop.
  const auto refusal = lookups.cmax_refusal(c.cl, c.ifmin);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_EQ(refusal->parameter, c.expected == Param::Ifmin ? "Ifmin" : "CL");
  EXPECT_EQ(refusal->line, lines[0]);
  EXPECT_EQ(refusal->file, c.file);
  // The public API says the same through its own exception.
  ul::Options options;
  options.cl = c.cl;
  options.ifmin = c.ifmin;
  try {
    (void)ul::upper_limit(r.events, options, tables);
    FAIL() << "the public API computed a limit the tables do not cover";
  } catch (const ul::TableRangeError& e) {
    EXPECT_EQ(e.parameter(), c.expected == Param::Ifmin ? "Ifmin" : "CL") << e.what();
    EXPECT_EQ(e.file(), c.file) << e.what();
    EXPECT_EQ(e.range(), refusal->range) << e.what();
  }
  EXPECT_FALSE(lookups.cmax_refusal(0.85, 1).has_value());

  // A request the same tables cover goes through (the fixture tables are
  // not made for sensible limits, only for the layouts).
  r.cl = 0.85;
  r.ifmin = 1;
  EXPECT_NO_THROW((void)ul::analysis::compute_limit(r));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableRange,
    ::testing::Values(Case{"ifmin_beyond_the_columns", 40, 2, 0.9, 3, Param::Ifmin, "Ifmin 3", "CMaxf.txt"},
                      Case{"cl_beyond_the_points", 20, 7, 0.95, 1, Param::CL, "the confidence level 0.95", "CMaxf.txt"},
                      // Both out of range: the lookup checks Ifmin first.
                      Case{"both", 20, 2, 0.95, 5, Param::Ifmin, "Ifmin 5", "CMaxf.txt"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
