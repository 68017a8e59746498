#include "platform/pm/start_up_watchdog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace pm {
namespace {

// Room for the whole line: the prefix, the reason (it names a display) and the newline.
constexpr std::size_t kLineBytes = 1024;

// Two lines, so that the one the handler may read is never the one being written: a stage
// writes the other and then makes it the current one.
struct Line {
  char text[kLineBytes];
  std::size_t length;
};
Line lines[2];
std::atomic<const Line*> currentLine{nullptr};
char linePrefix[kLineBytes / 2];
std::size_t linePrefixLength = 0;
int exitStatus = 1;
// Standard error as it was when watching began: a probe may have sent fd 2 into a pipe
// just when the deadline passes.
int standardError = -1;
bool watching = false;
struct sigaction previousAction {};

void Expired(int) {
  const Line* line = currentLine.load();
  const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    [[maybe_unused]] const ssize_t rang = ::write(terminal, "\a", 1);
    ::close(terminal);
  }
  if (line != nullptr) {
    [[maybe_unused]] const ssize_t written =
        ::write(standardError >= 0 ? standardError : STDERR_FILENO, line->text, line->length);
  }
  ::_exit(exitStatus);
}

void SetTimer(StartUpWatchdog::Clock::duration left) {
  const auto micros =
      std::max<long long>(1, std::chrono::duration_cast<std::chrono::microseconds>(left).count());
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(micros / 1'000'000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

void StartUpWatchdog::SetFailure(std::string_view prefix, int status) {
  linePrefixLength = std::min(prefix.size(), sizeof linePrefix);
  std::memcpy(linePrefix, prefix.data(), linePrefixLength);
  exitStatus = status;
}

void StartUpWatchdog::Watch(std::string_view why, Clock::time_point deadline) {
  if (!watching) {
    standardError = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    struct sigaction action {};
    action.sa_handler = Expired;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, &previousAction);
    watching = true;
  }
  Line& line = lines[currentLine.load() == &lines[0] ? 1 : 0];
  const std::size_t whyLength = std::min(why.size(), kLineBytes - linePrefixLength - 1);
  std::memcpy(line.text, linePrefix, linePrefixLength);
  std::memcpy(line.text + linePrefixLength, why.data(), whyLength);
  // One line, whatever a display's name holds.
  std::replace_if(
      line.text + linePrefixLength, line.text + linePrefixLength + whyLength,
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  line.text[linePrefixLength + whyLength] = '\n';
  line.length = linePrefixLength + whyLength + 1;
  currentLine.store(&line);
  SetTimer(deadline - Clock::now());
}

void StartUpWatchdog::Stop() {
  if (!watching)
    return;
  const itimerval off{};
  ::setitimer(ITIMER_REAL, &off, nullptr);
  ::sigaction(SIGALRM, &previousAction, nullptr);
  currentLine.store(nullptr);
  if (standardError >= 0)
    ::close(standardError);
  standardError = -1;
  watching = false;
}

}  // namespace pm
