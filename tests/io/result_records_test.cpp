// A result as its records: the 89-column line (exact strings by the field
// rules of the records, negative zero included), the JSON fields (exact text,
// in the order of ul::kResultFields), and the schema page docs/results.md,
// whose tables of fields and flags are those of ul::kResultFields and
// ul::status::kFlags.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "io/json.hpp"
#include "io/result_records.hpp"
#include "upperlim/result.hpp"
#include "upperlim/status.hpp"

namespace {

using ul::Result;

Result result(double limit, std::int64_t status, std::array<std::int64_t, 2> endpoints,
              std::vector<double> extra_roots = {}) {
  Result r;
  r.limit = limit;
  r.status = status;
  r.endpoints = endpoints;
  r.extra_roots = std::move(extra_roots);
  return r;
}

struct LineCase {
  const char* name;
  Result r;
  double scale;
  double pass_value;
  const char* line;
};

class ResultLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ResultLine, IsTheRecordOfTheSevenValues) {
  const LineCase& c = GetParam();
  const std::string line = ul::io::result_line(c.r, c.scale, c.pass_value);
  EXPECT_EQ(line, std::string(c.line) + "\n");
  EXPECT_EQ(line.size(), 90u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultLine,
    ::testing::Values(
        LineCase{"no_events", result(std::log(10.0), 0, {0, 0}), 1.0, 100.0,
                 " 0.230259E+01 0.100000E+03    0               0               0 0.000000E+00 0.000000E+00"},
        // A crossing that was not found is a zero scaled like the rest.
        LineCase{"negative_scale", result(5.2621217085097705, 0, {1, 3}), -1.0, 0.0,
                 "-0.526212E+01 0.000000E+00    0               1               3-0.000000E+00-0.000000E+00"},
        LineCase{"moved_limit_scaled", result(20.30015134641736, 512, {0, 13}, {20.29923429261421, 20.299617146307106}),
                 2.0, -1.5,
                 " 0.406003E+02-0.150000E+01  512               0              13 0.405985E+02 0.405992E+02"},
        LineCase{"background_only", result(0.0, 192, {0, 0}), 1.0, 7.0,
                 " 0.000000E+00 0.700000E+01  192               0               0 0.000000E+00 0.000000E+00"},
        LineCase{"wide_status", result(1.0, 123456, {99999, 123456789012345}), 1.0, 0.0,
                 " 0.100000E+01 0.000000E+00*****           99999 123456789012345 0.000000E+00 0.000000E+00"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(JsonNumbers, ShortestExactWithAPointOrAnExponent) {
  EXPECT_EQ(ul::io::json_number(1.0), "1.0");
  EXPECT_EQ(ul::io::json_number(0.05), "0.05");
  EXPECT_EQ(ul::io::json_number(1e-5), "1e-05");
  EXPECT_EQ(ul::io::json_number(-0.0), "-0.0");
  EXPECT_EQ(ul::io::json_number(std::numeric_limits<double>::quiet_NaN()), "null");
  EXPECT_EQ(ul::io::json_number(-std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(ul::io::json_string("a \"b\" \\ \n\x01"), "\"a \\\"b\\\" \\\\ \\u000a\\u0001\"");
}

std::string json_of(const Result& r) {
  ul::io::JsonObject o;
  ul::io::add_result_fields(o, r);
  return o.text();
}

const std::string kNoFlags =
    "{\"estimate_not_converged\": false, \"estimate_y_status_1\": false, \"estimate_y_status_2\": false, "
    "\"final_y_status_1\": false, \"final_y_status_2\": false, \"search_failed\": false, \"background_only\": false, "
    "\"multiple_roots\": false, \"moved_above_later_crossing\": false}";

TEST(ResultJson, ExactFieldsOfAMovedLimit) {
  Result r = result(20.30015134641736, 512, {0, 13}, {20.29923429261421, 20.299617146307106});
  r.cl = 0.9;
  r.ifmin = 4;
  r.n_events = 12;
  r.interval = {0.0, 1.0};
  r.warnings.push_back({ul::Warning::Kind::QuickTables, "t/CMaxf.txt", "the tables in t were made with \"--quick\""});
  r.console = {" RZERO: line"};
  std::string flags = kNoFlags;
  flags.replace(flags.find("\"moved_above_later_crossing\": false"), 35, "\"moved_above_later_crossing\": true");
  EXPECT_EQ(json_of(r),
            "{\"limit\": 20.30015134641736, \"cl\": 0.9, \"ifmin\": 4, \"fmin\": 0.05, \"known_background\": 0.0, "
            "\"n_events\": 12, "
            "\"status\": 512, \"valid\": true, \"flags\": " +
                flags +
                ", \"endpoints\": [0, 13], \"interval\": [0.0, 1.0], "
                "\"extra_roots\": [20.29923429261421, 20.299617146307106], \"warnings\": [{\"kind\": \"quick_tables\", "
                "\"file\": \"t/CMaxf.txt\", \"message\": \"the tables in t were made with \\\"--quick\\\"\"}], "
                "\"messages\": [\"the tables in t were made with \\\"--quick\\\"\", \" RZERO: line\"]}");
}

TEST(ResultJson, NoIntervalAfterTheBackgroundOnlyExitAndNoExtraRootsWhenNone) {
  Result r = result(0.0, 192, {0, 0});
  r.cl = 0.95;
  r.ifmin = 1;
  r.mub = 8.0;
  r.n_events = 3;
  std::string flags = kNoFlags;
  flags.replace(flags.find("\"background_only\": false"), 24, "\"background_only\": true");
  EXPECT_EQ(json_of(r),
            "{\"limit\": 0.0, \"cl\": 0.95, \"ifmin\": 1, \"fmin\": 0.0, \"known_background\": 8.0, \"n_events\": 3, "
            "\"status\": 192, \"valid\": true, \"flags\": " +
                flags +
                ", \"endpoints\": null, \"interval\": null, \"extra_roots\": [], \"warnings\": [], "
                "\"messages\": []}");
}

// The names the JSON writer emits, in order, are those of the schema.
TEST(ResultJson, FieldsAreThoseOfTheSchemaInItsOrder) {
  for (const std::int64_t status : {0, 64, 192, 256, 512}) {
    const std::string text =
        json_of(result(1.0, status, {0, 1}, status >= 256 ? std::vector{0.5, 0.7} : std::vector<double>{}));
    std::size_t at = 0;
    for (const auto& f : ul::kResultFields) {
      std::string key = "\"";
      key += f.name;
      key += "\": ";
      const std::size_t found = text.find(key, at);
      ASSERT_NE(found, std::string::npos) << f.name << " in " << text;
      at = found + key.size();
    }
    EXPECT_EQ(text.find("\"valid\": ") < text.find("\"flags\""), true);
    EXPECT_NE(text.find(status == 64 ? "\"valid\": false" : "\"valid\": true"), std::string::npos) << status;
  }
}

// valid is false exactly for a failed search: bit 6 without bit 7.
TEST(ResultValid, OnlyAFailedSearchIsNotValid) {
  for (std::int64_t word = 0; word < 1024; ++word) {
    const bool failed = (word & 64) != 0 && (word & 128) == 0;
    EXPECT_EQ(ul::status::valid(word), !failed) << word;
    EXPECT_EQ(result(1.0, word, {0, 1}).valid(), !failed) << word;
  }
  EXPECT_TRUE(result(0.0, 192, {0, 0}).valid());
  EXPECT_FALSE(result(0.0, 192, {0, 0}).has_interval());
  EXPECT_FALSE(result(0.0, 64 + 512, {0, 0}).valid());
}

// The tables of docs/results.md between "<!-- generated from ...: NAME -->"
// and "<!-- end -->".
std::string doc_block(const std::string& name) {
  std::ifstream in(UL_DOCS_DIR "/results.md");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const std::string head = ": " + name + " -->\n";
  const auto from = text.find(head);
  if (from == std::string::npos) return "(no block " + name + ")";
  const auto begin = from + head.size();
  return text.substr(begin, text.find("<!-- end -->", begin) - begin);
}

TEST(SchemaPage, ListsTheFieldsOfTheSchema) {
  std::string table = "| Field | Form | Meaning |\n|---|---|---|\n";
  for (const auto& f : ul::kResultFields) {
    table += "| `" + std::string(f.name) + "` | " + std::string(f.form) + " | " + std::string(f.meaning) + " |\n";
  }
  EXPECT_EQ(doc_block("result fields"), table) << "docs/results.md should hold, between its markers:\n" << table;
}

TEST(SchemaPage, ListsTheFlagsOfTheStatusWord) {
  std::string table = "| Flag | Bits | Meaning |\n|---|---|---|\n";
  for (const auto& f : ul::status::kFlags) {
    table += "| `" + std::string(f.name) + "` | " + std::to_string(f.value) + " | " + std::string(f.meaning) + " |\n";
  }
  EXPECT_EQ(doc_block("status flags"), table) << "docs/results.md should hold, between its markers:\n" << table;
}

}  // namespace
