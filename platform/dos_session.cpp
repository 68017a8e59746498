#include "platform/dos_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

struct SpawnReport {
  int error;  // posix_spawn's result
  pid_t pid;
};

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

  // The program starts in a session of its own, with no signal blocked or ignored, so that
  // a Ctrl-C in the terminal Tessik came from does not reach it.
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0)
    return ERROR_NOT_ENOUGH_MEMORY;
  sigset_t noSignals;
  sigset_t allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &allSignals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    posix_spawnattr_destroy(&attributes);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  // The go-between reports how the start went through this pipe.
  os::FileDescriptor reportIn(ends[0]);
  os::FileDescriptor reportOut(ends[1]);
  // A short-lived go-between starts the program and ends at once; the program is then
  // nobody's child here, and the system reaps it when it ends. The go-between itself is
  // reaped below, so no zombie is left and the wait is over as soon as the start is.
  const pid_t between = ::fork();
  if (between == 0) {
    reportIn.Close();
    // The program gets the user's limit on open files, not the one raised for deep walks.
    os::RestoreOpenFileLimit();
    SpawnReport outcome{0, 0};
    outcome.error =
        posix_spawn(&outcome.pid, startData.PgmName, nullptr, &attributes, arguments, environ);
    const ssize_t written = ::write(reportOut.get(), &outcome, sizeof outcome);
    ::_exit(written == sizeof outcome ? 0 : 1);
  }
  reportOut.Close();
  posix_spawnattr_destroy(&attributes);
  if (between < 0)
    return ERROR_NOT_ENOUGH_MEMORY;
  SpawnReport outcome{ECHILD, 0};
  ssize_t got;
  do {
    got = ::read(reportIn.get(), &outcome, sizeof outcome);
  } while (got < 0 && errno == EINTR);
  reportIn.Close();
  int status = 0;
  while (::waitpid(between, &status, 0) < 0 && errno == EINTR) {
  }
  if (got != sizeof outcome || outcome.error != 0) {
    NameFailure(startData);
    return FromErrno(got == sizeof outcome ? outcome.error : ECHILD);
  }
  if (processId != nullptr)
    *processId = static_cast<PID>(outcome.pid);
  if (sessionId != nullptr)
    *sessionId = ++lastSessionId;
  return NO_ERROR;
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
