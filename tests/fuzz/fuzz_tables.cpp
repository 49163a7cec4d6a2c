// Fuzz target: each table loader on arbitrary file contents. The first byte
// picks the table; the rest becomes that file in a private directory, and
// one lookup of the owning routine on a fresh store of that directory loads
// it. A malformed file must end in
// ul::FatalError (or a routine's own stop), never in a memory fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "io/console.hpp"
#include "io/errors.hpp"
#include "tables/layout/files.hpp"
#include "tables/lookups.hpp"
#include "tables/store.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& work_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("upperlim-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// The other files a loader may need, as small valid tables (CMaxinf reads
// three files on its first call; the fuzzed one replaces one of them).
void write_file(std::string_view name, const std::uint8_t* data, std::size_t size) {
  std::ofstream(work_dir() / name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ul::io::ConsoleCapture quiet;  // console lines of the routines are not of interest here
  quiet.clear();
  if (size < 1) return 0;
  const int which = data[0] % static_cast<int>(ul::tables::layout::kTableFiles.size());
  // The selector follows the order of kTableFiles (the corpus script reads
  // the same order from table_layout.json).
  const auto& names = ul::tables::layout::kTableFiles;
  for (std::string_view n : names) fs::remove(work_dir() / n);
  write_file(names[static_cast<std::size_t>(which)], data + 1, size - 1);
  const ul::detail::TableStore store{ul::tables::detail::TableSource{work_dir()}};
  const ul::Lookups lookups(store, ul::LookupSwitches{});
  std::int64_t status = 0;
  try {
    switch (which) {
      case 0: (void)lookups.ConfLev(3, 2.0, 5.0, status); break;
      case 1: (void)lookups.ConfLevNew(2, 1.0, 3.0, status); break;
      case 2: (void)lookups.Cinf(-1.0, 0.3, status); break;
      case 3: (void)lookups.y_vs_CLf(0.9, 0.3, status); break;
      default:
        // CMaxf.txt is read first; a fuzzed low or third file is reached only
        // after a valid main file, which the corpus provides for those cases.
        (void)lookups.CMaxinf(0.9, 1, 20.0);
        (void)lookups.CMaxinf(0.9, 1, 5.0);
        (void)lookups.CMaxinf(0.9, 1, 500.0);
        break;
    }
  } catch (const ul::FatalError&) {
  } catch (const ul::ProgramStop&) {
  }
  return 0;
}
