// Finding the table files.
//
// A table file is looked for, in order: in the working directory, in the
// directory named by the environment variable UPPERLIM_TABLES, in the data
// directory of the tree holding the running code (found from the shared
// library or Python module holding this library, then from the program:
// <dir>/../share/upperlim and the like, so that a build tree and an installed
// tree moved anywhere both work; tables/detail/install_location.hpp), and in
// the data directory of the configured install prefix. A
// directory named by the caller (a ul::Tables or a store of tables loaded
// from one directory, for front ends, tools and tests) is the only place
// looked in: tables asked for from there never come silently from
// elsewhere. A file found nowhere is fatal, with a message naming every
// place looked in.
// With UPPERLIM_VERBOSE set (to anything but 0), each file taken is named on
// standard error.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace ul::tables {

/// Full path of the table file `file_name`, or throws ul::TableError (a
/// ul::FatalError) naming every place looked in.
std::filesystem::path locate_table(std::string_view file_name);

/// Full path of `file_name` in `dir`, the only place looked in, or throws
/// ul::TableError.
std::filesystem::path locate_table_in(const std::filesystem::path& dir, std::string_view file_name);

/// Every place looked in for `file_name`, in order (for messages and tests).
std::vector<std::filesystem::path> table_search_path(std::string_view file_name);

/// The directory of the tables installed with the calling program or module
/// (a Python package sets the one beside it): looked in after the working
/// directory and UPPERLIM_TABLES, in place of <program dir>/../share/upperlim
/// and the installed data directory. An empty path restores those two.
void set_installed_table_directory(std::filesystem::path dir);

}  // namespace ul::tables
