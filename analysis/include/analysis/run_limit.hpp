// One limit computation for a front end: the request is checked, the tables
// are taken from the directory asked for (loaded once per directory), and
// the limit is computed on a workspace of its own with its console lines
// collected. Any number of threads may compute limits at once.
#pragma once

#include <filesystem>
#include <string>

#include "analysis/request.hpp"
#include "upperlim/upperlim.hpp"

namespace ul::analysis {

/// A library routine stopped the computation although the request passed
/// every check (a table file whose ranges are narrower than the shipped ones).
/// parameter() and range() are those of the argument it refused, when known.
class LibraryStop : public Error {
 public:
  using Error::Error;
  explicit LibraryStop(const ArgumentError& cause)
      : Error(std::string("the library stopped the computation: ") + cause.what()),
        parameter_(cause.parameter()),
        range_(cause.range()) {}
  [[nodiscard]] const std::string& parameter() const noexcept { return parameter_; }
  [[nodiscard]] const std::string& range() const noexcept { return range_; }

 private:
  std::string parameter_;
  std::string range_;
};

/// Checks the request (ul::ArgumentError; ul::TableRangeError for a CL or
/// Ifmin that the loaded tables do not serve), takes the tables of
/// request.tables (tables_for) and computes the limit. A malformed or
/// missing table file throws ul::TableError (a ul::FatalError); that
/// directory is loaded again on the next call. Safe to call from any number
/// of threads at once.
Result compute_limit(const Request& request);

/// The tables of `dir` (empty: the usual search), loaded on first use and
/// kept for the process; safe from any thread.
const Tables& tables_for(const std::filesystem::path& dir);

/// The directory of the tables installed with a package that carries its
/// own (the Python module): looked in after the working directory and
/// $UPPERLIM_TABLES by the usual search.
void set_installed_tables(const std::filesystem::path& dir);

}  // namespace ul::analysis
