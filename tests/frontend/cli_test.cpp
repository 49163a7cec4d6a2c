// The option program end to end, in a scratch directory of fixture files and
// synthetic tables: its result line against the batch program's and against
// closed forms, every bad option's message and exit status, JSON that parses,
// and a picture that a real SVG renderer turns into a PNG of the right size.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scratch_dir.hpp"
#include "synthetic_tables.hpp"

namespace {

using ul::testing::ScratchDir;

// Both paths come from macros that the build must define as string literals. The programs are
// started after a cd into a scratch directory, so the paths have to be absolute: a relative one
// would be looked up from that directory.
const std::string kCli = UL_CLI_PROGRAM;
const std::string kDriver = UL_DRIVER_PROGRAM;

// Makes one shell word of any text. Inside single quotes the shell gives no character a special
// meaning, so only the quote itself needs care: it is written as close, escaped quote, reopen,
// which turns it's into 'it'\''s'. An empty string becomes '' and still reaches the program as an
// empty argument.
std::string quoted(const std::string& s) {
  std::string q = "'";
  // Both branches are std::string because the conditional operator needs a common type, which a
  // char and a string literal do not have.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Result of one run with the two output streams kept apart, unlike ScratchDir::Result, which
// merges them. The tests need the split: a refused request must leave `out` empty and put its
// whole message in `err`.
struct CliRun {
  int status;
  std::string out;
  std::string err;
};

// The synthetic tables, written once per test program.
const std::filesystem::path& table_dir() {
  // The three statics are initialised in this order on the first call. `dir` has to come first
  // because the other two use its path, and as a static it keeps the directory until the program
  // ends, when its destructor removes it.
  static const ScratchDir dir;
  // The comma expression is there for its side effect: it makes the table writer run exactly once,
  // as part of initialising a static, and the value true is only something to store.
  static const bool written = (ul::testing::write_synthetic_tables(dir.path() / "tables"), true);
  (void)written;
  // Static because the function returns a reference, which must stay valid after the call.
  static const std::filesystem::path tables = dir.path() / "tables";
  return tables;
}

// A scratch directory to run the option program in.
class CliDir : public ScratchDir {
 public:
  // Runs the option program with `args` (each quoted), the working directory
  // here, standard input from the file `stdin_file` (or /dev/null).
  [[nodiscard]] CliRun cli(const std::vector<std::string>& args, const std::string& stdin_file = "") const {
    // The && keeps the program from running in the wrong directory if the cd fails. The
    // redirections belong to the second command and are opened after the cd, so .out and .err land
    // in this scratch directory, and a relative `stdin_file` is looked up there as well.
    std::string cmd = "cd " + quoted(path().string()) + " && " + quoted(kCli);
    for (const auto& a : args) cmd.append(" ").append(quoted(a));
    // With /dev/null as the default, a run that reads standard input sees end of file at once
    // instead of waiting on the terminal of whoever started the tests.
    cmd += " > .out 2> .err < " + (stdin_file.empty() ? std::string("/dev/null") : quoted(stdin_file));
    const int rc = std::system(cmd.c_str());
    // std::system returns a wait status, so the exit code has to be extracted from it; -1 marks a
    // shell that did not exit normally and equals no status the tests expect. The two files are
    // left in place, and the next run in the same directory truncates them through its
    // redirections.
    CliRun r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read(".out"), read(".err")};
    return r;
  }
  // Static so that code without a directory object at hand, such as spectra_args, can ask for the
  // path too. The first caller triggers the writing of the tables.
  [[nodiscard]] static std::string tables() { return table_dir().string(); }
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops the newline, and a final newline does not add an empty element, so the size of
  // the result is the number of lines of output.
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// ---------------------------------------------------------------------------
// The 89-column line.

struct LineCase {
  // Becomes the suffix of the test's name, so it must be unique within the suite and made of
  // letters, digits and underscores.
  const char* name;
  // The first three lines are the scale's numerator, a value passed through to the second column
  // of the result, and the scale's denominator; the event fractions follow, one a line. Thus 3.0,
  // -1.5, 1.5 means a scale of 2 and a pass value of -1.5.
  const char* ulinput;
};

// Runs both programs on one ULinput in one directory. The batch program goes first and leaves its
// line in ULoutput; the option program then prints its own to standard output, and the two are
// compared byte for byte.
class SameLineAsBatchProgram : public ::testing::TestWithParam<LineCase> {};

// With the batch program's settings (CL 0.9, Ifmin 1, no known background)
// the option program writes the very line the batch program appends.
TEST_P(SameLineAsBatchProgram, ForTheSameULinput) {
  CliDir dir;
  dir.write("ULinput", GetParam().ulinput);
  // The batch program takes no options here, so the table directory reaches it through the
  // environment. The assignment stands directly before the command in the shell line, and its
  // value is quoted because the shell parses it.
  const auto batch = dir.run(kDriver, "UPPERLIM_TABLES=" + quoted(dir.tables()));
  ASSERT_EQ(batch.status, 0) << batch.console;
  // No events file is named, so the program reads ULinput from the working directory, the same
  // file the batch program has just read.
  const CliRun r = dir.cli({"--tables", dir.tables(), "--output", "line"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The directory is new and the batch program appends, so ULoutput holds the one line of this
  // test and can be compared whole.
  EXPECT_EQ(r.out, dir.read("ULoutput"));
  // The widths add up as 13 + 13 + 5 + 16 + 16 + 13 + 13 = 89. Checking the size as well catches
  // the case where both programs drift to another width together.
  EXPECT_EQ(r.out.size(), 90u);  // 89 columns and the newline
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SameLineAsBatchProgram,
                         ::testing::Values(LineCase{"no_events", "1.0\n100.0\n1.0\n"},
                                           LineCase{"three_events_scaled", "3.0\n-1.5\n1.5\n0.1\n0.4\n0.5\n"},
                                           LineCase{
                                               "twelve_events",
                                               "1.0\n7.0\n1.0\n0.02\n0.09\n0.13\n0.2\n0.33\n0.34\n0.41\n0.6\n0.62\n"
                                               "0.77\n0.9\n0.97\n"},
                                           LineCase{"implied_decimals", "1.0\n0.0\n1.0\n250000\n500000\n"}),
                         [](const auto& p) { return std::string(p.param.name); });

// With no events the limit is the mean at which seeing nothing has probability 1 - CL, that is
// exp(-mu) = 1 - CL. For CL 0.8 this gives mu = ln 5 = 1.609438, written 0.160944E+01 because the
// mantissa starts with 0.
struct ClosedFormCase {
  const char* cl;
  const char* line;  // ln(1/(1 - CL)) in E13.6, the rest zero
};

class NoEventsGivesTheClosedForm : public ::testing::TestWithParam<ClosedFormCase> {};

TEST_P(NoEventsGivesTheClosedForm, AtAnyConfidenceLevel) {
  CliDir dir;
  dir.write("empty.txt", "# no events\n\n");
  const CliRun r = dir.cli(
      {"--tables", dir.tables(), "--events-format", "list", "--cl", GetParam().cl, "--output", "line", "empty.txt"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, NoEventsGivesTheClosedForm,
    ::testing::Values(  // ln 5, ln 10, ln 20, ln 200
        ClosedFormCase{"0.8",
                       " 0.160944E+01 0.000000E+00    0               0               0 0.000000E+00 0.000000E+00\n"},
        ClosedFormCase{"0.9",
                       " 0.230259E+01 0.000000E+00    0               0               0 0.000000E+00 0.000000E+00\n"},
        ClosedFormCase{"0.95",
                       " 0.299573E+01 0.000000E+00    0               0               0 0.000000E+00 0.000000E+00\n"},
        ClosedFormCase{"0.995",
                       " 0.529832E+01 0.000000E+00    0               0               0 0.000000E+00 0.000000E+00\n"}));

// The same events as a list, from standard input, and in the ULinput layout
// give one limit; --fmin names the same column as its --ifmin.
TEST(Cli, EveryWayOfGivingTheSameRequestGivesTheSameLine) {
  CliDir dir;
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.05\n0.3\n0.31\n0.8\n");
  dir.write("events.txt", "0.05\n  0.3\n# a comment\n\n+0.31\n8e-1\n");
  const std::vector<std::string> common = {"--tables", dir.tables(), "--output", "line", "--cl", "0.95"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), common.begin(), common.end());
    return extra;
  };
  const CliRun fixed = dir.cli(with({"--ifmin", "5"}));
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  const CliRun list = dir.cli(with({"--ifmin", "5", "--events-format", "list", "events.txt"}));
  const CliRun piped =
      dir.cli(with({"--fmin", "0.1", "--events-format", "list", "-"}), (dir.path() / "events.txt").string());
  const CliRun piped_fixed = dir.cli(with({"--fmin", "0.1", "-"}), (dir.path() / "ULinput").string());
  EXPECT_EQ(list.out, fixed.out) << list.err;
  EXPECT_EQ(piped.out, fixed.out) << piped.err;
  EXPECT_EQ(piped_fixed.out, fixed.out) << piped_fixed.err;
}

// ---------------------------------------------------------------------------
// Bad options and values: a message naming the option and the accepted
// range, nothing on standard output, a non-zero status.

struct BadCase {
  // One refused request. Here status 1 goes with messages that name an option or EVENTS, and
  // status 2 with messages that start with the path of a file that could not be read, understood
  // or written.
  const char* name;
  // A placeholder is needed because the parameter values are built before the tests run, when no
  // scratch path is known yet.
  std::vector<std::string> args;  // "@T" stands for the tables directory
  int status;
  std::string message;  // the whole of standard error; "@D" stands for the scratch directory
};

class CliRejects : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliRejects, WithItsMessageAndStatus) {
  const BadCase& c = GetParam();
  CliDir dir;
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.1\n0.4\n0.5\n");
  dir.write("bg3.txt", "0.2\n0.5\n0.7\n");
  dir.write("bg2.txt", "0.2\n0.5\n");
  dir.write("bgbad.txt", "0.2\n0.9\n0.7\n");
  dir.write("unsorted.txt", "0.1\n\n0.4\n0.3\n");
  dir.write("outside.txt", "0.1\n1.25\n");
  dir.write("words.txt", "0.1\nhalf\n");
  dir.write("infinite.txt", "0.1\ninf\n");
  dir.write("zero_den", "1.0\n0.0\n0.0\n0.5\n");
  dir.write("list12.txt", "0.02\n0.09\n0.13\n0.2\n0.33\n0.34\n0.41\n0.6\n0.62\n0.77\n0.9\n0.97\n");
  std::filesystem::create_directories(dir.path() / "sub" / "dir");
  dir.write("sub/dir/list3.txt", "0.1\n0.5\n1.0\n");
  dir.write("sub/dir/words.txt", "0.1\nhalf\n");
  dir.write("sub/dir/down.txt", "0.5\n0.2\n");
  auto wanted = [&c](const std::string& name) { return std::find(c.args.begin(), c.args.end(), name) != c.args.end(); };
  if (wanted("many.txt")) {
    std::string many;
    for (int i = 0; i < 600000; ++i) many += "0.5\n";
    dir.write("many.txt", many);
  }
  if (wanted("half_tables")) {
    std::filesystem::create_directory(dir.path() / "half_tables");
    std::filesystem::copy_file(table_dir() / "CMaxf.txt", dir.path() / "half_tables" / "CMaxf.txt");
  }
  if (wanted("broken_tables")) {
    std::filesystem::copy(table_dir(), dir.path() / "broken_tables");
    std::ofstream(dir.path() / "broken_tables" / "CMaxf.txt") << "  40   7\nnot a number\n";
  }
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(a == "@T" ? dir.tables() : a);
  const CliRun r = dir.cli(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  std::string expected = c.message;
  const std::string root = dir.path().string();
  for (auto p = expected.find("@D"); p != std::string::npos; p = expected.find("@D")) expected.replace(p, 2, root);
  EXPECT_EQ(r.err, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRejects,
    ::testing::Values(
        BadCase{"cl_low",
                {"--tables", "@T", "--cl", "0.7999"},
                1,
                "upperlim-cli: --cl: the confidence level 0.7999 lies outside the accepted range 0.8 to 0.995\n"},
        BadCase{"cl_high",
                {"--tables", "@T", "--cl", "0.9951"},
                1,
                "upperlim-cli: --cl: the confidence level 0.9951 lies outside the accepted range 0.8 to 0.995\n"},
        BadCase{"cl_nan",
                {"--tables", "@T", "--cl", "nan"},
                1,
                "upperlim-cli: --cl: the confidence level nan lies outside the accepted range 0.8 to 0.995\n"},
        BadCase{"cl_word",
                {"--cl", "90%"},
                1,
                "upperlim-cli: --cl: \"90%\" is not a number; the confidence level must lie in 0.8 to 0.995\n"},
        BadCase{"ifmin_zero",
                {"--ifmin", "0"},
                1,
                "upperlim-cli: --ifmin: Ifmin 0 lies outside the accepted range 1 to 7\n"},
        BadCase{"ifmin_eight",
                {"--ifmin", "8"},
                1,
                "upperlim-cli: --ifmin: Ifmin 8 lies outside the accepted range 1 to 7\n"},
        BadCase{"ifmin_real",
                {"--ifmin", "1.5"},
                1,
                "upperlim-cli: --ifmin: \"1.5\" is not an integer; Ifmin must be an integer from 1 to 7\n"},
        BadCase{"fmin_other",
                {"--fmin", "0.03"},
                1,
                "upperlim-cli: --fmin: the minimum interval fraction 0.03 is not one of the accepted values 0, 0.01, "
                "0.02, 0.05, 0.1, 0.2, 0.5\n"},
        BadCase{"fmin_and_ifmin",
                {"--fmin", "0.1", "--ifmin", "5"},
                1,
                "upperlim-cli: --ifmin excludes --fmin\nRun with --help for more information.\n"},
        BadCase{"mub_negative",
                {"--known-background", "-0.5"},
                1,
                "upperlim-cli: --known-background: the known background -0.5 must be a finite number of at least 0\n"},
        BadCase{"mub_infinite",
                {"--known-background", "inf", "--known-background-fractions", "bg3.txt"},
                1,
                "upperlim-cli: --known-background: the known background inf must be a finite number of at least 0\n"},
        BadCase{
            "mub_without_fractions",
            {"--tables", "@T", "--known-background", "2"},
            1,
            "upperlim-cli: --known-background: a known background of 2 events needs --known-background-fractions FILE "
            "with its cumulative fraction at each event\n"},
        BadCase{
            "fractions_without_mub",
            {"--tables", "@T", "--known-background-fractions", "bg3.txt"},
            1,
            "upperlim-cli: --known-background-fractions: the known background's fractions need --known-background, its "
            "expected number of events (above 0)\n"},
        BadCase{"both_from_stdin",
                {"--known-background", "1", "--known-background-fractions", "-", "-"},
                1,
                "upperlim-cli: --known-background-fractions: standard input is already taken by EVENTS\n"},
        BadCase{"background_count",
                {"--tables", "@T", "--known-background", "1", "--known-background-fractions", "bg2.txt",
                 "--known-background-format", "list"},
                1,
                "upperlim-cli: --known-background-fractions (bg2.txt): 2 background fractions for 3 events in ULinput; "
                "one is "
                "needed for each event\n"},
        BadCase{"background_decreasing",
                {"--tables", "@T", "--known-background", "1", "--known-background-fractions", "bgbad.txt",
                 "--known-background-format", "list"},
                1,
                "upperlim-cli: --known-background-fractions (bgbad.txt): line 3: the fraction 0.7 is below the one "
                "before it (0.9); "
                "the fractions must be in increasing order\n"},
        BadCase{"events_unsorted",
                {"--tables", "@T", "--events-format", "list", "unsorted.txt"},
                1,
                "upperlim-cli: EVENTS (unsorted.txt): line 4: the fraction 0.3 is below the one before it (0.4); "
                "the fractions must be in increasing order\n"},
        BadCase{"events_outside",
                {"--tables", "@T", "--events-format", "list", "outside.txt"},
                1,
                "upperlim-cli: EVENTS (outside.txt): line 2: the fraction 1.25 lies outside the range 0 to 1\n"},
        BadCase{"events_infinite",
                {"--tables", "@T", "--events-format", "list", "infinite.txt"},
                1,
                "upperlim-cli: EVENTS (infinite.txt): line 2: the fraction inf is not a finite number\n"},
        BadCase{"events_too_many",
                {"--tables", "@T", "--events-format", "list", "many.txt"},
                2,
                "upperlim-cli: many.txt, line 600000: more than 599999 events; at most 599999 are accepted\n"},
        BadCase{
            "output_kind", {"--output", "xml"}, 1, "upperlim-cli: --output: \"xml\" is not one of line, text, json\n"},
        BadCase{"events_format",
                {"--events-format", "csv"},
                1,
                "upperlim-cli: --events-format: \"csv\" is not one of ulinput, list, npy\n"},
        BadCase{"unknown_option",
                {"--confidence", "0.9"},
                1,
                "upperlim-cli: The following argument was not expected: --confidence\n"
                "Run with --help for more information.\n"},
        BadCase{"tables_not_a_directory",
                {"--tables", "ULinput"},
                1,
                "upperlim-cli: --tables: ULinput is not a directory\n"},
        BadCase{"tables_incomplete",
                {"--tables", "half_tables"},
                1,
                "upperlim-cli: --tables: half_tables holds no table file CMaxfLow.txt (it needs all of CMaxf.txt, "
                "CMaxfLow.txt, CMaxflowNew.txt, CLtable.txt, CLtableNew.txt, ymintable.txt, y_vs_CLf.txt)\n"},
        BadCase{"tables_malformed",
                {"--tables", "broken_tables"},
                2,
                "upperlim-cli: @D/broken_tables/CMaxf.txt, line 2, field 1 (columns 1-6, F6.3): \"not a \" is not "
                "a number\n"},
        BadCase{"events_missing",
                {"--tables", "@T", "nothing.txt"},
                2,
                "upperlim-cli: nothing.txt: cannot open file: No such file or directory\n"},
        BadCase{"events_not_numbers",
                {"--tables", "@T", "--events-format", "list", "words.txt"},
                2,
                "upperlim-cli: words.txt, line 2: \"half\" is not a number (one fraction a line is expected)\n"},
        BadCase{"ulinput_malformed",
                {"--tables", "@T", "words.txt"},
                2,
                "upperlim-cli: words.txt, line 2, field 1 (columns 1-10, F10.6): \"half\" is not a number\n"},
        BadCase{"scale_not_finite",
                {"--tables", "@T", "zero_den"},
                2,
                "upperlim-cli: zero_den, line 3: ScaleDen = 0 gives a scale factor ScaleNum/ScaleDen that is not "
                "finite\n"},
        BadCase{"picture_format",
                {"--tables", "@T", "--picture", "p.pdf"},
                1,
                "upperlim-cli: --picture: p.pdf: the picture's format is chosen by its name's extension: .svg or "
                ".png\n"},
        BadCase{"list_read_as_header",
                {"--tables", "@T", "list12.txt"},
                1,
                "upperlim-cli: EVENTS (list12.txt): the first three lines (0.02, 0.09, 0.13) read as a ULinput header "
                "(ScaleNum, PassValue, ScaleDen) but look like fractions: give --events-format list for a list of "
                "fractions, or --events-format ulinput for a ULinput file\n"},
        BadCase{"short_list_read_as_header",
                {"--tables", "@T", "sub/dir/list3.txt"},
                1,
                "upperlim-cli: EVENTS (sub/dir/list3.txt): the first three lines (0.1, 0.5, 1) read as a ULinput "
                "header (ScaleNum, PassValue, ScaleDen) but look like fractions: give --events-format list for a list "
                "of fractions, or --events-format ulinput for a ULinput file\n"},
        BadCase{"path_as_given",
                {"--tables", "@T", "--events-format", "list", "sub/dir/down.txt"},
                1,
                "upperlim-cli: EVENTS (sub/dir/down.txt): line 2: the fraction 0.2 is below the one before it (0.5); "
                "the fractions must be in increasing order\n"},
        BadCase{"path_as_given_ulinput",
                {"--tables", "@T", "sub/dir/words.txt"},
                2,
                "upperlim-cli: sub/dir/words.txt, line 2, field 1 (columns 1-10, F10.6): \"half\" is not a number\n"},
        BadCase{"threads_negative",
                {"--tables", "@T", "--threads", "-1"},
                1,
                "upperlim-cli: --threads: \"-1\" is not an integer from 0 to 1024\n"},
        BadCase{"threads_too_many",
                {"--tables", "@T", "--threads", "1025"},
                1,
                "upperlim-cli: --threads: \"1025\" is not an integer from 0 to 1024\n"},
        BadCase{"threads_word",
                {"--tables", "@T", "--threads", "abc"},
                1,
                "upperlim-cli: --threads: \"abc\" is not an integer from 0 to 1024\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// A table that is not what its name says (another one copied over it) is
// refused before any limit, naming the file and the line; nothing is written
// on standard output.
TEST(Cli, TableCopiedOverAnotherIsRefused) {
  CliDir dir;
  const std::filesystem::path mixed = dir.path() / "mixed_tables";
  std::filesystem::copy(table_dir(), mixed);
  std::filesystem::copy_file(table_dir() / "y_vs_CLf.txt", mixed / "ymintable.txt",
                             std::filesystem::copy_options::overwrite_existing);
  dir.write("events.txt", "0.1\n0.5\n0.9\n");
  const CliRun r = dir.cli({"--tables", mixed.string(), "--events-format", "list", "events.txt"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find((mixed / "ymintable.txt").string() + ", line "), std::string::npos) << r.err;
}

// Help names every option with its range and examples, within 80 columns.
TEST(Cli, HelpNamesEveryRangeWithin80Columns) {
  CliDir dir;
  const CliRun r = dir.cli({"--help"});
  EXPECT_EQ(r.status, 0);
  std::string joined;  // the help with its line breaks and indents as single blanks
  for (const auto& line : lines_of(r.out)) {
    EXPECT_LE(line.size(), 80u) << line;
    const auto b = line.find_first_not_of(' ');
    if (b != std::string::npos) joined.append(" ").append(line, b);  // appends: no false -Wrestrict of GCC 12
  }
  for (const char* s : {"--cl FLOAT",
                        "0.8 to 0.995",
                        "--ifmin INT",
                        "1 to 7",
                        "--fmin FLOAT",
                        "0.05, 0.1, 0.2, 0.5",
                        "--known-background MU",
                        "at least 0",
                        "--known-background-fractions FILE",
                        "--tables DIR",
                        "line|text|json",
                        "--picture FILE",
                        "--spectra FILE",
                        "--observed FILE",
                        "--curve FILE",
                        "--background-model COUNT",
                        "--background-model-shape FILE",
                        "sample|histogram|cdf|spectrum",
                        "--events-column NAME",
                        "ulinput|list|npy",
                        "EVENTS_PER_UNIT",
                        "SLURM_CPUS_PER_TASK",
                        "Examples: upperlim-cli --events-format list events.txt"}) {
    EXPECT_NE(joined.find(s), std::string::npos) << s;
  }
}

// ---------------------------------------------------------------------------
// JSON and text.

// Fields of the JSON output, read back by Python's own parser.
std::string json_fields(const CliDir& dir, const std::string& json) {
  dir.write("result.json", json);
  const std::string cmd =
      "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
      "print(repr(d[\"limit\"]), d[\"status\"], d[\"endpoints\"], d[\"flags\"][\"background_only\"], "
      "d[\"flags\"][\"search_failed\"], d[\"n_events\"], d[\"ifmin\"], repr(d[\"fmin\"]), d[\"valid\"], "
      "d[\"extra_roots\"])' " +
      quoted((dir.path() / "result.json").string()) + " > " + quoted((dir.path() / ".py").string()) + " 2>&1";
  const int rc = std::system(cmd.c_str());
  return (rc == 0 ? "" : "python failed: ") + dir.read(".py");
}

TEST(Cli, JsonParsesAndCarriesTheResult) {
  CliDir dir;
  dir.write("none.txt", "");
  dir.write("ev.txt", "0.1\n0.4\n0.5\n");
  dir.write("bg.txt", "0.3\n0.5\n0.6\n");
  const CliRun zero = dir.cli({"--tables", dir.tables(), "--events-format", "list", "--output", "json", "none.txt"});
  ASSERT_EQ(zero.status, 0) << zero.err;
  EXPECT_EQ(json_fields(dir, zero.out), "2.302585092994046 0 [0, 0] False False 0 1 0.0 True []\n");  // ln 10
  // The known background alone excluded: limit 0, status 192, no interval;
  // a valid limit; fmin as written.
  const CliRun bg = dir.cli({"--tables", dir.tables(), "--events-format", "list", "--fmin", "0.2", "--known-background",
                             "8", "--known-background-fractions", "bg.txt", "--known-background-format", "list",
                             "--output", "json", "ev.txt"});
  ASSERT_EQ(bg.status, 0) << bg.err;
  EXPECT_EQ(json_fields(dir, bg.out), "0.0 192 None True False 3 6 0.2 True []\n");
}

TEST(Cli, JsonStartsWithTheProgramVersionAndTheSchemaVersion) {
  CliDir dir;
  dir.write("none.txt", "");
  const CliRun r = dir.cli({"--tables", dir.tables(), "--events-format", "list", "--output", "json", "none.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(std::string("{\"version\": \"") + UL_PROJECT_VERSION + "\", \"schema_version\": 3, ", 0), 0u)
      << r.out;
}

TEST(Cli, TextStatesTheLimitAndTheInterval) {
  CliDir dir;
  dir.write("none.txt", "");
  // With one input and no --output the program writes text, so the option is left out on purpose.
  // The expected number is ln 20 = 2.995732, the closed form for zero events at 95 %.
  const CliRun r = dir.cli({"--tables", dir.tables(), "--events-format", "list", "--cl", "0.95", "none.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Upper limit on the expected number of signal events at 95 % confidence: 2.995732\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("status word:      0 (no flags)"), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------
// The picture.

bool have_renderer() { return std::system("command -v rsvg-convert > /dev/null 2>&1") == 0; }

// Width and height from a PNG's header chunk, or {0, 0}.
std::pair<unsigned, unsigned> png_size(const std::string& png) {
  // A PNG starts with an 8-byte signature, then a chunk length of 4 bytes and the chunk type,
  // which must be IHDR at offset 12. Width and height follow at 16 and 20, so 24 bytes are the
  // least that can be read. The signature contains no zero byte, so comparing with a plain literal
  // covers all eight.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    unsigned v = 0;
    // PNG integers have the most significant byte first. The cast to unsigned char matters where
    // char is signed: a byte of 0x80 or more would otherwise be sign-extended and set all the
    // higher bits. A width of 800 is stored as 0, 0, 3, 32 and gives 3 * 256 + 32.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

TEST(Cli, PictureRendersToAPngOfItsSize) {
  if (!have_renderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  CliDir dir;
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.1\n0.4\n0.5\n");
  dir.write("bg.txt", "0.3\n0.5\n0.6\n");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--known-background", "1", "--known-background-fractions",
                                                             "bg.txt", "--known-background-format", "list"}}) {
    std::vector<std::string> args = {"--tables", dir.tables(), "--output", "line", "--picture", "result.svg"};
    args.insert(args.end(), extra.begin(), extra.end());
    const CliRun r = dir.cli(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = dir.read("result.svg");
    EXPECT_NE(svg.find("<polyline"), std::string::npos);  // the two curves
    const std::string cmd = "rsvg-convert -o " + quoted((dir.path() / "result.png").string()) + " " +
                            quoted((dir.path() / "result.svg").string()) + " 2> " +
                            quoted((dir.path() / ".rsvg").string());
    ASSERT_EQ(std::system(cmd.c_str()), 0) << dir.read(".rsvg");
    EXPECT_EQ(dir.read(".rsvg"), "");
    EXPECT_EQ(png_size(dir.read("result.png")), std::make_pair(800u, 600u));
  }
}

// What the picture marks, with the shipped tables: the limit's label above
// the plot (no curve runs there), the start of the mu axis labelled, the
// regions and switches explained in the caption, Greek mu.
struct PictureCase {
  // One picture and the texts it must and must not contain. The texts are searched in the raw SVG,
  // so a leading '>' or a trailing '</text>' ties a match to the start or end of an element's
  // content: ">8</text>" does not match a label of 18.
  const char* name;
  std::string events;                 // list, one fraction a line
  std::vector<std::string> extra;     // more options
  std::vector<std::string> expected;  // texts the SVG holds (the mu axis labelled from its start)
  std::vector<std::string> absent;    // texts it must not hold
};

class PictureMarks : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureMarks, AreDrawnAndExplained) {
  const auto& c = GetParam();
  CliDir dir;
  dir.write("ev.txt", c.events);
  dir.write("bg.txt", "0.3\n0.5\n0.6\n");
  std::vector<std::string> args = {"--tables", UL_DATA_DIR, "--events-format", "list",
                                   "--output", "line",      "--picture",       "p.svg"};
  args.insert(args.end(), c.extra.begin(), c.extra.end());
  args.push_back("ev.txt");
  const CliRun r = dir.cli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("p.svg");
  for (const auto& t : c.expected) EXPECT_NE(svg.find(t), std::string::npos) << t;
  for (const auto& t : c.absent) EXPECT_EQ(svg.find(t), std::string::npos) << t;
  EXPECT_NE(svg.find("CMax(\xce\xbc)"), std::string::npos);  // the Greek mu, UTF-8
  // The limit's label sits above the plot's frame (y of the frame: 204).
  const auto at = svg.find(">limit ");
  if (at != std::string::npos) {
    const auto y = svg.rfind(" y=\"", at);
    EXPECT_LT(std::stod(svg.substr(y + 4)), 204.0);
  }
}

// n fractions at the midpoints of n equal steps, raised to a positive power, which keeps them in
// increasing order as the list format requires. Power 1 spreads them evenly; power 3 crowds them
// near 0: for n = 25 the first is 0.02 cubed, written 0.000008, and the middle one is 0.5 cubed,
// 0.125.
std::string fractions(int n, double power) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(std::pow((i - 0.5) / n, power)) + "\n";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PictureMarks,
    ::testing::Values(
        PictureCase{"unresolved_small_mu",
                    fractions(25, 3.0),
                    {},
                    {"Grey: CMax is below the probabilities", ">limit ", ">1.6</text>"},
                    {"known background alone"}},
        PictureCase{
            "switch_of_statistic", fractions(60, 1.0), {}, {"\xce\xbc = 54.5: below it", ">limit ", ">1.6</text>"}, {}},
        PictureCase{"background_only",
                    "0.1\n0.4\n0.5\n",
                    {"--fmin", "0.2", "--known-background", "8", "--known-background-fractions", "bg.txt",
                     "--known-background-format", "list"},
                    {"the known background alone is excluded", "is already excluded", ">8</text>"},
                    {">limit "}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Several inputs in one run, and toys.

// Replaces the first occurrence of `from` in `s` by `to`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
  // Leaves the text unchanged when `from` does not occur. ManyInputs relies on this: it applies
  // the JSON replacements to the "line" format too, where they find nothing.
  const auto at = s.find(from);
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// Event files of 0 to 120 events, in the ULinput layout with their own scale
// and pass value, and the same fractions as lines of a hypotheses file.
struct ManyFixture {
  // The three vectors run in parallel: entry k of each describes the same input, so they must be
  // filled together.
  std::vector<std::string> files;
  std::vector<std::string> fractions_text;  // the list of each file's fractions, blank-separated
  std::vector<double> scales;
};

// Writes six inputs with 0, 4, 16, 36, 64 and 100 events. The generator is seeded with a constant,
// so every run of the test sees the same fractions.
ManyFixture write_many(const CliDir& dir) {
  ManyFixture f;
  unsigned state = 12345;
  for (int k = 0; k < 6; ++k) {
    const int n = k == 0 ? 0 : k * k * 4;
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
      // A linear congruential generator. Unsigned arithmetic wraps around on overflow by
      // definition; with a signed type the overflow would be undefined.
      state = state * 1103515245u + 12345u;
      // Drops the low 8 bits, which repeat with short periods in a generator of this kind. The
      // rest is reduced to a multiple of one millionth below 1, which "%.6f" can write without
      // losing anything.
      v.push_back(static_cast<double>((state >> 8) % 1000000) / 1000000.0);
    }
    // Both input formats require increasing fractions, and the generator yields them in no order.
    std::sort(v.begin(), v.end());
    const double scale = 0.5 + k;
    // With a denominator of 1.0 the scale factor equals the first line. Input 2, for example,
    // starts with 2.500000, 20.0 and 1.0. The pass value differs per input so that a mix-up
    // between inputs would show.
    std::string text = std::to_string(scale) + "\n" + std::to_string(10 * k) + ".0\n1.0\n";
    std::string list;
    for (double x : v) {
      char buf[32];
      // Each fraction is formatted once and used in both texts, so the file and the hypothesis
      // line carry the same digits. The 8 characters of "0.123456" also fit the 10 columns of the
      // ULinput layout.
      std::snprintf(buf, sizeof buf, "%.6f", x);
      text += std::string(buf) + "\n";
      // The blank goes in front, so the list can be appended directly to the scale on a hypothesis
      // line, and an empty list leaves just a name and a scale.
      list += std::string(" ") + buf;
    }
    const std::string name = "in" + std::to_string(k);
    dir.write(name, text);
    f.files.push_back(name);
    f.fractions_text.push_back(list);
    f.scales.push_back(scale);
  }
  return f;
}

// The parameter is the output format. Expected texts are built from runs on one input each and
// then compared with one run over all files and one over the hypotheses file.
class ManyInputs : public ::testing::TestWithParam<std::string> {};

// Each line of a run over several inputs is the line of a run over that
// input alone, whatever the number of threads.
TEST_P(ManyInputs, GiveTheLinesOfSeparateRuns) {
  CliDir dir;
  const ManyFixture f = write_many(dir);
  const std::string output = GetParam();
  std::string hyps = "# name scale fractions\n";
  for (std::size_t k = 0; k < f.files.size(); ++k) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "h" + std::to_string(k).
    hyps += 'h';
    hyps += std::to_string(k);
    hyps += ' ';
    hyps += std::to_string(f.scales[k]);
    hyps += f.fractions_text[k];
    hyps += '\n';
  }
  dir.write("hyps.txt", hyps);
  std::string expected;
  for (const auto& file : f.files) {
    const CliRun one = dir.cli({"--tables", dir.tables(), "--cl", "0.95", "--output", output, file});
    ASSERT_EQ(one.status, 0) << one.err;
    expected += one.out;
  }
  std::string expected_hyps;
  std::int64_t line = 2;
  for (const auto& file : f.files) {
    const CliRun one = dir.cli({"--tables", dir.tables(), "--cl", "0.95", "--output", output, file});
    // A hypothesis line has no pass value, and names its line and itself.
    std::string l = replaced(one.out, "\"events_file\": \"" + file + "\"",
                             "\"events_file\": \"hyps.txt, line " + std::to_string(line) + "\", \"hypothesis\": \"h" +
                                 std::to_string(line - 2) + "\"");
    l = replaced(l, "\"pass_value\": " + std::to_string(10 * (line - 2)) + ".0", "\"pass_value\": 0.0");
    if (output == "line") l = one.out.substr(0, 13) + " 0.000000E+00" + one.out.substr(26);
    expected_hyps += l;
    ++line;
  }
  for (const char* threads : {"1", "4"}) {
    std::vector<std::string> args = {"--tables",  dir.tables(), "--cl",     "0.95",
                                     "--threads", threads,      "--output", output};
    args.insert(args.end(), f.files.begin(), f.files.end());
    const CliRun many = dir.cli(args);
    ASSERT_EQ(many.status, 0) << many.err;
    EXPECT_EQ(many.out, expected) << threads;
    const CliRun from_file = dir.cli({"--tables", dir.tables(), "--cl", "0.95", "--threads", threads, "--output",
                                      output, "--hypotheses", "hyps.txt"});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(from_file.out, expected_hyps) << threads;
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, ManyInputs, ::testing::Values("json", "line"),
                         [](const auto& param_info) { return param_info.param; });

// A single input defaults to text, as TextStatesTheLimitAndTheInterval shows. With two inputs the
// default changes to JSON, one object a line, so two newlines are expected.
TEST(Cli, SeveralInputsDefaultToJson) {
  CliDir dir;
  dir.write("a.txt", "0.1\n0.5\n");
  dir.write("b.txt", "");
  const CliRun r = dir.cli({"--tables", dir.tables(), "--events-format", "list", "a.txt", "b.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2);
  EXPECT_EQ(r.out.rfind("{\"version\": ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\"limit\": "), std::string::npos) << r.out;
}

// Like BadCase but without placeholders: the test puts the tables directory and the list format
// before `args`, so a case states only what is particular to it.
struct ManyBadCase {
  const char* name;
  std::vector<std::string> args;
  int status;
  std::string message;  // the whole of standard error
};

class ManyRejects : public ::testing::TestWithParam<ManyBadCase> {};

TEST_P(ManyRejects, WithItsMessageAndStatusAndNoOutput) {
  const ManyBadCase& c = GetParam();
  CliDir dir;
  dir.write("a.txt", "0.1\n0.5\n");
  dir.write("b.txt", "0.2\n");
  dir.write("words.txt", "h1 1 0.1 0.2\nh2 1 0.1 half\n");
  dir.write("down.txt", "h1 1 0.1 0.2\n\nh2 2 0.5 0.4\n");
  dir.write("noscale.txt", "h1\n");
  dir.write("empty.txt", "# nothing\n");
  dir.write("shape_out.txt", "0.5\n1.5\n");
  dir.write("hist_gap.txt", "0 0.5 1\n0.6 1 1\n");
  dir.write("cdf_end.txt", "0 0\n1 0.9\n");
  std::vector<std::string> args = {"--tables", dir.tables(), "--events-format", "list"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CliRun r = dir.cli(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.message);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ManyRejects,
    ::testing::Values(
        ManyBadCase{"text_output",
                    {"--output", "text", "a.txt", "b.txt"},
                    1,
                    "upperlim-cli: --output: several inputs or toys give one line each: use json or line, not text\n"},
        ManyBadCase{
            "known_background",
            {"--known-background", "1", "--known-background-fractions", "b.txt", "a.txt", "b.txt"},
            1,
            "upperlim-cli: --known-background: a known background belongs to one event file; it cannot be used with "
            "several inputs, --hypotheses or --toys\n"},
        ManyBadCase{"picture",
                    {"--picture", "x.svg", "a.txt", "b.txt"},
                    1,
                    "upperlim-cli: --picture: the picture is drawn for one event file only\n"},
        ManyBadCase{"bad_threads",
                    {"--threads", "-2", "a.txt", "b.txt"},
                    1,
                    "upperlim-cli: --threads: \"-2\" is not an integer from 0 to 1024\n"},
        ManyBadCase{"word_in_hypotheses",
                    {"--hypotheses", "words.txt"},
                    2,
                    "upperlim-cli: words.txt, line 2, field 4: \"half\" is not a number\n"},
        ManyBadCase{"decreasing_hypothesis",
                    {"--hypotheses", "down.txt"},
                    2,
                    "upperlim-cli: down.txt, line 3, field 4 (hypothesis h2): the fraction 0.4 is below the one "
                    "before it (0.5); the fractions must be in increasing order\n"},
        ManyBadCase{"hypothesis_without_scale",
                    {"--hypotheses", "noscale.txt"},
                    2,
                    "upperlim-cli: noscale.txt, line 1: a hypothesis line needs a name and a scale factor before its "
                    "fractions\n"},
        ManyBadCase{
            "no_hypotheses", {"--hypotheses", "empty.txt"}, 2, "upperlim-cli: empty.txt: no hypothesis lines\n"},
        ManyBadCase{"toys_without_background",
                    {"--toys", "10"},
                    1,
                    "upperlim-cli: --background-model: --toys needs the expected number of background events of a "
                    "toy\n"},
        ManyBadCase{"shape_without_toys",
                    {"--background-model-shape", "b.txt", "a.txt"},
                    1,
                    "upperlim-cli: --background-model-shape: needs --toys, the number of toys\n"},
        ManyBadCase{"toys_as_line",
                    {"--toys", "10", "--background-model", "1", "--output", "line"},
                    1,
                    "upperlim-cli: --output: the expected limit of --toys is written as json\n"},
        ManyBadCase{"shape_off_axis",
                    {"--toys", "10", "--background-model", "1", "--background-model-shape", "shape_out.txt"},
                    2,
                    "upperlim-cli: shape_out.txt, line 2, field 1: 1.5 lies outside the signal's fraction axis 0 to "
                    "1\n"},
        ManyBadCase{"histogram_gap",
                    {"--toys", "10", "--background-model", "1", "--background-model-shape", "hist_gap.txt",
                     "--background-model-format", "histogram"},
                    2,
                    "upperlim-cli: hist_gap.txt, line 2: the bin starts at 0.6, not where the bin before it ended "
                    "(0.5)\n"},
        ManyBadCase{"cdf_not_ending_at_one",
                    {"--toys", "10", "--background-model", "1", "--background-model-shape", "cdf_end.txt",
                     "--background-model-format", "cdf"},
                    2,
                    "upperlim-cli: cdf_end.txt: the tabulated background CDF is 0 at its first point and 0.9 at "
                    "its last; it must be 0 and 1 there\n"},
        ManyBadCase{"shard_without_toys",
                    {"--shard", "1/2", "a.txt"},
                    1,
                    "upperlim-cli: --shard: splits the toys of a study: needs --toys\n"},
        ManyBadCase{"slurm_without_toys",
                    {"--slurm", "run", "a.txt"},
                    1,
                    "upperlim-cli: --slurm: splits the toys of a study: needs --toys\n"},
        ManyBadCase{"shard_beyond_count",
                    {"--toys", "10", "--background-model", "1", "--shard", "3/2"},
                    1,
                    "upperlim-cli: --shard: --shard expects K/N with 1 <= K <= N, got '3/2'\n"},
        ManyBadCase{"shard_and_merge",
                    {"--toys", "10", "--background-model", "1", "--shard", "1/2", "--merge"},
                    1,
                    "upperlim-cli: --merge: --shard and --merge exclude each other\n"},
        ManyBadCase{"slurm_and_shard",
                    {"--toys", "10", "--background-model", "1", "--shard", "1/2", "--slurm", "run"},
                    1,
                    "upperlim-cli: --slurm: --slurm chooses the shards itself: no --shard or --merge with it\n"},
        ManyBadCase{"slurm_from_stdin",
                    {"--toys", "10", "--background-model", "1", "--slurm", "run", "-"},
                    1,
                    "upperlim-cli: --slurm: the jobs of a Slurm run cannot read standard input: give files\n"},
        ManyBadCase{"stdin_twice", {"-", "-"}, 1, "upperlim-cli: EVENTS: standard input is already taken by EVENTS\n"},
        ManyBadCase{"shape_from_stdin_with_toys",
                    {"--toys", "10", "--background-model", "1", "--background-model-shape", "-"},
                    1,
                    "upperlim-cli: --background-model-shape: the toys' study is named by this file's content, read "
                    "twice: give a file, not standard input\n"},
        // Refused up front, before a toy is drawn (it would hang or exhaust memory).
        ManyBadCase{"background_model_too_large",
                    {"--toys", "2", "--background-model", "1e12"},
                    1,
                    "upperlim-cli: --background-model: the background model's expected number of events a toy, 1e+12, "
                    "is too large: its toys would hold more events than the 599999 a limit takes; at most 592292 "
                    "are accepted\n"},
        ManyBadCase{"background_model_huge",
                    {"--toys", "2", "--background-model", "1e300"},
                    1,
                    "upperlim-cli: --background-model: the background model's expected number of events a toy, 1e+300, "
                    "is too large: its toys would hold more events than the 599999 a limit takes; at most 592292 "
                    "are accepted\n"},
        ManyBadCase{"merge_without_shards",
                    {"--toys", "10", "--background-model", "1", "--merge", "--shard-dir", "b.txt"},
                    2,
                    "upperlim-cli: cannot read shard directory b.txt: Not a directory\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------
// Hypotheses of a spectra file over observed values.

// The value of a JSON field of a line, as written (up to the next ',' or '}').
std::string field(const std::string& line, const std::string& key) {
  // The opening quote belongs to the pattern, so "limit" does not match inside "scaled_limit".
  // Strings come back with their quotes, and an array is cut at its first comma: [0, 0] gives
  // "[0". A missing key gives a marker text that equals no expected value.
  const std::string k = "\"" + key + "\": ";
  const auto at = line.find(k);
  if (at == std::string::npos) return "<no " + key + ">";
  const auto b = at + k.size();
  return line.substr(b, line.find_first_of(",}", b) - b);
}

// Four hypotheses over 0..10 (two spectra, two CDFs), seven observed values
// and a background spectrum for the toys, each hypothesis also in a file of
// its own.
struct SpectraFixture {
  // Each block is complete in itself, header line and points, so blocks can be written alone or
  // joined in any number. Entry h of `names` is the name in the header of block h.
  std::vector<std::string> blocks;  // the text of each hypothesis
  std::vector<std::string> names;
};

const SpectraFixture& spectra_fixture() {
  static const SpectraFixture f = [] {
    SpectraFixture x;
    std::string falling = "hypothesis fall 1 25 spectrum\n";
    for (int i = 0; i <= 20; ++i) falling += std::to_string(0.5 * i) + " " + std::to_string(std::exp(-0.35 * i)) + "\n";
    x.blocks = {falling, "hypothesis rise 2 12.5 spectrum\n0 0.2\n4 1\n10 3\n", "hypothesis flat 3 40 cdf\n0 0\n10 1\n",
                "hypothesis knee 4 8 cdf\n0 0\n2 0.7\n6 0.9\n10 1\n"};
    x.names = {"fall", "rise", "flat", "knee"};
    return x;
  }();
  return f;
}

// The same three file names are used whatever the hypotheses are, because the output names the
// observed file and lines from different directories are compared byte for byte. The observed
// values are unsorted on purpose, unlike event fractions, which must be in order.
void write_spectra_inputs(const CliDir& dir, const std::string& spectra) {
  dir.write("spectra.txt", "# test hypotheses\n" + spectra);
  dir.write("observed.txt", "# energies, any order\n7.25\n0.5\n3.125\n9.75\n1.5\n\n5.5\n2.0\n");
  dir.write("bg.txt", "0 2\n10 1\n");
}

const std::vector<std::string> kSpectraToys = {"--toys",
                                               "150",
                                               "--background-model",
                                               "3",
                                               "--background-model-shape",
                                               "bg.txt",
                                               "--background-model-format",
                                               "spectrum",
                                               "--seed",
                                               "77"};

std::vector<std::string> spectra_args(const std::string& threads, bool toys) {
  std::vector<std::string> a = {"--tables",    CliDir::tables(), "--cl",         "0.9",       "--spectra",
                                "spectra.txt", "--observed",     "observed.txt", "--threads", threads};
  if (toys) a.insert(a.end(), kSpectraToys.begin(), kSpectraToys.end());
  return a;
}

class SpectraRun : public ::testing::TestWithParam<bool> {};

// One line per hypothesis, in the file's order: each the line of a run on a
// file holding that hypothesis alone, whatever the threads; with toys each
// carries its expected limit from the same toys.
TEST_P(SpectraRun, EachLineIsTheLineOfARunOnThatHypothesisAlone) {
  const bool toys = GetParam();
  const SpectraFixture& f = spectra_fixture();
  std::string all;
  for (const auto& b : f.blocks) all += b;
  std::string expected;
  for (const auto& b : f.blocks) {
    // A directory of its own per hypothesis, so spectra.txt can keep its name while holding one
    // block. The lines are collected in the order of the blocks, which is the order expected of
    // the joint run.
    CliDir one;
    write_spectra_inputs(one, b);
    const CliRun r = one.cli(spectra_args("1", toys));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    expected += r.out;
  }
  CliDir dir;
  write_spectra_inputs(dir, all);
  for (const char* threads : {"1", "4"}) {
    const CliRun r = dir.cli(spectra_args(threads, toys));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << threads;
  }
  const auto lines = lines_of(expected);
  ASSERT_EQ(lines.size(), f.names.size());
  for (std::size_t h = 0; h < lines.size(); ++h) {
    EXPECT_EQ(field(lines[h], "hypothesis"), "\"" + f.names[h] + "\"");
    EXPECT_EQ(field(lines[h], "events_file"), "\"observed.txt\"");
    EXPECT_EQ(field(lines[h], "n_events"), "7");
    EXPECT_EQ(lines[h].find("\"scale\""), std::string::npos) << "the factor of a ULinput file has no place here";
    // Compares two truth values: the line must have an "expected" object exactly when toys were
    // asked for, so its absence is checked in the other case.
    EXPECT_EQ(lines[h].find("\"expected\": {") != std::string::npos, toys);
  }
}

INSTANTIATE_TEST_SUITE_P(Toys, SpectraRun, ::testing::Bool(),
                         [](const auto& param_info) { return param_info.param ? "with_toys" : "observed_only"; });

// A flat CDF over lo..hi gives the fractions (x - lo)/(hi - lo): the limit is
// the one of a run on those fractions, and the scaled limit is the limit
// divided by the scale (expected events per unit of the quantity limited).
TEST(Spectra, LimitIsThatOfTheFractionsAndIsDividedByTheScale) {
  CliDir dir;
  const double lo = 2.0;
  const double hi = 7.0;
  dir.write("spectra.txt", "hypothesis flat 1 16 cdf\n2 0\n7 1\n");
  // Over 2 to 7 these values give the fractions 0.9, 0.05, 0.2, 0.55 and 0.575. They are unsorted
  // and have few decimals, so std::to_string writes them without rounding.
  const std::vector<double> x = {6.5, 2.25, 3.0, 4.75, 4.875};
  std::string obs;
  std::vector<double> fr;
  for (double v : x) {
    obs += std::to_string(v) + "\n";
    fr.push_back((v - lo) / (hi - lo));
  }
  // The observed values may come in any order, but the list format refuses decreasing fractions,
  // so the comparison input is sorted here.
  std::sort(fr.begin(), fr.end());
  std::string list;
  for (double v : fr) {
    char buf[40];
    // 17 significant digits are enough for any double to read back as the same value; with fewer,
    // the comparison run could start from slightly different fractions and its limit differ in the
    // last digits.
    std::snprintf(buf, sizeof buf, "%.17g\n", v);
    list += buf;
  }
  dir.write("observed.txt", obs);
  dir.write("fractions.txt", list);
  const CliRun a = dir.cli({"--tables", dir.tables(), "--spectra", "spectra.txt", "--observed", "observed.txt"});
  const CliRun b = dir.cli({"--tables", dir.tables(), "--events-format", "list", "--output", "json", "fractions.txt"});
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  for (const char* k : {"limit", "status", "endpoints", "interval", "extra_roots"}) {
    EXPECT_EQ(field(a.out, k), field(b.out, k)) << k;
  }
  const double limit = std::strtod(field(a.out, "limit").c_str(), nullptr);
  // Exact equality is justified: dividing by 16, a power of two, changes only the exponent and
  // rounds nothing, and the written numbers read back as the same doubles.
  EXPECT_EQ(std::strtod(field(a.out, "scaled_limit").c_str(), nullptr), limit / 16.0);
  EXPECT_EQ(field(a.out, "events_per_unit"), "16.0");
  EXPECT_EQ(field(a.out, "parameter"), "1.0");
}

// Without background every toy is empty: under every hypothesis each
// quantile is ln 10 with no error, and the scaled ones ln 10 / scale.
TEST(Spectra, WithoutBackgroundEveryQuantileIsLn10) {
  CliDir dir;
  write_spectra_inputs(dir, "hypothesis a 1 4 cdf\n0 0\n10 1\nhypothesis b 2 0.5 spectrum\n0 1\n10 1\n");
  const CliRun r = dir.cli({"--tables", dir.tables(), "--spectra", "spectra.txt", "--observed", "observed.txt",
                            "--toys", "40", "--background-model", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 2u);
  const double ln10 = std::log(10.0);
  const double scales[] = {4.0, 0.5};
  for (std::size_t h = 0; h < 2; ++h) {
    // The arrays' numbers, read back (their text is the shortest round trip).
    auto numbers = [](const std::string& line, const std::string& key) {
      const std::string k = "\"" + key + "\": [";
      const auto at = line.find(k);
      std::vector<double> v;
      if (at == std::string::npos) return v;
      std::istringstream in(line.substr(at + k.size(), line.find(']', at) - at - k.size()));
      for (std::string t; std::getline(in, t, ',');) v.push_back(std::strtod(t.c_str(), nullptr));
      return v;
    };
    EXPECT_EQ(numbers(lines[h], "quantiles"), std::vector<double>(5, ln10)) << lines[h];
    EXPECT_EQ(numbers(lines[h], "errors"), std::vector<double>(5, 0.0)) << lines[h];
    EXPECT_EQ(numbers(lines[h], "scaled_quantiles"), std::vector<double>(5, ln10 / scales[h])) << lines[h];
  }
}

TEST(Spectra, CurveRendersToSvgAndPng) {
  if (!have_renderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  CliDir dir;
  const SpectraFixture& f = spectra_fixture();
  std::string all;
  for (const auto& b : f.blocks) all += b;
  write_spectra_inputs(dir, all);
  std::vector<std::string> args = spectra_args("2", true);
  for (const char* a : {"--curve", "curve.svg", "--curve", "curve.png", "--parameter-label", "mass", "--parameter-unit",
                        "GeV", "--limit-label", "cross-section", "--limit-unit", "pb"}) {
    args.emplace_back(a);
  }
  const CliRun r = dir.cli(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 4u);
  const std::string svg = dir.read("curve.svg");
  EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
  EXPECT_NE(svg.find(">mass [GeV]<"), std::string::npos);
  EXPECT_NE(svg.find(">cross-section [pb]<"), std::string::npos);
  EXPECT_NE(svg.find("Observed limit (90 %)"), std::string::npos);
  std::size_t polygons = 0;
  for (auto at = svg.find("<polygon"); at != std::string::npos; at = svg.find("<polygon", at + 1)) ++polygons;
  EXPECT_EQ(polygons, 2u);  // the 68 % and 95 % bands
  EXPECT_EQ(png_size(dir.read("curve.png")), std::make_pair(800u, 560u));
}

struct SpectraBadCase {
  const char* name;
  std::string spectra;            // the spectra file
  std::string observed;           // the observed values
  std::vector<std::string> args;  // after --tables
  int status;
  std::string message;  // the whole of standard error
};

class SpectraRejects : public ::testing::TestWithParam<SpectraBadCase> {};

TEST_P(SpectraRejects, WithItsMessageAndStatusAndNoOutput) {
  const SpectraBadCase& c = GetParam();
  CliDir dir;
  dir.write("s.txt", c.spectra);
  dir.write("o.txt", c.observed);
  // Reaches to 20, twice the range of kGood, for the case where the toys' background goes beyond a
  // hypothesis. In the other cases the file is not used.
  dir.write("bg.txt", "0 1\n20 1\n");
  dir.write("a.txt", "0.5\n");
  std::vector<std::string> args = {"--tables", dir.tables()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const CliRun r = dir.cli(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, c.message);
  EXPECT_EQ(r.out, "");
  // A refused run must not leave a picture behind. This has force in the cases that pass
  // --curve-svg c.svg; in the others it holds by itself.
  EXPECT_FALSE(dir.exists("c.svg"));
}

const std::string kGood = "hypothesis g 1 2 cdf\n0 0\n10 1\n";
const std::vector<std::string> kRun = {"--spectra", "s.txt", "--observed", "o.txt"};

// Copies kRun and appends to the copy, so the shared base stays the same for every case.
std::vector<std::string> run_with(std::vector<std::string> extra) {
  std::vector<std::string> a = kRun;
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SpectraRejects,
    ::testing::Values(
        SpectraBadCase{"cdf_not_monotone", kGood + "hypothesis w 2 1 cdf\n0 0\n3 0.5\n\n6 0.4\n10 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 8 (hypothesis w): the CDF is not monotone: 0.4 at point 2 (6) is "
                       "below 0.5 at the point before it\n"},
        SpectraBadCase{"cdf_not_zero_at_lower_end", "hypothesis z 1 1 cdf\n0 0.1\n10 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 2 (hypothesis z): the CDF is 0.1 at the lower end of the range "
                       "(point 0 (0)); it must be 0 there\n"},
        SpectraBadCase{"cdf_not_one_at_upper_end", "hypothesis u 1 1 cdf\n0 0\n5 0.5\n10 0.98\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 4 (hypothesis u): the CDF is 0.98 at the upper end of the range "
                       "(point 2 (10)); it must be 1 there\n"},
        SpectraBadCase{"event_outside_range", kGood + "hypothesis n 2 1 cdf\n0 0\n5 1\n", "1\n# x\n7.5\n2\n", kRun, 2,
                       "upperlim-cli: o.txt, line 3: the value 7.5 lies outside the range 0 to 5 of hypothesis n "
                       "(s.txt, line 4)\n"},
        SpectraBadCase{"bad_number_in_spectra", "hypothesis b 1 1 spectrum\n0 1\n5 one\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 3, field 2: \"one\" is not a number\n"},
        SpectraBadCase{"bad_number_in_observed", kGood, "1\n2,5\n", kRun, 2,
                       "upperlim-cli: o.txt, line 2, field 1: \"2,5\" is not a number\n"},
        SpectraBadCase{"negative_density", "hypothesis d 1 1 spectrum\n0 1\n5 -1\n10 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 3 (hypothesis d): the density at point 1 (5) is -1; it must be "
                       "finite and at least 0\n"},
        SpectraBadCase{"one_point", "hypothesis p 1 1 spectrum\n0 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 1 (hypothesis p): a tabulated spectrum needs at least two points\n"},
        SpectraBadCase{"point_before_hypothesis", "0 0\n" + kGood, "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 1: \"0\" where a line 'hypothesis NAME PARAMETER EVENTS_PER_UNIT "
                       "spectrum|cdf' is expected (every point follows the hypothesis it belongs to)\n"},
        SpectraBadCase{
            "short_hypothesis_line", "hypothesis g 1 cdf\n0 0\n10 1\n", "1\n", kRun, 2,
            "upperlim-cli: s.txt, line 1: 4 fields; a hypothesis line is 'hypothesis NAME PARAMETER EVENTS_PER_UNIT "
            "spectrum|cdf'\n"},
        SpectraBadCase{"unknown_kind", "hypothesis g 1 1 pdf\n0 0\n10 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 1 (hypothesis g), field 5: \"pdf\" is not one of spectrum, cdf\n"},
        SpectraBadCase{"zero_scale", "hypothesis g 1 0 cdf\n0 0\n10 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 1 (hypothesis g), field 4: EVENTS_PER_UNIT 0 must be a finite number "
                       "above 0 (expected signal events per unit of the quantity limited)\n"},
        SpectraBadCase{"same_name_twice", kGood + "\n" + kGood, "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 5 (hypothesis g): the name is already used at line 1; each "
                       "hypothesis needs a name of its own\n"},
        SpectraBadCase{"three_fields_point", "hypothesis g 1 1 cdf\n0 0 0\n10 1\n", "1\n", kRun, 2,
                       "upperlim-cli: s.txt, line 2 (hypothesis g): 3 fields; a point is 'X CDF'\n"},
        SpectraBadCase{"no_hypotheses", "# none\n", "1\n", kRun, 2, "upperlim-cli: s.txt: no hypothesis lines\n"},
        SpectraBadCase{"background_beyond_range", kGood, "1\n",
                       run_with({"--toys", "5", "--background-model", "2", "--background-model-shape", "bg.txt",
                                 "--background-model-format", "spectrum"}),
                       2,
                       "upperlim-cli: bg.txt: the background model reaches from 0 to 20, beyond the range 0 to 10 of "
                       "hypothesis g (s.txt, line 1)\n"},
        SpectraBadCase{"without_observed",
                       kGood,
                       "1\n",
                       {"--spectra", "s.txt"},
                       1,
                       "upperlim-cli: --observed: --spectra needs the observed values (--observed FILE)\n"},
        SpectraBadCase{"observed_alone",
                       kGood,
                       "1\n",
                       {"--observed", "o.txt", "a.txt"},
                       1,
                       "upperlim-cli: --observed: the observed values go with --spectra FILE\n"},
        SpectraBadCase{"curve_without_spectra",
                       kGood,
                       "1\n",
                       {"--curve", "c.svg", "a.txt"},
                       1,
                       "upperlim-cli: --curve: the curve is drawn from the hypotheses of --spectra FILE\n"},
        SpectraBadCase{"curve_format", kGood, "1\n", run_with({"--curve", "c.pdf"}), 1,
                       "upperlim-cli: --curve: c.pdf: the picture's format is chosen by its name's extension: .svg or "
                       ".png\n"},
        SpectraBadCase{"with_events_too", kGood, "1\n", run_with({"a.txt"}), 1,
                       "upperlim-cli: --spectra: give the events as --observed values with --spectra, not EVENTS or "
                       "--hypotheses as well\n"},
        SpectraBadCase{"as_line", kGood, "1\n", run_with({"--output", "line", "--curve", "c.svg"}), 1,
                       "upperlim-cli: --output: the hypotheses of --spectra are written as json\n"},
        SpectraBadCase{"shard_beyond_count", kGood, "1\n",
                       run_with({"--toys", "5", "--background-model", "0", "--shard", "3/2"}), 1,
                       "upperlim-cli: --shard: --shard expects K/N with 1 <= K <= N, got '3/2'\n"},
        SpectraBadCase{
            "slurm_from_stdin",
            kGood,
            "1\n",
            {"--spectra", "s.txt", "--observed", "-", "--toys", "5", "--background-model", "0", "--slurm", "run"},
            1,
            "upperlim-cli: --slurm: the jobs of a Slurm run cannot read standard input: give files\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The expected limit: the same line whatever the threads, another for another
// seed; without background every quantile is ln 10 with no error.
TEST(Cli, ToysAreReproducibleFromTheSeed) {
  CliDir dir;
  dir.write("shape.txt", "0 0.5 1\n0.5 1 3\n");
  const std::vector<std::string> base = {"--tables",
                                         dir.tables(),
                                         "--toys",
                                         "300",
                                         "--background-model",
                                         "4",
                                         "--background-model-shape",
                                         "shape.txt",
                                         "--background-model-format",
                                         "histogram"};
  auto run = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> a = base;
    a.insert(a.end(), extra.begin(), extra.end());
    const CliRun r = dir.cli(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  };
  const std::string one = run({"--seed", "9", "--threads", "1"});
  EXPECT_NE(one.find(", \"expected\": {\"toys\": 300, \"seed\": 9, \"background_count\": 4.0"), std::string::npos)
      << one;
  EXPECT_EQ(run({"--seed", "9", "--threads", "8"}), one);
  EXPECT_NE(run({"--seed", "10", "--threads", "8"}), one);

  const CliRun none = dir.cli({"--tables", dir.tables(), "--toys", "50", "--background-model", "0"});
  ASSERT_EQ(none.status, 0) << none.err;
  const std::string ln10 = "2.302585092994046";
  EXPECT_NE(none.out.find("\"quantiles\": [" + ln10 + ", " + ln10 + ", " + ln10 + ", " + ln10 + ", " + ln10 + "]"),
            std::string::npos)
      << none.out;
  EXPECT_NE(none.out.find("\"errors\": [0.0, 0.0, 0.0, 0.0, 0.0]"), std::string::npos) << none.out;
}

// A stand-in for sbatch that runs each job at once, in the order submit.sh
// submits them (so every dependency is met): the tasks of --array=LIST one
// after another with SLURM_ARRAY_TASK_ID set, and prints the job id in the
// --parsable form. Its calls are recorded in `calls`; an squeue beside it
// shows nothing queued.
std::filesystem::path running_sbatch(const CliDir& dir) {
  const auto p = dir / "sbatch-here";
  const std::string d = quoted(dir.path().string());
  dir.write("sbatch-here",
            "#!/bin/bash\n"
            "n=$(( $(cat " +
                d + "/count 2>/dev/null || echo 100) + 1 )); echo $n > " + d +
                "/count\n"
                "echo \"$n $*\" >> " +
                d +
                "/calls\n"
                "array=; for a in \"$@\"; do [[ $a == --array=* ]] && array=${a#--array=}; done\n"
                "script=${@: -1}\n"
                "if [[ -n $array ]]; then\n"
                "  for r in ${array//,/ }; do\n"
                "    for k in $(seq ${r%-*} ${r#*-}); do\n"
                "      SLURM_JOB_ID=$n SLURM_ARRAY_TASK_ID=$k bash \"$script\" >> " +
                d +
                "/jobs.log 2>&1 || exit 1\n"
                "    done\n"
                "  done\n"
                "else\n"
                "  SLURM_JOB_ID=$n bash \"$script\" >> " +
                d +
                "/jobs.log 2>&1 || exit 1\n"
                "fi\n"
                "echo \"$n;test\"\n");
  std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  // Its squeue: nothing is queued (every job ran at its submission).
  dir.write("squeue-here", "#!/bin/bash\n");
  std::filesystem::permissions(dir / "squeue-here", std::filesystem::perms::owner_all);
  return p;
}

// The toys of a study split into shards: shards written by separate runs
// (on other threads), or by the jobs of a Slurm run, merged to the very
// bytes of one run, observed line included; a task whose shard is lost is
// run again alone by --slurm-resubmit, and the bytes do not change.
TEST(Cli, ToyShardsMergeToTheBytesOfOneRun) {
  CliDir dir;
  dir.write("a.txt", "0.12\n0.4\n0.41\n0.95\n");
  dir.write("shape.txt", "0 0.5 1\n0.5 1 3\n");
  const std::vector<std::string> study = {"--tables",
                                          dir.tables(),
                                          "--events-format",
                                          "list",
                                          "a.txt",
                                          "--toys",
                                          "90",
                                          "--background-model",
                                          "6",
                                          "--seed",
                                          "4",
                                          "--background-model-shape",
                                          "shape.txt",
                                          "--background-model-format",
                                          "histogram"};
  const auto run = [&](std::vector<std::string> extra) {
    std::vector<std::string> a = study;
    a.insert(a.end(), extra.begin(), extra.end());
    return dir.cli(a);
  };
  const CliRun one = run({"--threads", "2"});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 2) << one.out;

  for (int n : {1, 3}) {
    const std::string shards = "shards" + std::to_string(n);
    for (int k = 1; k <= n; ++k) {
      const std::string part = std::to_string(k) + "/" + std::to_string(n);
      const CliRun r = run({"--shard", part, "--shard-dir", shards, "--threads", std::to_string(k)});
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "upperlim-cli: shard written: " + shards + "/toys.shard-" + std::to_string(k) + "-of-" +
                           std::to_string(n) + ".bin\n");
    }
    const CliRun merged = run({"--merge", "--shard-dir", shards});
    EXPECT_EQ(merged.status, 0) << merged.err;
    EXPECT_EQ(merged.out, one.out) << n << " shards";
  }

  const std::string sbatch = running_sbatch(dir).string();
  const std::vector<std::string> slurm = {"--slurm", "run", "--tasks", "3", "--cpus-per-task", "1", "--sbatch", sbatch};
  std::vector<std::string> submit = slurm;
  submit.insert(submit.end(), {"--threads", "2"});
  const CliRun submitted = run(submit);
  ASSERT_EQ(submitted.status, 0) << submitted.err << dir.read("jobs.log");
  EXPECT_EQ(submitted.out, "toys: array job 101, merge job 102\n");
  EXPECT_EQ(dir.read("run/toys.json"), one.out) << dir.read("jobs.log");
  EXPECT_TRUE(dir.exists("run/toys.done"));
  // The jobs got the study's options, not --threads 2.
  EXPECT_EQ(dir.read("run/toys.array.sbatch").find("--threads 2"), std::string::npos);

  // Task 2's shard lost: the resubmission runs task 2 alone, then the merge.
  std::filesystem::remove(dir / "run/shards/toys.shard-2-of-3.bin");
  std::filesystem::remove(dir / "run/toys.done");
  std::filesystem::remove(dir / "run/toys.json");
  submit.emplace_back("--slurm-resubmit");
  const CliRun again = run(submit);
  ASSERT_EQ(again.status, 0) << again.err << dir.read("jobs.log");
  EXPECT_NE(dir.read("calls").find("103 --parsable --array=2 " + (dir / "run/toys.array.sbatch").string() + "\n"),
            std::string::npos)
      << dir.read("calls");
  EXPECT_EQ(dir.read("run/toys.json"), one.out);
  // Another study in the same run directory is refused.
  std::vector<std::string> other = {"--tables", dir.tables(), "--toys", "91", "--background-model", "6"};
  other.insert(other.end(), slurm.begin(), slurm.end());
  other.emplace_back("--slurm-resubmit");
  const CliRun refused = dir.cli(other);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("holds a run with other steps or options"), std::string::npos) << refused.err;
}

// The toys of a spectra run split into shards: every hypothesis's expected
// limit, and so every line, is the one of a single run, by hand and through
// a Slurm run; shards made with another spectra file are refused.
TEST(Spectra, ToyShardsMergeToTheBytesOfOneRun) {
  CliDir dir;
  const SpectraFixture& f = spectra_fixture();
  std::string all;
  for (const auto& b : f.blocks) all += b;
  write_spectra_inputs(dir, all);
  const auto run = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> a = spectra_args("2", true);
    a.insert(a.end(), extra.begin(), extra.end());
    return dir.cli(a);
  };
  const CliRun one = run({});
  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(lines_of(one.out).size(), 4u);
  for (int k = 1; k <= 3; ++k) {
    const CliRun r = run({"--shard", std::to_string(k) + "/3"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const CliRun merged = run({"--merge"});
  EXPECT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.out, one.out);

  const CliRun slurm =
      run({"--slurm", "run", "--tasks", "2", "--cpus-per-task", "1", "--sbatch", running_sbatch(dir).string()});
  ASSERT_EQ(slurm.status, 0) << slurm.err << dir.read("jobs.log");
  EXPECT_EQ(dir.read("run/toys.json"), one.out) << dir.read("jobs.log");

  // The same toys under other hypotheses are another study.
  dir.write("spectra.txt", "# test hypotheses\n" + f.blocks[0] + f.blocks[1]);
  const CliRun other = run({"--merge"});
  EXPECT_EQ(other.status, 2);
  EXPECT_NE(other.err.find("toys.shard-1-of-3.bin was made with other settings"), std::string::npos) << other.err;
}

// ---------------------------------------------------------------------------
// Inputs users have, standard input for every file, and long runs.

// A NumPy .npy file (format 1.0) holding `data` as an array of `descr` and
// `shape`, written here byte by byte as the format describes it.
std::string npy(const std::string& descr, const std::string& shape, const std::string& data) {
  std::string header = "{'descr': '" + descr + "', 'fortran_order': False, 'shape': " + shape + ", }";
  header += std::string((64 - (10 + header.size() + 1) % 64) % 64, ' ') + "\n";
  std::string out = "\x93NUMPY";
  out += '\x01';
  out += '\x00';
  out += static_cast<char>(header.size() & 0xff);
  out += static_cast<char>(header.size() >> 8);
  return out + header + data;
}

template <class T>
std::string raw(const std::vector<T>& v) {
  return {reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)};  // x86-64: little endian
}

// Fractions exact in single precision, so float32 holds them as they are.
const std::vector<double> kEvents = {0.0625, 0.3125, 0.3203125, 0.8125};

struct FormCase {
  const char* name;
  std::string file;  // written with `content`
  std::string content;
  std::vector<std::string> args;  // before the file's name
  bool from_stdin = false;        // the file is given as "-" on standard input
};

class EveryEventForm : public ::testing::TestWithParam<FormCase> {};

// The same events as a table column, a NumPy array or on standard input give
// the very line of the plain list.
TEST_P(EveryEventForm, GivesTheLineOfTheList) {
  const FormCase& c = GetParam();
  CliDir dir;
  std::string list;
  for (double v : kEvents) list += std::to_string(v) + "\n";
  dir.write("list.txt", list);
  const CliRun ref = dir.cli({"--tables", dir.tables(), "--output", "line", "--events-format", "list", "list.txt"});
  ASSERT_EQ(ref.status, 0) << ref.err;
  dir.write(c.file, c.content);
  std::vector<std::string> args = {"--tables", dir.tables(), "--output", "line"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(c.from_stdin ? "-" : c.file);
  const CliRun r = dir.cli(args, c.from_stdin ? (dir.path() / c.file).string() : "");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, ref.out);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, EveryEventForm,
    ::testing::Values(
        FormCase{"csv_column",
                 "ev.csv",
                 "run,cdf,energy\n1,0.0625,3.5\n1,0.3125,7\n2,0.3203125,7.25\n2,0.8125,20\n",
                 {"--events-column", "cdf"}},
        FormCase{"quoted_csv_column",
                 "ev.csv",
                 "\"run\", \"cdf\"\n1, 0.0625\n1, 0.3125\n2, 0.3203125\n2, 0.8125\n",
                 {"--events-column", "cdf"}},
        FormCase{"blank_separated_column",
                 "ev.txt",
                 "# energies and their signal CDF\nenergy   cdf\n3.5 0.0625\n7 0.3125\n\n7.25 0.3203125\n20 0.8125\n",
                 {"--events-column", "cdf"}},
        FormCase{"column_from_stdin",
                 "ev.txt",
                 "cdf\n0.0625\n0.3125\n0.3203125\n0.8125\n",
                 {"--events-column", "cdf"},
                 true},
        FormCase{"npy_float64_by_extension", "ev.npy", npy("<f8", "(4,)", raw(kEvents)), {}},
        FormCase{"npy_float32_from_stdin",
                 "ev.bin",
                 npy("<f4", "(4,)", raw(std::vector<float>(kEvents.begin(), kEvents.end()))),
                 {"--events-format", "npy"},
                 true},
        FormCase{
            "list_from_stdin", "ev.txt", "0.0625\n0.3125\n0.3203125\n0.8125\n", {"--events-format", "list"}, true}),
    [](const auto& p) { return std::string(p.param.name); });

struct InputBadCase {
  const char* name;
  std::string file;
  std::string content;
  std::vector<std::string> args;  // before the file's name
  int status;
  std::string message;
};

class BadInputs : public ::testing::TestWithParam<InputBadCase> {};

TEST_P(BadInputs, AreRefusedNamingTheFile) {
  const InputBadCase& c = GetParam();
  CliDir dir;
  dir.write(c.file, c.content);
  std::vector<std::string> args = {"--tables", dir.tables()};
  args.insert(args.end(), c.args.begin(), c.args.end());
  args.push_back(c.file);
  const CliRun r = dir.cli(args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.message);
}

const std::string kNpyNote = " (a .npy file of a 1-D float64 or float32 array, little endian, is expected)\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputs,
    ::testing::Values(
        InputBadCase{"npy_integers",
                     "ev.npy",
                     npy("<i8", "(1,)", std::string(8, '\0')),
                     {},
                     2,
                     "upperlim-cli: ev.npy: the array's type is '<i8', not '<f8' or '<f4'" + kNpyNote},
        InputBadCase{"npy_big_endian",
                     "ev.npy",
                     npy(">f8", "(1,)", std::string(8, '\0')),
                     {},
                     2,
                     "upperlim-cli: ev.npy: the array's type is '>f8', not '<f8' or '<f4'" + kNpyNote},
        InputBadCase{"npy_two_dimensions",
                     "ev.npy",
                     npy("<f8", "(2, 2)", std::string(32, '\0')),
                     {},
                     2,
                     "upperlim-cli: ev.npy: the array's shape is (2, 2), not one dimension" + kNpyNote},
        InputBadCase{"npy_short",
                     "ev.npy",
                     npy("<f8", "(3,)", std::string(16, '\0')),
                     {},
                     2,
                     "upperlim-cli: ev.npy: the file ends early" + kNpyNote},
        InputBadCase{"npy_not_numpy",
                     "ev.npy",
                     "0.1\n0.2\n",
                     {},
                     2,
                     "upperlim-cli: ev.npy: not a NumPy file (no \\x93NUMPY magic)" + kNpyNote},
        // Refused from the header, before the data are read.
        InputBadCase{"npy_too_many",
                     "ev.npy",
                     npy("<f8", "(600000,)", ""),
                     {},
                     2,
                     "upperlim-cli: ev.npy: 600000 events; at most 599999 are accepted\n"},
        InputBadCase{"npy_fraction_outside",
                     "ev.npy",
                     npy("<f8", "(2,)", raw(std::vector<double>{0.5, 1.5})),
                     {},
                     1,
                     "upperlim-cli: EVENTS (ev.npy): element 1: the fraction 1.5 lies outside the range 0 to 1\n"},
        InputBadCase{"column_missing",
                     "ev.csv",
                     "run,energy\n1,0.5\n",
                     {"--events-column", "cdf"},
                     2,
                     "upperlim-cli: ev.csv, line 1: the header line has no column \"cdf\" (its columns: run, "
                     "energy)\n"},
        InputBadCase{"column_short_row",
                     "ev.csv",
                     "run,cdf\n1,0.5\n2\n",
                     {"--events-column", "cdf"},
                     2,
                     "upperlim-cli: ev.csv, line 3: 1 fields where the header line has 2\n"},
        InputBadCase{"column_not_a_number",
                     "ev.csv",
                     "run,cdf\n1,0.5\n2,n/a\n",
                     {"--events-column", "cdf"},
                     2,
                     "upperlim-cli: ev.csv, line 3, column cdf: \"n/a\" is not a number\n"},
        InputBadCase{
            "column_with_format",
            "ev.csv",
            "cdf\n0.5\n",
            {"--events-column", "cdf", "--events-format", "list"},
            1,
            "upperlim-cli: --events-format excludes --events-column\nRun with --help for more information.\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Standard input that never ends (/dev/zero) is refused within the first
// line, for every reader of one value a line; memory stays bounded.
TEST(Cli, EndlessStandardInputIsRefused) {
  CliDir dir;
  dir.write("s.txt", "hypothesis g 1 2 cdf\n0 0\n10 1\n");
  const std::string message =
      "upperlim-cli: stdin, line 1: longer than 65536 characters; this is not a text of "
      "fractions\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--events-format", "list", "-"}, std::vector<std::string>{"-"},
        std::vector<std::string>{"--events-column", "cdf", "-"},
        std::vector<std::string>{"--spectra", "s.txt", "--observed", "-"}}) {
    std::vector<std::string> a = {"--tables", dir.tables()};
    a.insert(a.end(), args.begin(), args.end());
    const CliRun r = dir.cli(a, "/dev/zero");
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message);
  }
}

// The spectra file and the observed values from standard input give the
// lines of the files, the name "stdin" in place of the file's.
TEST(Spectra, EveryFileCanComeFromStandardInput) {
  CliDir dir;
  dir.write("s.txt", "hypothesis g 1 2 cdf\n0 0\n10 1\nhypothesis h 2 4 cdf\n0 0\n4 0.8\n10 1\n");
  dir.write("o.txt", "1.5\n7\n3\n");
  const std::vector<std::string> base = {"--tables", dir.tables()};
  auto run = [&](const std::string& spectra, const std::string& observed, const std::string& in) {
    std::vector<std::string> a = base;
    a.insert(a.end(), {"--spectra", spectra, "--observed", observed});
    return dir.cli(a, in.empty() ? "" : (dir.path() / in).string());
  };
  const CliRun files = run("s.txt", "o.txt", "");
  ASSERT_EQ(files.status, 0) << files.err;
  const CliRun observed = run("s.txt", "-", "o.txt");
  EXPECT_EQ(observed.status, 0) << observed.err;
  std::string expected = files.out;
  for (auto at = expected.find("\"events_file\": \"o.txt\""); at != std::string::npos;
       at = expected.find("\"events_file\": \"o.txt\"")) {
    expected.replace(at, 22, "\"events_file\": \"stdin\"");
  }
  EXPECT_EQ(observed.out, expected);
  const CliRun spectra = run("-", "o.txt", "s.txt");
  EXPECT_EQ(spectra.status, 0) << spectra.err;
  std::string expected_spectra = files.out;
  for (auto at = expected_spectra.find("\"hypotheses_file\": \"s.txt\""); at != std::string::npos;
       at = expected_spectra.find("\"hypotheses_file\": \"s.txt\"")) {
    expected_spectra.replace(at, 26, "\"hypotheses_file\": \"stdin\"");
  }
  EXPECT_EQ(spectra.out, expected_spectra);
  const CliRun both = run("-", "-", "s.txt");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "upperlim-cli: --observed: standard input is already taken by --spectra\n");
}

// Without a shape the background model of a spectra run is uniform over the
// range every hypothesis covers: the quantiles of an explicit uniform
// histogram there.
TEST(Spectra, BackgroundModelDefaultsToUniformOverTheCommonRange) {
  CliDir dir;
  dir.write("s.txt", "hypothesis g 1 2 cdf\n0 0\n10 1\nhypothesis h 2 4 cdf\n1 0\n4 0.8\n12 1\n");
  dir.write("o.txt", "1.5\n7\n3\n");
  dir.write("u.txt", "1 10 1\n");
  const std::vector<std::string> base = {"--tables", dir.tables(), "--spectra",          "s.txt", "--observed", "o.txt",
                                         "--toys",   "200",        "--background-model", "3",     "--seed",     "5"};
  const CliRun uniform = dir.cli(base);
  ASSERT_EQ(uniform.status, 0) << uniform.err;
  std::vector<std::string> a = base;
  a.insert(a.end(), {"--background-model-shape", "u.txt", "--background-model-format", "histogram"});
  const CliRun histogram = dir.cli(a);
  ASSERT_EQ(histogram.status, 0) << histogram.err;
  const auto u = lines_of(uniform.out);
  const auto h = lines_of(histogram.out);
  ASSERT_EQ(u.size(), 2u);
  ASSERT_EQ(h.size(), 2u);
  for (std::size_t i = 0; i < u.size(); ++i) {
    EXPECT_NE(field(u[i], "quantiles"), "<no quantiles>");
    EXPECT_EQ(u[i].substr(u[i].find("\"quantiles\"")), h[i].substr(h[i].find("\"quantiles\""))) << i;
  }
  // Hypotheses with no range in common leave no uniform model.
  dir.write("apart.txt", "hypothesis g 1 2 cdf\n0 0\n1 1\nhypothesis h 2 4 cdf\n2 0\n3 1\n");
  dir.write("o2.txt", "0.5\n");
  const CliRun apart = dir.cli({"--tables", dir.tables(), "--spectra", "apart.txt", "--observed", "o2.txt", "--toys",
                                "20", "--background-model", "1"});
  EXPECT_EQ(apart.status, 2);
  EXPECT_EQ(apart.out, "");
}

// A picture that cannot be written leaves the result printed, as a run
// without it prints it, and says so with a non-zero exit.
TEST(Cli, PictureThatFailsLeavesTheResultPrinted) {
  CliDir dir;
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.1\n0.4\n0.5\n");
  const CliRun plain = dir.cli({"--tables", dir.tables(), "--output", "line"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const CliRun r = dir.cli({"--tables", dir.tables(), "--output", "line", "--picture", "no_dir/p.svg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(r.err,
            "upperlim-cli: no_dir/p.svg: cannot write the picture: No such file or directory\n"
            "upperlim-cli: the result is printed above; the picture no_dir/p.svg was not written\n");
}

// A single limit drawn as SVG and PNG in one run: the PNG is the SVG
// rendered.
TEST(Cli, PictureFormatIsTheExtension) {
  if (!have_renderer()) GTEST_SKIP() << "rsvg-convert is not installed (Debian package librsvg2-bin)";
  CliDir dir;
  dir.write("ULinput", "1.0\n0.0\n1.0\n0.1\n0.4\n0.5\n");
  const CliRun r = dir.cli({"--tables", dir.tables(), "--output", "line", "--picture", "p.svg", "--picture", "p.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(dir.read("p.svg").rfind("<?xml", 0), 0u);
  EXPECT_EQ(png_size(dir.read("p.png")), std::make_pair(800u, 600u));
}

// Ctrl-C stops a long toy study within a fraction of a second: exit 130, a
// message, nothing on standard output and no shard written.
TEST(Cli, InterruptStopsALongRunAndWritesNothing) {
  CliDir dir;
  const std::string cmd = "cd " + quoted(dir.path().string()) + " && { " + quoted(kCli) + " --tables " +
                          quoted(dir.tables()) + " --toys 50000000 --background-model 40 --threads 2" +
                          " --shard 1/2 > .out 2> .err & pid=$!; sleep 1; kill -INT $pid; wait $pid; echo $? > .rc; }";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  EXPECT_EQ(dir.read(".rc"), "130\n");
  EXPECT_EQ(dir.read(".out"), "");
  EXPECT_EQ(dir.read(".err"),
            "upperlim-cli: interrupted (Ctrl-C): the run stopped before writing its results; nothing was written\n");
  EXPECT_FALSE(dir.exists("shards/toys.shard-1-of-2.bin"));
}

// On a terminal a long run shows its progress on standard error, and the
// line is cleared before the results.
TEST(Cli, ProgressIsShownOnATerminal) {
  if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "script (bsdutils) is not installed";
  CliDir dir;
  const std::string cmd =
      "cd " + quoted(dir.path().string()) + " && script -qfc " +
      quoted(quoted(kCli) + " --tables " + quoted(dir.tables()) + " --toys 3000 --background-model 5 --threads 2") +
      " /dev/null > .tty 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string tty = dir.read(".tty");
  EXPECT_NE(tty.find("upperlim-cli: 3000 of 3000 limits (100 %)"), std::string::npos) << tty;
  EXPECT_NE(tty.find("\r{\"version\""), std::string::npos) << tty;  // the line cleared, then the result
}

}  // namespace
