// Runs the real tessik-batch in the current directory, with no shell between, as scripts
// will: its exit status, its two streams, its peak memory, the files it opened and when
// it wrote to a terminal, and whether it ended before its deadline (it is killed there).
// Its standard output can be a file, a terminal, or one of the ends that refuse writes.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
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
  // With BatchLimits::watch: in the order they happened, "open NAME" for each file that it
  // opened in the current directory, and "write" for each write that reached a terminal.
  std::vector<std::string> events;
};

enum class Output : int {
  kCaptured = 0,      // a temporary file, read back into BatchRun::out
  kAppendToFile = 1,  // `outputPath`, made if missing, opened for appending; out: all of it
  kTerminal = 2,      // a pseudo terminal in raw mode; out: what it showed
  kFull = 3,          // /dev/full: every write fails with ENOSPC
  kClosed = 4,        // no standard output at all
  kBrokenPipe = 5,    // a pipe whose reading end is already closed
};

struct BatchLimits {
  std::chrono::seconds deadline = std::chrono::seconds(60);
  rlim_t maxFiles = 0;    // > 0: caps its descriptors
  bool softOnly = false;  // cap only the soft limit, which a program may raise
  uid_t user = 0;         // > 0 (and running as root): run as this user and group
  Output output = Output::kCaptured;
  std::string outputPath = {};
  rlim_t maxFileSize = 0;                // > 0: caps the size of a file it writes
  std::vector<int> ignoredSignals = {};  // ignored when it starts, as a shell's trap '' leaves them
  bool watch = false;                    // record BatchRun::events
  rlim_t maxStack = 0;                   // > 0: caps its stack, in bytes
  bool sharedStreams = false;            // standard error goes where standard output goes (2>&1)
};

// The lines of `text`, without their newlines.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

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
  const int fd = mkostemp(name, O_CLOEXEC);
  unlink(name);
  return fd;
}

// The far end of the child's standard output: made before the fork, attached in the child,
// and read once the child has ended.
class OutputEnd {
 public:
  explicit OutputEnd(const BatchLimits& limits) : kind_(limits.output), path_(limits.outputPath) {
    switch (kind_) {
      case Output::kCaptured:
        fd_ = TempOutput();
        break;
      case Output::kAppendToFile:
        fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        break;
      case Output::kTerminal: {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
          break;
        fd_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        tcgetattr(fd_, &mode);
        cfmakeraw(&mode);  // the bytes as written, no CR added before each LF
        tcsetattr(fd_, TCSANOW, &mode);
        fcntl(master_, F_SETFL, O_NONBLOCK);
        break;
      }
      case Output::kFull:
        fd_ = open("/dev/full", O_WRONLY | O_CLOEXEC);
        break;
      case Output::kClosed:
        break;
      case Output::kBrokenPipe: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
          close(ends[0]);
          fd_ = ends[1];
        }
        break;
      }
    }
  }
  ~OutputEnd() {
    for (const int fd : {fd_, master_}) {
      if (fd >= 0)
        close(fd);
    }
  }
  OutputEnd(const OutputEnd&) = delete;
  OutputEnd& operator=(const OutputEnd&) = delete;

  // The terminal's device, or "".
  std::string TerminalPath() const { return master_ >= 0 ? ptsname(master_) : ""; }

  // In the child: makes it standard output.
  void Attach() const {
    if (fd_ < 0)
      close(1);
    else
      dup2(fd_, 1);
  }

  // While the child runs: takes what the terminal shows, so that it never fills up.
  void Drain() {
    char buffer[4096];
    for (ssize_t got; master_ >= 0 && (got = read(master_, buffer, sizeof buffer)) > 0;)
      shown_.append(buffer, static_cast<std::size_t>(got));
  }

  // Once the child has ended: what came out.
  std::string Collected() {
    switch (kind_) {
      case Output::kCaptured:
        return SlurpFd(fd_);
      case Output::kAppendToFile: {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }
      case Output::kTerminal:
        return Shown();
      default:
        return "";
    }
  }

 private:
  // A terminal hands on what was written a moment later: a mark written after the child
  // has ended arrives after all of its output.
  std::string Shown() {
    constexpr std::string_view kMark = "\x01end of run\x01";
    if (write(fd_, kMark.data(), kMark.size()) != static_cast<ssize_t>(kMark.size()))
      return shown_;
    pollfd ready{master_, POLLIN, 0};
    while (!std::string_view(shown_).ends_with(kMark) && poll(&ready, 1, 10000) > 0)
      Drain();
    if (std::string_view(shown_).ends_with(kMark))
      shown_.resize(shown_.size() - kMark.size());
    return shown_;
  }

  Output kind_;
  std::string path_;
  int fd_ = -1;  // the child's end
  int master_ = -1;
  std::string shown_;
};

// Records, through inotify, the opens of files in the current directory and the writes to
// a terminal: the kernel queues each event as it happens, so once the child has ended its
// events are all there, in order, whoever runs the test.
class EventWatch {
 public:
  EventWatch(bool on, const std::string& terminal) {
    if (!on)
      return;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(fd_, ".", IN_OPEN);
    if (!terminal.empty())
      terminal_ = inotify_add_watch(fd_, terminal.c_str(), IN_MODIFY);
  }
  ~EventWatch() {
    if (fd_ >= 0)
      close(fd_);
  }
  EventWatch(const EventWatch&) = delete;
  EventWatch& operator=(const EventWatch&) = delete;

  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; fd_ >= 0 && (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        if (event.wd == terminal_)
          events.push_back("write");
        else if (event.len > 0)  // not the directory itself
          events.push_back("open " + std::string(name));
        at += static_cast<ssize_t>(sizeof event + event.len);
      }
    }
    return events;
  }

 private:
  int fd_ = -1;
  int terminal_ = -1;
};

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
  OutputEnd output(limits);
  const EventWatch watch(limits.watch, output.TerminalPath());
  const int errFd = TempOutput();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    output.Attach();
    dup2(limits.sharedStreams ? 1 : errFd, 2);
    for (const int number : limits.ignoredSignals)
      signal(number, SIG_IGN);
    if (limits.maxFileSize > 0) {
      const rlimit limit{limits.maxFileSize, limits.maxFileSize};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (limits.maxStack > 0) {
      const rlimit limit{limits.maxStack, limits.maxStack};
      setrlimit(RLIMIT_STACK, &limit);
    }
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
    output.Drain();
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
  run.events = watch.Events();  // before the terminal's end mark is written
  run.out = output.Collected();
  run.err = SlurpFd(errFd);
  close(errFd);
  return run;
}

}  // namespace tessik::testing
