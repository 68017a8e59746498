// A temporary directory that a test fills with files, and enters for its lifetime so that
// the walk's relative paths ("./name") are the test's own. Removed with everything in it.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tessik::testing {

// Waits until `path` exists, for as long as a program started on a machine loaded with the
// rest of the suite (under the sanitizers) may take to write it; whether it came.
inline bool AwaitFile(const std::filesystem::path& path) {
  constexpr auto kPatience = std::chrono::seconds(60);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tessik-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("no temporary directory: " + std::string(std::strerror(errno)));
    root_ = pattern;
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  ~TempTree() {
    std::filesystem::current_path(previous_);
    ::chmod(root_.c_str(), S_IRWXU);
    const int root = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (root >= 0)
      RemoveContents(root);
    ::rmdir(root_.c_str());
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
  // Empties the directory open as `fd` and closes it. Every directory is reached relative
  // to its parent, so trees deeper than the longest path go too, and gets its owner's
  // permissions back first, since tests take them away.
  static void RemoveContents(int fd) {
    DIR* const stream = ::fdopendir(fd);
    if (stream == nullptr) {
      ::close(fd);
      return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..")
        names.emplace_back(name);
    }
    const int directory = ::dirfd(stream);
    for (const std::string& name : names) {
      struct stat status;
      if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      if (!S_ISDIR(status.st_mode)) {
        ::unlinkat(directory, name.c_str(), 0);
        continue;
      }
      ::fchmodat(directory, name.c_str(), S_IRWXU, 0);
      const int child =
          ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0)
        RemoveContents(child);
      ::unlinkat(directory, name.c_str(), AT_REMOVEDIR);
    }
    ::closedir(stream);
  }

  std::filesystem::path root_;
  std::filesystem::path previous_;
};

}  // namespace tessik::testing
