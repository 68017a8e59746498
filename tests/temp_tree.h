// A temporary directory that a test fills with files, and enters for its lifetime so that
// the walk's relative paths ("./name") are the test's own. Removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tessik::testing {

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessik-test-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  ~TempTree() {
    std::filesystem::current_path(previous_);
    // rm copes with trees deeper than the longest path and with modes a test took away.
    const std::string command =
        "chmod -R u+rwx '" + root_.string() + "' 2>/dev/null; rm -rf '" + root_.string() + "'";
    [[maybe_unused]] const int ignored = std::system(command.c_str());
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes `content` to `relative`, making its directories.
  void File(const std::string& relative, std::string_view content) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  void Directory(const std::string& relative) const {
    std::filesystem::create_directories(root_ / relative);
  }

 private:
  std::filesystem::path root_;
  std::filesystem::path previous_;
};

}  // namespace tessik::testing
