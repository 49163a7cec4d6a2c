// The tests' scratch directories: a fresh directory under the system temp
// directory, removed with everything in it when the object goes (also after
// a test took away its permissions), and the file helpers that go with it.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace ul::testing {

/// The whole content of `file` (empty when it cannot be read).
inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

/// Writes `text` as the whole content of `file`; throws when that fails.
inline void write_file(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "upperlim-test-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
  /// path() / name.
  [[nodiscard]] std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  void write(const std::string& name, const std::string& text) const { write_file(path_ / name, text); }
  [[nodiscard]] std::string read(const std::string& name) const { return read_file(path_ / name); }
  [[nodiscard]] bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  struct Result {
    int status;
    std::string console;
  };
  /// Runs `program` with the working directory set to this directory; the
  /// console (stdout and stderr) is collected. `env` is prepended to the
  /// command; each of `args` is passed as one argument.
  [[nodiscard]] Result run(const std::string& program, const std::string& env = "",
                           const std::vector<std::string>& args = {}) const {
    std::string cmd = "cd '" + path_.string() + "' && " + env + " '" + program + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    cmd += " > .console 2>&1 < /dev/null";
    const int rc = std::system(cmd.c_str());
    Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read(".console")};
    std::filesystem::remove(path_ / ".console");
    return r;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ul::testing
