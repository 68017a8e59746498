// Runs the real tessik-batch in the current directory, with no shell between, as scripts
// will: its exit status, its two streams, its peak memory, and whether it ended before its
// deadline (it is killed there).
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace tessik::testing {

struct BatchRun {
  bool finished = false;  // false: killed at the deadline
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

inline BatchRun Batch(const std::vector<std::string>& args, const BatchLimits& limits = {}) {
  const int outFd = TempOutput();
  const int errFd = TempOutput();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(TESSIK_BATCH));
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
    if (limits.user > 0 &&
        (setgroups(0, nullptr) != 0 || setgid(limits.user) != 0 || setuid(limits.user) != 0)) {
      _exit(126);
    }
    execv(TESSIK_BATCH, argv.data());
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
  run.maxRssKb = usage.ru_maxrss;
  run.out = SlurpFd(outFd);
  run.err = SlurpFd(errFd);
  close(outFd);
  close(errFd);
  return run;
}

}  // namespace tessik::testing
