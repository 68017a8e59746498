#include "platform/dos_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/os.h"

extern char** environ;

namespace tessik {
namespace {

ULONG lastSessionId = 0;

// The child's exit status when the program could not be started.
constexpr int kCannotStart = 127;

APIRET FromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case EAGAIN:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_INVALID_PARAMETER;
  }
}

void NameFailure(const STARTDATA& startData) {
  if (startData.ObjectBuffer == nullptr || startData.ObjectBuffLen == 0)
    return;
  const std::size_t room = startData.ObjectBuffLen - 1;
  const std::size_t length = std::min(std::strlen(startData.PgmName), room);
  std::memcpy(startData.ObjectBuffer, startData.PgmName, length);
  startData.ObjectBuffer[length] = '\0';
}

}  // namespace

APIRET SpawnSession(const STARTDATA& startData, ULONG* sessionId, PID* processId) {
  std::string argument = startData.PgmInputs == nullptr ? "" : startData.PgmInputs;
  if (!argument.empty() && argument.front() == '-')
    argument.insert(0, "./");
  char* const arguments[] = {const_cast<char*>(startData.PgmName),
                             argument.empty() ? nullptr : argument.data(), nullptr};

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0)
    return ERROR_TOO_MANY_OPEN_FILES;
  // The child reports through this pipe why the program could not be started; a pipe that
  // closes without a word says that it was.
  os::FileDescriptor reportIn(ends[0]);
  os::FileDescriptor reportOut(ends[1]);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only calls that are safe in the child of a process with threads, up to the exec.
    reportIn.Close();
    // The program starts in a session of its own, so that a Ctrl-C in the terminal Tessik
    // came from does not reach it, with no signal blocked or ignored, and with the user's
    // limit on open files rather than the one raised for deep walks.
    ::setsid();
    sigset_t noSignals;
    sigemptyset(&noSignals);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    for (int number = 1; number < NSIG; ++number)
      ::signal(number, SIG_DFL);
    os::RestoreOpenFileLimit();
    ::execve(startData.PgmName, arguments, environ);
    const int error = errno;
    static_cast<void>(::write(reportOut.get(), &error, sizeof error));
    ::_exit(kCannotStart);
  }
  reportOut.Close();
  if (child < 0)
    return ERROR_NOT_ENOUGH_MEMORY;
  int error = 0;
  ssize_t got;
  do {
    got = ::read(reportIn.get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  if (got != 0) {
    // The child ends at once after its report: reaped here, it is no session.
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    NameFailure(startData);
    return FromErrno(got == sizeof error ? error : ECHILD);
  }
  if (processId != nullptr)
    *processId = static_cast<PID>(child);
  if (sessionId != nullptr)
    *sessionId = ++lastSessionId;
  return NO_ERROR;
}

SessionWatch::SessionWatch(PID process)
    : process_(static_cast<pid_t>(process)),
      descriptor_(static_cast<int>(::syscall(SYS_pidfd_open, process_, 0))) {}

SessionEnd SessionWatch::Poll() {
  if (end_ != SessionEnd::kRunning)
    return end_;
  siginfo_t info{};
  int reaped;
  do {
    reaped = descriptor_.IsOpen()
                 ? ::waitid(P_PIDFD, static_cast<id_t>(descriptor_.get()), &info, WEXITED | WNOHANG)
                 : ::waitid(P_PID, static_cast<id_t>(process_), &info, WEXITED | WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) {
    end_ = SessionEnd::kUnknown;
  } else if (info.si_pid != 0) {
    end_ = info.si_code == CLD_EXITED && info.si_status == 0 ? SessionEnd::kSucceeded
                                                             : SessionEnd::kFailed;
  }
  if (end_ != SessionEnd::kRunning)
    descriptor_.Close();
  return end_;
}

SessionStarter& SessionStarterInForce() {
  static SessionStarter starter;
  return starter;
}

}  // namespace tessik

APIRET DosStartSession(const STARTDATA* startData, ULONG* sessionId, PID* processId) {
  if (startData == nullptr || startData->PgmName == nullptr || startData->PgmName[0] == '\0')
    return ERROR_INVALID_PARAMETER;
  const tessik::SessionStarter& starter = tessik::SessionStarterInForce();
  if (starter.function != nullptr)
    return starter.function(*startData, sessionId, processId, starter.context);
  return tessik::SpawnSession(*startData, sessionId, processId);
}
