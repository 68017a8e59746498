// Runs the real tessik-batch in the current directory, with no shell between, as scripts
// will: its exit status, its two streams, its peak memory, and whether it ended before its
// deadline (it is killed there).
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace tessik::testing {

struct BatchRun {
  bool finished = false;  // false: killed at the deadline
  // Run as another user, that user could not enter the current directory; the program
  // did not start.
  bool unreachable = false;
  int status = -1;
  std::string out;
  std::string err;
  long maxRssKb = 0;
  double seconds = 0;
};

struct BatchLimits {
  std::chrono::seconds deadline = std::chrono::seconds(60);
  rlim_t maxFiles = 0;    // > 0: caps its descriptors
  bool softOnly = false;  // cap only the soft limit, which a program may raise
  uid_t user = 0;         // > 0 (and running as root): run as this user and group
};

inline std::string SlurpFd(int fd) {
  std::string text;
  char buffer[65536];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

inline int TempOutput() {
  char name[] = "/tmp/tessik-batch-out-XXXXXX";
  const int fd = mkstemp(name);
  unlink(name);
  return fd;
}

// A copy of tessik-batch in a fresh directory that every user can enter, for a run as
// another user: the build tree may sit where only its owner can go (a private temporary
// directory, a home of mode 0700). A sanitizer's suppression file named in LSAN_OPTIONS is
// copied beside it for the same reason, and `environment` names the copy.
class SharedProgram {
 public:
  SharedProgram() {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "tessik-program-XXXXXX").string();
    directory_ = mkdtemp(pattern.data());
    fs::permissions(directory_, kShared);
    path_ = (directory_ / "tessik-batch").string();
    fs::copy_file(TESSIK_BATCH, path_);
    fs::permissions(path_, kShared);
    for (char** variable = environ; *variable != nullptr; ++variable)
      environment_.push_back(Shared(*variable));
  }
  ~SharedProgram() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  SharedProgram(const SharedProgram&) = delete;
  SharedProgram& operator=(const SharedProgram&) = delete;

  const char* path() const { return path_.c_str(); }
  std::vector<char*> environment() {
    std::vector<char*> pointers;
    for (std::string& variable : environment_)
      pointers.push_back(variable.data());
    pointers.push_back(nullptr);
    return pointers;
  }

 private:
  // rwxr-xr-x, whatever the umask.
  static constexpr std::filesystem::perms kShared =
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
      std::filesystem::perms::others_exec;

  // `variable` itself, or LSAN_OPTIONS with its suppressions= path moved to a copy.
  std::string Shared(std::string_view variable) const {
    constexpr std::string_view kName = "LSAN_OPTIONS=";
    constexpr std::string_view kKey = "suppressions=";
    if (!variable.starts_with(kName))
      return std::string(variable);
    const std::size_t key = variable.find(kKey);
    if (key == std::string_view::npos)
      return std::string(variable);
    const std::size_t start = key + kKey.size();
    const std::size_t end = std::min(variable.find(':', start), variable.size());
    const std::filesystem::path copy = directory_ / "lsan-suppressions.txt";
    std::filesystem::copy_file(std::string(variable.substr(start, end - start)), copy);
    std::filesystem::permissions(copy, kShared);
    return std::string(variable.substr(0, start)) + copy.string() +
           std::string(variable.substr(end));
  }

  std::filesystem::path directory_;
  std::string path_;
  std::vector<std::string> environment_;
};

// What the child exits with when the user it became cannot enter the current directory.
inline constexpr int kUnreachableStatus = 125;

inline BatchRun Batch(const std::vector<std::string>& args, const BatchLimits& limits = {}) {
  const bool otherUser = limits.user > 0;
  std::optional<SharedProgram> shared;
  if (otherUser)
    shared.emplace();
  const char* program = otherUser ? shared->path() : TESSIK_BATCH;
  std::vector<char*> environment = otherUser ? shared->environment() : std::vector<char*>{};
  const int outFd = TempOutput();
  const int errFd = TempOutput();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outFd, 1);
    dup2(errFd, 2);
    if (limits.maxFiles > 0) {
      rlimit limit{};
      getrlimit(RLIMIT_NOFILE, &limit);
      limit.rlim_cur = limits.maxFiles;
      if (!limits.softOnly)
        limit.rlim_max = limits.maxFiles;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (otherUser) {
      if (setgroups(0, nullptr) != 0 || setgid(limits.user) != 0 || setuid(limits.user) != 0)
        _exit(126);
      if (access(".", X_OK) != 0 || access(program, X_OK) != 0)
        _exit(kUnreachableStatus);
      execve(program, argv.data(), environment.data());
    } else {
      execv(program, argv.data());
    }
    _exit(127);
  }
  BatchRun run;
  int status = 0;
  rusage usage{};
  for (;;) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      run.finished = true;
      break;
    }
    if (std::chrono::steady_clock::now() - start > limits.deadline) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.unreachable = otherUser && run.status == kUnreachableStatus;
  run.maxRssKb = usage.ru_maxrss;
  run.out = SlurpFd(outFd);
  run.err = SlurpFd(errFd);
  close(outFd);
  close(errFd);
  return run;
}

}  // namespace tessik::testing
