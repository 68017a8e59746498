// Starting another program on its own, as a child session of the program: the record that
// describes the start and the call that makes it.
//
// Here a session is a process: the program `PgmName` with one argument, `PgmInputs` (none
// when it is empty), never through a shell; an argument beginning with "-" is given as "./"
// + it, so that the program never takes it for an option. The call returns as soon as the
// program runs (or could not be started), and never waits for it: the program is this
// process's child, which a SessionWatch reaps once it has ended.
#pragma once

#include <sys/types.h>

#include "platform/file_descriptor.h"
#include "platform/os2_types.h"
#include "platform/scoped_override.h"

struct STARTDATA {
  USHORT Length;  // bytes of the record that are filled in
  USHORT Related;
  USHORT FgBg;
  USHORT TraceOpt;
  PCSZ PgmTitle;
  PCSZ PgmName;
  PCSZ PgmInputs;
  PCSZ TermQ;
  PCSZ Environment;
  USHORT InheritOpt;
  USHORT SessionType;
  PCSZ IconFile;
  ULONG PgmHandle;
  USHORT PgmControl;
  USHORT InitXPos;
  USHORT InitYPos;
  USHORT InitXSize;
  USHORT InitYSize;
  USHORT Reserved;
  PSZ ObjectBuffer;  // receives the name of what failed to start
  ULONG ObjectBuffLen;
};

inline constexpr USHORT SSF_RELATED_INDEPENDENT = 0;
inline constexpr USHORT SSF_RELATED_CHILD = 1;
inline constexpr USHORT SSF_FGBG_FORE = 0;
inline constexpr USHORT SSF_FGBG_BACK = 1;
inline constexpr USHORT SSF_TRACEOPT_NONE = 0;
inline constexpr USHORT SSF_INHERTOPT_SHELL = 0;
inline constexpr USHORT SSF_INHERTOPT_PARENT = 1;
inline constexpr USHORT SSF_TYPE_DEFAULT = 0;
inline constexpr USHORT SSF_CONTROL_VISIBLE = 0x0000;
inline constexpr USHORT SSF_CONTROL_SETPOS = 0x8000;

inline constexpr APIRET ERROR_FILE_NOT_FOUND = 2;

// Starts the program; NO_ERROR, or why it could not be started.
[[nodiscard]] APIRET DosStartSession(const STARTDATA* startData, ULONG* sessionId, PID* processId);

namespace tessik {

// The start itself, which a ScopedSessionStarter stands in for.
[[nodiscard]] APIRET SpawnSession(const STARTDATA& startData, ULONG* sessionId, PID* processId);

// How a started program has ended, as far as a SessionWatch knows.
enum class SessionEnd : int {
  kRunning = 0,    // it has not ended yet
  kSucceeded = 1,  // exit status 0
  kFailed = 2,     // any other exit status, or ended by a signal
  kUnknown = 3,    // gone, but not to be reaped here (no child of this process)
};

// Watches a program DosStartSession started until it ends, and reaps it then, never waiting
// for it. Descriptor() becomes readable when it has ended; where the system gives none
// (-1), Poll() is asked from time to time instead. A watch let go before the program ends
// leaves it to be reaped by nobody until this process ends.
class SessionWatch {
 public:
  explicit SessionWatch(PID process);

  int Descriptor() const { return descriptor_.get(); }

  // Reaps the program if it has ended; kRunning while it runs. Once it is reaped, its end
  // is kept.
  SessionEnd Poll();

 private:
  pid_t process_;
  os::FileDescriptor descriptor_;  // the process's own descriptor, while it is watched
  SessionEnd end_ = SessionEnd::kRunning;
};

using SessionStarter =
    Hook<APIRET(const STARTDATA& startData, ULONG* sessionId, PID* processId, void* context)>;

// The starter DosStartSession calls instead of SpawnSession; none outside tests.
SessionStarter& SessionStarterInForce();

// Puts another starter in the place of SpawnSession for its lifetime (tests only).
class ScopedSessionStarter : public ScopedOverride<SessionStarter> {
 public:
  using Starter = APIRET (*)(const STARTDATA& startData, ULONG* sessionId, PID* processId,
                             void* context);
  ScopedSessionStarter(Starter starter, void* context)
      : ScopedOverride(SessionStarterInForce(), {starter, context}) {}
};

}  // namespace tessik
