// The deadline of start-up as a whole, until the toolkit is connected to the display. The
// toolkit's own connection to the display (libxcb's, or the Wayland library's) waits for
// the server without any deadline, and so do a few calls of the probes before it; a server
// that answers one connection and not the next, or sends part of an answer and stops, would
// hang the start for ever. So each stage of start-up runs under a deadline of the kernel's
// (SIGALRM): when it passes, the process writes its one start-up failure line, sounds the
// terminal's bell and ends with the start-up failure status, from the signal handler, as
// nothing that waits in those libraries can be got back from.
//
// The thread stays the only one of ours, and nothing else of the program runs meanwhile:
// the handler writes a line made before the stage began and ends the process.
#pragma once

#include <chrono>
#include <string_view>

namespace pm {

class StartUpWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // What the failure line begins with ("program: cannot start: ") and the status the
  // process then ends with. Set by the program before start-up.
  static void SetFailure(std::string_view linePrefix, int exitStatus);

  // Watches the stage that begins now: unless Stop or another Watch comes first, at
  // `deadline` the process ends with the line prefix and `why`.
  static void Watch(std::string_view why, Clock::time_point deadline);

  // Start-up is over (or has failed by itself): nothing is watched any more.
  static void Stop();
};

}  // namespace pm
