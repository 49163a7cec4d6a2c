// Finding the table files, loading on first use, and the rejection of
// malformed or oversized tables with a message naming the file and the line,
// through the lookups of stores of tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "io/errors.hpp"
#include "table_store.hpp"
#include "tables/detail/loading.hpp"
#include "tables/table_files.hpp"
#include "tables_test_env.hpp"
#include "tolerances.hpp"

namespace {

namespace fs = std::filesystem;
using ul::testing::TablesIn;

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // A null value removes the variable. The old value is copied, since setenv and unsetenv may
  // invalidate the pointer from getenv; the name is kept as a bare pointer and must outlive the
  // object, as the string literals used here do.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // The optional tells a variable that was set to an empty string from one that was not set, and
  // each is put back as it was.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Changes the working directory for the life of the object.
class ScopedCwd {
 public:
  // The old directory is recorded before the change. Declare the object after the ScratchDir it
  // enters: locals are destroyed in reverse order, so the process leaves the directory before that
  // directory's own object goes.
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }

 private:
  fs::path old_;
};

class TableFiles : public ::testing::Test {};

TEST_F(TableFiles, SearchOrderIsWorkingDirEnvProgramInstalled) {
  ul::testing::ScratchDir env, cwd;
  ScopedEnv e("UPPERLIM_TABLES", env.path().c_str());
  ScopedCwd c(cwd.path());
  const auto places = ul::tables::table_search_path("CLtable.txt");
  ASSERT_EQ(places.size(), 4U);
  EXPECT_EQ(places[0], fs::current_path() / "CLtable.txt");
  EXPECT_EQ(places[1], env.path() / "CLtable.txt");
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(places[2], (exe.parent_path() / ".." / "share" / "upperlim" / "CLtable.txt").lexically_normal());
  EXPECT_EQ(places[3], fs::path(UPPERLIM_INSTALLED_DATADIR) / "CLtable.txt");
}

TEST_F(TableFiles, CallersDirectoryIsTheOnlyPlace) {
  ul::testing::ScratchDir caller, env, cwd;
  ultest::write_file(cwd.path() / "ymintable.txt", "x");
  ultest::write_file(env.path() / "ymintable.txt", "x");
  ScopedEnv e("UPPERLIM_TABLES", env.path().c_str());
  ScopedCwd c(cwd.path());
  // A file in the working directory or $UPPERLIM_TABLES does not stand in
  // for one missing here; the message names the one place looked in.
  try {
    ul::tables::locate_table_in(caller.path(), "ymintable.txt");
    ADD_FAILURE() << "no error";
  } catch (const ul::FatalError& err) {
    const std::string what = err.what();
    EXPECT_NE(what.find((caller.path() / "ymintable.txt").string()), std::string::npos) << what;
    EXPECT_EQ(what.find(cwd.path().string()), std::string::npos) << what;
    EXPECT_EQ(what.find(env.path().string()), std::string::npos) << what;
  }
  std::int64_t status = 0;
  EXPECT_THROW(TablesIn(caller.path()).lookups().Cinf(5.5, 1.0, status), ul::FatalError);
  ultest::write_file(caller.path() / "ymintable.txt", "x");
  EXPECT_EQ(ul::tables::locate_table_in(caller.path(), "ymintable.txt"), caller.path() / "ymintable.txt");
}

TEST_F(TableFiles, FirstPlaceHoldingTheFileWins) {
  ul::testing::ScratchDir env, cwd;
  ultest::write_file(env.path() / "ymintable.txt", "x");
  ultest::write_file(cwd.path() / "ymintable.txt", "x");
  ScopedEnv e("UPPERLIM_TABLES", env.path().c_str());
  ScopedCwd c(cwd.path());
  EXPECT_EQ(ul::tables::locate_table("ymintable.txt"), fs::current_path() / "ymintable.txt");
  fs::remove(cwd.path() / "ymintable.txt");
  EXPECT_EQ(ul::tables::locate_table("ymintable.txt"), env.path() / "ymintable.txt");
}

TEST_F(TableFiles, FileFoundNowhereNamesEveryPlace) {
  try {
    ul::tables::locate_table("no_such_table.txt");
    FAIL() << "no error";
  } catch (const ul::FatalError& e) {
    const std::string what = e.what();
    for (const auto& p : ul::tables::table_search_path("no_such_table.txt")) {
      EXPECT_NE(what.find(p.string()), std::string::npos) << what;
    }
  }
}

TEST_F(TableFiles, VerboseNamesTheFileTaken) {
  const fs::path file = ultest::standard_tables() / "CLtable.txt";
  {
    ScopedEnv v("UPPERLIM_VERBOSE", "1");
    ::testing::internal::CaptureStderr();
    ul::tables::locate_table_in(ultest::standard_tables(), "CLtable.txt");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(file.string()), std::string::npos) << err;
  }
  ScopedEnv v("UPPERLIM_VERBOSE", "0");
  ::testing::internal::CaptureStderr();
  ul::tables::locate_table_in(ultest::standard_tables(), "CLtable.txt");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A run that needs only some tables loads only those.
TEST_F(TableFiles, EachRoutineLoadsOnlyItsOwnFiles) {
  ul::testing::ScratchDir dir;
  ultest::write_file(dir.path() / "ymintable.txt", ultest::ymintable_text());
  const TablesIn tables(dir.path());
  const ul::Lookups& l = tables.lookups();
  std::int64_t status = -1;
  EXPECT_NEAR(l.Cinf(5.5, 1.0, status), 0.848, ul::testing::tol::kSingle);
  EXPECT_THROW(l.CMaxinf(0.9, 1, 20.0), ul::FatalError);
  EXPECT_THROW(l.ConfLev(0, 0.4, 20.0, status), ul::FatalError);
  EXPECT_THROW(l.y_vs_CLf(0.9, 0.5, status), ul::FatalError);
}

// Whether CMaxinf serves a CL and Ifmin is decided by the main table alone
// (its columns and CL points; the fine table's CL grid is its layout's): the
// check reads no other file.
TEST_F(TableFiles, TheCMaxRangeCheckReadsTheMainTableOnly) {
  ul::testing::ScratchDir dir;
  ultest::write_file(dir.path() / "CMaxf.txt", ultest::cmax_main_text());
  const TablesIn tables(dir.path());
  const ul::Lookups& l = tables.lookups();
  EXPECT_FALSE(l.cmax_refusal(0.9, 1).has_value());
  const auto ifmin = l.cmax_refusal(0.9, 3);  // the fixture's main table has two columns
  ASSERT_TRUE(ifmin.has_value());
  EXPECT_EQ(ifmin->parameter, "Ifmin");
  const auto cl = l.cmax_refusal(0.9975, 1);  // beyond the fine table's CL grid
  ASSERT_TRUE(cl.has_value());
  EXPECT_EQ(cl->parameter, "CL");
  // The low and third tables were never asked for: a lookup that needs them
  // finds them missing.
  EXPECT_THROW(l.CMaxinf(0.9, 1, 20.0), ul::FatalError);
  EXPECT_THROW(l.CMaxinf(0.9, 1, 5.0), ul::FatalError);
}

// A store keeps what it loaded for its life; a new store reads the file again.
TEST_F(TableFiles, ANewStoreReloads) {
  ul::testing::ScratchDir dir;
  ultest::write_file(dir.path() / "ymintable.txt", ultest::ymintable_text());
  const TablesIn tables(dir.path());
  std::int64_t status = -1;
  EXPECT_NEAR(tables.lookups().Cinf(5.5, 1.0, status), 0.848, ul::testing::tol::kSingle);
  fs::remove(dir.path() / "ymintable.txt");
  EXPECT_NEAR(tables.lookups().Cinf(5.5, 1.0, status), 0.848, ul::testing::tol::kSingle);  // kept for the run
  EXPECT_THROW(TablesIn(dir.path()).lookups().Cinf(5.5, 1.0, status), ul::FatalError);
}

// ---------------------------------------------------------------------------
// Rejections.

enum class Routine { CMax, CMaxThird, ConfLev, ConfLevNew, Cinf, YvsCLf };

struct Reject {
  const char* name;
  const char* file;       // the fixture file replaced
  std::string (*make)();  // its malformed text
  Routine routine;
  const char* where;  // "<file>, line <n>"
  const char* what;   // a phrase of the message
};

std::string fixture(const char* name) { return ultest::read_file(fs::path(UL_TEST_SOURCE_DIR) / "fixtures" / name); }

// Changes only the mu values of the standard layout; the rest of the main table keeps its default
// shape.
std::string main_with(std::vector<double> mus) {
  ultest::CMaxMainShape layout;
  layout.mus = std::move(mus);
  return ultest::cmax_main_text(layout);
}

std::string with_field(std::string text, std::int64_t line, std::size_t column0, const std::string& field) {
  std::size_t start = 0;
  for (std::int64_t l = 1; l < line; ++l) start = text.find('\n', start) + 1;
  text.replace(start + column0, field.size(), field);
  return text;
}

// The values 10, 20, 30 and so on are positive and increasing, so a table made from them can be
// rejected only for their number.
std::vector<double> many_mus(int n) {
  std::vector<double> mus;
  for (int i = 1; i <= n; ++i) mus.push_back(10.0 * i);
  return mus;
}

const Reject kRejects[] = {
    {"main_ncl41", "CMaxf.txt", [] { return fixture("CMaxf_ncl41.txt"); }, Routine::CMax, "CMaxf.txt, line 1", "NCL"},
    {"main_nf8", "CMaxf.txt", [] { return fixture("CMaxf_nf8.txt"); }, Routine::CMax, "CMaxf.txt, line 1", "Nf"},
    {"main_ncl1", "CMaxf.txt", [] { return fixture("CMaxf_ncl1.txt"); }, Routine::CMax, "CMaxf.txt, line 1", "NCL"},
    {"main_letter", "CMaxf.txt", [] { return fixture("CMaxf_letter.txt"); }, Routine::CMax, "CMaxf.txt, line 1",
     "not a number"},
    {"main_cl_grid_off", "CMaxf.txt", [] { return with_field(ultest::cmax_main_text(), 2, 0, " 0.810"); },
     Routine::CMax, "CMaxf.txt, line 2", "CL point 1"},
    {"main_mu_not_increasing", "CMaxf.txt",
     [] {
       return main_with({40, 90, 90, 250, 360});
     },
     Routine::CMax, "CMaxf.txt, line 21", "not above"},
    {"main_negative_mu", "CMaxf.txt",
     [] {
       return main_with({-1, 90, 160, 250, 360});
     },
     Routine::CMax, "CMaxf.txt, line 3", "negative"},
    {"main_51_entries", "CMaxf.txt", [] { return main_with(many_mus(51)); }, Routine::CMax, "CMaxf.txt, line 453",
     "more than 50"},
    {"main_50_blocks_and_zero", "CMaxf.txt", [] { return main_with(many_mus(50)); }, Routine::CMax,
     "CMaxf.txt, line 453", "more than 50"},
    {"main_3_blocks", "CMaxf.txt",
     [] {
       return main_with({40, 90, 160});
     },
     Routine::CMax, "CMaxf.txt, line 46", "only 3"},
    {"main_end_inside_block", "CMaxf.txt", [] { return ultest::keep_lines(ultest::cmax_main_text(), 10); },
     Routine::CMax, "CMaxf.txt, line 11", "end of file"},
    {"low_731_blocks", "CMaxfLow.txt", [] { return ultest::cmax_low_text(40, 2, 731); }, Routine::CMax,
     "CMaxfLow.txt, line 6571", "more than 730"},
    {"low_722_blocks", "CMaxfLow.txt", [] { return ultest::cmax_low_text(40, 2, 722); }, Routine::CMax,
     "CMaxfLow.txt, line 6498", "only 722"},
    {"low_mu_off_grid", "CMaxfLow.txt", [] { return with_field(ultest::cmax_low_text(), 37, 0, "    9.999"); },
     Routine::CMax, "CMaxfLow.txt, line 37", "mu of block 5"},
    // Past the first of the runs of blocks that are read side by side: the
    // message of the first bad block in the file, as one after another.
    {"low_late_block_not_a_number", "CMaxfLow.txt",
     [] { return with_field(ultest::cmax_low_text(), 5395, 18, "  0.9x000"); }, Routine::CMax,
     "CMaxfLow.txt, line 5395, field 3", "not a number"},
    {"low_first_of_two_bad_blocks", "CMaxfLow.txt",
     [] { return with_field(with_field(ultest::cmax_low_text(), 6000, 0, "  nonsens"), 2803, 9, "  0.9x000"); },
     Routine::CMax, "CMaxfLow.txt, line 2803, field 2", "not a number"},
    {"third_late_block_not_a_number", "CMaxflowNew.txt",
     [] { return with_field(ultest::cmax_third_text(), 6302, 9, "  abc.000"); }, Routine::CMaxThird,
     "CMaxflowNew.txt, line 6302, field 2", "not a number"},
    {"third_841_blocks", "CMaxflowNew.txt", [] { return ultest::cmax_third_text(841); }, Routine::CMaxThird,
     "CMaxflowNew.txt, line 7569", "more than 840"},
    {"third_833_blocks", "CMaxflowNew.txt", [] { return ultest::cmax_third_text(833); }, Routine::CMaxThird,
     "CMaxflowNew.txt, line 7505", "only 833"},
    {"third_cl_grid_off", "CMaxflowNew.txt", [] { return with_field(ultest::cmax_third_text(), 2, 9, "  0.90000"); },
     Routine::CMaxThird, "CMaxflowNew.txt, line 2", "CL point 12"},
    {"third_mu_off_grid", "CMaxflowNew.txt", [] { return with_field(ultest::cmax_third_text(), 27, 0, "  9.00000"); },
     Routine::CMaxThird, "CMaxflowNew.txt, line 27", "mu of block 3"},
    {"cltable_levels_not_increasing", "CLtable.txt",
     [] { return with_field(ultest::cltable_text(), 3, 8, " 0.52000"); }, Routine::ConfLev, "CLtable.txt, line 3",
     "level 2"},
    {"cltable_npts_23", "CLtable.txt", [] { return with_field(ultest::cltable_text(), 4, 9, " 23"); }, Routine::ConfLev,
     "CLtable.txt, line 4", "npts(0, 1) = 23"},
    {"cltable_x_not_increasing", "CLtable.txt", [] { return with_field(ultest::cltable_text(), 5, 9, "  0.30000"); },
     Routine::ConfLev, "CLtable.txt, line 5", "do not increase"},
    {"cltable_row_off_grid", "CLtable.txt", [] { return with_field(ultest::cltable_text(), 10, 0, "  1.20000"); },
     Routine::ConfLev, "CLtable.txt, line 10", "row 2"},
    {"cltable_truncated", "CLtable.txt", [] { return ultest::keep_lines(ultest::cltable_text(), 200); },
     Routine::ConfLev, "CLtable.txt, line 201", "end of file"},
    {"cltablenew_levels_not_increasing", "CLtableNew.txt",
     [] { return with_field(ultest::cltable_new_text(), 2, 0, "  0.50000"); }, Routine::ConfLevNew,
     "CLtableNew.txt, line 2", "level 11"},
    {"cltablenew_npts_45", "CLtableNew.txt", [] { return with_field(ultest::cltable_new_text(), 6, 9, "  45"); },
     Routine::ConfLevNew, "CLtableNew.txt, line 6", "npts(0, 1) = 45"},
    {"cltablenew_x_not_increasing", "CLtableNew.txt",
     [] { return with_field(ultest::cltable_new_text(), 12, 9, "  0.01000"); }, Routine::ConfLevNew,
     "CLtableNew.txt, line 12", "do not increase"},
    {"cltablenew_row_off_grid", "CLtableNew.txt",
     [] { return with_field(ultest::cltable_new_text(), 20, 0, "  1.20000"); }, Routine::ConfLevNew,
     "CLtableNew.txt, line 20", "row 2"},
    {"ymintable_nf101", "ymintable.txt", [] { return fixture("ymintable_nf101.txt"); }, Routine::Cinf,
     "ymintable.txt, line 1", "nf"},
    {"ymintable_nt1", "ymintable.txt", [] { return fixture("ymintable_nt1.txt"); }, Routine::Cinf,
     "ymintable.txt, line 1", "nt"},
    {"ymintable_nt2001", "ymintable.txt", [] { return fixture("ymintable_nt2001.txt"); }, Routine::Cinf,
     "ymintable.txt, line 1", "nt"},
    {"ymintable_tmax", "ymintable.txt", [] { return fixture("ymintable_tmax_not_above_tmin.txt"); }, Routine::Cinf,
     "ymintable.txt, line 1", "tmax"},
    {"ymintable_truncated", "ymintable.txt", [] { return ultest::keep_lines(ultest::ymintable_text(), 3); },
     Routine::Cinf, "ymintable.txt, line 4", "end of file"},
    {"y_vs_clf_nfy101", "y_vs_CLf.txt", [] { return fixture("y_vs_CLf_nfy101.txt"); }, Routine::YvsCLf,
     "y_vs_CLf.txt, line 1", "Nfy"},
    {"y_vs_clf_nfy1", "y_vs_CLf.txt", [] { return fixture("y_vs_CLf_nfy1.txt"); }, Routine::YvsCLf,
     "y_vs_CLf.txt, line 1", "Nfy"},
    {"y_vs_clf_truncated", "y_vs_CLf.txt", [] { return ultest::keep_lines(ultest::y_vs_clf_text(), 100); },
     Routine::YvsCLf, "y_vs_CLf.txt, line 101", "end of file"},
};

class TableRejects : public ::testing::TestWithParam<Reject> {};

// Each case read block after block and, where a file has enough blocks, on
// several threads: the same message.
TEST_P(TableRejects, MessageNamesFileAndLine) {
  const Reject& c = GetParam();
  for (const int threads : {0, 3}) {
    ul::tables::detail::set_spare_threads(threads);
    ul::testing::ScratchDir dir;
    ultest::write_all_tables(dir.path());
    ultest::write_file(dir.path() / c.file, c.make());
    const TablesIn tables(dir.path());
    const ul::Lookups& l = tables.lookups();
    std::int64_t status = 0;
    try {
      switch (c.routine) {
        case Routine::CMax: l.CMaxinf(0.9, 1, 20.0); break;
        case Routine::CMaxThird: l.CMaxinf(0.9, 1, 5.0); break;  // the third table serves mu up to 12
        case Routine::ConfLev: l.ConfLev(0, 0.4, 20.0, status); break;
        case Routine::ConfLevNew: l.ConfLevNew(0, 0.4, 5.0, status); break;
        case Routine::Cinf: l.Cinf(0.0, 0.5, status); break;
        case Routine::YvsCLf: l.y_vs_CLf(0.9, 0.5, status); break;
      }
      ADD_FAILURE() << "accepted";
    } catch (const ul::FatalError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find((dir.path() / c.where).string()), std::string::npos) << what;
      EXPECT_NE(what.find(c.what), std::string::npos) << what;
      // The same cause in fields, for callers that must not read the message:
      // the table, the path it was read from and the line.
      const auto* table = dynamic_cast<const ul::TableError*>(&e);
      ASSERT_NE(table, nullptr) << what;
      EXPECT_EQ(table->file(), c.file);
      EXPECT_EQ(table->path(), (dir.path() / c.file).string());
      const std::string where = c.where;
      EXPECT_EQ(table->line(), std::stoll(where.substr(where.find(", line ") + 7))) << what;
    }
  }
  ul::tables::detail::set_spare_threads(-1);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableRejects, ::testing::ValuesIn(kRejects), ultest::CaseName());

// A table that failed to load is not used: the next call tries again.
TEST_F(TableFiles, FailedLoadIsRetried) {
  ul::testing::ScratchDir dir;
  ultest::write_all_tables(dir.path());
  ultest::write_file(dir.path() / "CMaxfLow.txt", ultest::cmax_low_text(40, 2, 722));
  const TablesIn tables(dir.path());
  const ul::Lookups& l = tables.lookups();
  EXPECT_THROW(l.CMaxinf(0.9, 1, 20.0), ul::FatalError);
  EXPECT_THROW(l.CMaxinf(0.9, 1, 20.0), ul::FatalError);
  ultest::write_file(dir.path() / "CMaxfLow.txt", ultest::cmax_low_text());
  EXPECT_NEAR(l.CMaxinf(0.9, 1, 20.0), 1.0587, ul::testing::tol::kHandWorked);
}

}  // namespace
