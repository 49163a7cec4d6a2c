// Where the shipped tables lie relative to the code that is running.
//
// An installed tree keeps its tables in <prefix>/share/upperlim. The prefix
// is not known when the code is compiled (the tree may be moved, or installed
// by pip into any environment), so it is found from the file that holds this
// library's code at run time:
//  - the shared object holding the library (libupperlim.so, or the Python
//    module), found through dladdr on one of the library's own functions;
//  - the running program (/proc/self/exe), when the library is linked into it.
// From each, the installed data directory is reached by the relative path
// from that file's installed directory (bin/, lib/, the Python module's
// directory) to <prefix>/share/upperlim, fixed at configure time, and by
// ../share/upperlim (the build tree, and installs with the default layout).
#pragma once

#include <filesystem>
#include <vector>

namespace ul::tables::detail {

/// Directory of the shared object holding this library's code, or empty when
/// the library is linked into the program itself (or the file is unknown).
std::filesystem::path library_object_directory();

/// Directory of the running program, or empty when it cannot be read.
std::filesystem::path program_directory();

/// The data directories of the tree this code was installed in (or built
/// in), most specific first, without repeats; none of them need exist.
std::vector<std::filesystem::path> installed_table_directories();

}  // namespace ul::tables::detail
