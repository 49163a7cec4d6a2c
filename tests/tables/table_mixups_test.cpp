// A table that is not what its name says, or not of its layout, is refused
// with a TableError naming the file and the line, before anything is
// computed from it: every shipped table copied over every other one, and
// small corruptions of the shipped tables (a grid value changed, a line
// dropped, values out of order, a value that is not a number, text after the
// fields of a line or after the end of the table).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "shipped_tables.hpp"
#include "tables/detail/loading.hpp"
#include "tables/layout/files.hpp"
#include "tables/lookups.hpp"
#include "upperlim/upperlim.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kData = UL_DATA_DIR;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The shipped set with its manifest in a scratch directory.
void copy_shipped(const fs::path& dir) {
  for (std::string_view name : ul::tables::layout::kTableFiles) fs::copy_file(kData / name, dir / name);
  fs::copy_file(kData / "MANIFEST.txt", dir / "MANIFEST.txt");
}

// Loads every table of `dir`; the TableError, or "" when all loaded.
std::string load_error(const fs::path& dir, std::string* file = nullptr) {
  try {
    (void)ul::Tables::load(dir);
  } catch (const ul::TableError& e) {
    if (file != nullptr) *file = e.file();
    return e.what();
  }
  return "";
}

class ShippedTables : public ul::testing::ShippedTablesTest<> {};

struct MixUp {
  std::string source;  // the shipped file copied
  std::string target;  // over this one
};

class MixUps : public ul::testing::ShippedTablesTest<::testing::TestWithParam<MixUp>> {};

TEST_P(MixUps, RefusedNamingTheFileAndLine) {
  const MixUp& m = GetParam();
  ul::testing::ScratchDir dir;
  copy_shipped(dir.path());
  fs::copy_file(kData / m.source, dir.path() / m.target, fs::copy_options::overwrite_existing);
  std::string file;
  const std::string what = load_error(dir.path(), &file);
  ASSERT_NE(what, "") << m.source << " over " << m.target << " was accepted";
  EXPECT_EQ(file, m.target) << what;
  EXPECT_NE(what.find((dir.path() / m.target).string() + ", line "), std::string::npos) << what;
}

std::vector<MixUp> all_mix_ups() {
  std::vector<MixUp> out;
  for (std::string_view s : ul::tables::layout::kTableFiles) {
    for (std::string_view t : ul::tables::layout::kTableFiles) {
      if (s != t) out.push_back({std::string(s), std::string(t)});
    }
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(EveryShippedFileOverEveryOther, MixUps, ::testing::ValuesIn(all_mix_ups()),
                         [](const auto& param_info) {
                           std::string n = param_info.param.source + "_over_" + param_info.param.target;
                           for (char& c : n) {
                             if (c == '.') c = '_';
                           }
                           return n;
                         });

// Line l (1-based) of a text and its neighbours.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

using Edit = std::function<void(std::vector<std::string>&)>;

struct Corruption {
  const char* name;
  const char* file;
  Edit edit;
  const char* where;  // ", line L" in the message
  const char* what;   // a phrase of the message
};

void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }

// Field k (0-based) of width w on line l (1-based) replaced.
Edit set_field(std::size_t l, std::size_t k, std::size_t w, std::string text) {
  return [=](std::vector<std::string>& v) { v[l - 1].replace(k * w, w, text); };
}

Edit swap_fields(std::size_t l, std::size_t k1, std::size_t k2, std::size_t w) {
  return [=](std::vector<std::string>& v) {
    std::string& s = v[l - 1];
    const std::string a = s.substr(k1 * w, w);
    s.replace(k1 * w, w, s.substr(k2 * w, w));
    s.replace(k2 * w, w, a);
  };
}

const std::vector<Corruption> kCorruptions = {
    // Grids.
    {"low_mu_of_a_block_changed", "CMaxfLow.txt", set_field(29 * 400 + 1, 0, 9, "   42.000"), ", line 11601",
     "mu of block 401"},
    {"third_cl_point_changed", "CMaxflowNew.txt", set_field(3, 4, 9, "  0.87000"), ", line 3", "CL point 25"},
    {"cltable_row_mu_changed", "CLtable.txt",
     [](std::vector<std::string>& v) {
       // The first row line (line 4) holds mu = 1 in its first 9 columns.
       v[3].replace(0, 9, "  1.20000");
     },
     ", line 4", "ln mu of row 1"},
    {"main_fmin_column_changed", "CMaxf.txt", set_field(2, 43, 6, " 0.150"), ", line 2", "fmin of column 4"},
    {"y_vs_clf_header_cl_changed", "y_vs_CLf.txt", set_field(1, 1, 9, "  0.99900"), ", line 1", "last CL"},
    // A line dropped.
    {"ymintable_line_dropped", "ymintable.txt", [](std::vector<std::string>& v) { v.erase(v.begin() + 5000); },
     ", line 5001", "a row falls along t"},
    {"low_line_dropped", "CMaxfLow.txt", [](std::vector<std::string>& v) { v.erase(v.begin() + 1000); }, ", line 1003",
     "critical values rise with CL"},
    {"y_vs_clf_line_dropped", "y_vs_CLf.txt", [](std::vector<std::string>& v) { v.erase(v.begin() + 40); },
     ", line 44, column 47", "text after the 45 columns"},
    // Values out of order.
    {"ymintable_values_swapped", "ymintable.txt", swap_fields(2 + 20 * 37 + 5, 2, 7, 9), ", line 747",
     "above the one before it"},
    {"y_vs_clf_lines_swapped", "y_vs_CLf.txt", [](std::vector<std::string>& v) { std::swap(v[100], v[101]); },
     ", line 102", "T falls as CL rises"},
    {"third_values_swapped", "CMaxflowNew.txt", swap_fields(9 + 9 * 100 + 3, 1, 8, 9), ", line 912",
     "below the one before it"},
    {"cltable_x_values_swapped", "CLtable.txt", swap_fields(5, 0, 2, 9), ", line 5", "do not increase"},
    // A value that is not a number.
    {"ymintable_nan", "ymintable.txt", set_field(12000, 4, 9, "      NaN"), ", line 12000", "is not a number"},
    {"low_nan", "CMaxfLow.txt", set_field(700, 3, 9, "      nan"), ", line 700", "not a number"},
    {"main_asymptotic_inf", "CMaxf.txt", set_field(lines_of(read_file(kData / "CMaxf.txt")).size(), 1, 9, "      inf"),
     ", line 1480, field 2", "is not a number"},
    // Text after the fields of a line, and after the end of the table.
    {"cltablenew_text_after_fields", "CLtableNew.txt", [](std::vector<std::string>& v) { v[1] += " 0.5"; },
     ", line 2, column", "text after the"},
    {"ymintable_text_after_the_end", "ymintable.txt", [](std::vector<std::string>& v) { v.push_back(" 0.1"); },
     ", line 20002", "text after the end of the table"},
    {"third_half_block_at_the_end", "CMaxflowNew.txt",
     [](std::vector<std::string>& v) { v.insert(v.end(), v.end() - 4, v.end()); }, ", line 7569",
     "text after the end of the table"},
};

class Corruptions : public ul::testing::ShippedTablesTest<::testing::TestWithParam<Corruption>> {};

// Read block after block and on several threads: the same message.
TEST_P(Corruptions, RefusedNamingTheFileAndLine) {
  const Corruption& c = GetParam();
  ul::testing::ScratchDir dir;
  copy_shipped(dir.path());
  std::vector<std::string> lines = lines_of(read_file(kData / c.file));
  c.edit(lines);
  write_file(dir.path() / c.file, join(lines));
  for (const int threads : {0, 3}) {
    ul::tables::detail::set_spare_threads(threads);
    std::string file;
    const std::string what = load_error(dir.path(), &file);
    EXPECT_NE(what, "") << "accepted";
    EXPECT_EQ(file, c.file) << what;
    EXPECT_NE(what.find((dir.path() / c.file).string() + c.where), std::string::npos) << what;
    EXPECT_NE(what.find(c.what), std::string::npos) << what;
  }
  ul::tables::detail::set_spare_threads(-1);
}

// The shipped tables read on one thread and on several give the same values.
TEST_F(ShippedTables, SameValuesReadOnOneThreadOrSeveral) {
  std::vector<ul::Tables> sets;
  for (const int threads : {0, 3}) {
    ul::tables::detail::set_spare_threads(threads);
    sets.push_back(ul::Tables::load(kData));
  }
  ul::tables::detail::set_spare_threads(-1);
  const ul::Lookups a(sets[0].store(), {});
  const ul::Lookups b(sets[1].store(), {});
  std::int64_t s1 = 0;
  std::int64_t s2 = 0;
  for (double mu = 1.6; mu < 60.0; mu += 0.0137) {
    for (std::int64_t ifmin : {1, 4, 7}) EXPECT_EQ(a.CMaxinf(0.9, ifmin, mu), b.CMaxinf(0.9, ifmin, mu)) << mu;
  }
  for (double y = -8.0; y < 8.0; y += 0.0173) {
    for (double f : {0.013, 0.37, 1.0}) EXPECT_EQ(a.Cinf(y, f, s1), b.Cinf(y, f, s2)) << y;
  }
  for (double cl = 0.8; cl < 0.9999; cl += 0.00031) {
    for (double f : {0.02, 0.5, 1.0}) EXPECT_EQ(a.y_vs_CLf(cl, f, s1), b.y_vs_CLf(cl, f, s2)) << cl;
  }
}

INSTANTIATE_TEST_SUITE_P(SmallCorruptions, Corruptions, ::testing::ValuesIn(kCorruptions),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ShippedTables, LoadAsTheyAre) {
  ul::testing::ScratchDir dir;
  copy_shipped(dir.path());
  EXPECT_EQ(load_error(dir.path()), "");
}

}  // namespace
