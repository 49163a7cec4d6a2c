// Runs the real program in a scratch directory of fixture files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace ul::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "upperlim-test-XXXXXX").string();
    if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path_ / name, std::ios::binary) << text;
  }
  [[nodiscard]] std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  [[nodiscard]] bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }

  struct Result {
    int status;
    std::string console;
  };
  // Runs `program` with the working directory set to this directory; the
  // console (stdout and stderr) is collected. `env` is prepended to the command.
  [[nodiscard]] Result run(const std::string& program, const std::string& env = "") const {
    const std::string cmd = "cd '" + path_.string() + "' && " + env + " '" + program + "' > .console 2>&1 < /dev/null";
    const int rc = std::system(cmd.c_str());
    Result r{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read(".console")};
    std::filesystem::remove(path_ / ".console");
    return r;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ul::testing
