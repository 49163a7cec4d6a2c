// The data directories of the tree holding the running code (see
// tables/detail/install_location.hpp).
#include "detail/install_location.hpp"

#include <dlfcn.h>
#include <link.h>

#include <system_error>

#if !defined(UPPERLIM_DATADIR_FROM_BINDIR) || !defined(UPPERLIM_DATADIR_FROM_LIBDIR) || \
    !defined(UPPERLIM_DATADIR_FROM_PYTHONDIR)
#error "UPPERLIM_DATADIR_FROM_{BINDIR,LIBDIR,PYTHONDIR} must give the installed data directory relative to each"
#endif

namespace ul::tables::detail {

namespace {

/// The real, absolute form of `p` (symbolic links resolved, so that a link to
/// an installed program leads to its own tree), or `p` made absolute.
std::filesystem::path resolved(const std::filesystem::path& p) {
  std::error_code ec;
  auto r = std::filesystem::canonical(p, ec);
  if (!ec) return r;
  r = std::filesystem::absolute(p, ec);
  return ec ? p : r.lexically_normal();
}

void add_unique(std::vector<std::filesystem::path>& dirs, std::filesystem::path d) {
  d = d.lexically_normal();
  for (const auto& seen : dirs) {
    if (seen == d) return;
  }
  dirs.push_back(std::move(d));
}

}  // namespace

std::filesystem::path library_object_directory() {
  Dl_info info{};
  void* map = nullptr;
  // The address of this very function lies in the file that holds the library.
  if (::dladdr1(reinterpret_cast<void*>(&library_object_directory), &info, &map, RTLD_DL_LINKMAP) == 0) return {};
  const auto* lm = static_cast<const link_map*>(map);
  // The program itself has an empty name in the dynamic linker's list.
  if (lm == nullptr || lm->l_name == nullptr || lm->l_name[0] == '\0') return {};
  return resolved(lm->l_name).parent_path();
}

std::filesystem::path program_directory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  return exe.parent_path();
}

std::vector<std::filesystem::path> installed_table_directories() {
  std::vector<std::filesystem::path> dirs;
  if (const auto lib = library_object_directory(); !lib.empty()) {
    add_unique(dirs, lib / UPPERLIM_DATADIR_FROM_LIBDIR);
    add_unique(dirs, lib / UPPERLIM_DATADIR_FROM_PYTHONDIR);
    add_unique(dirs, lib / ".." / "share" / "upperlim");
  }
  if (const auto exe = program_directory(); !exe.empty()) {
    add_unique(dirs, exe / UPPERLIM_DATADIR_FROM_BINDIR);
    add_unique(dirs, exe / ".." / "share" / "upperlim");
  }
  return dirs;
}

}  // namespace ul::tables::detail
