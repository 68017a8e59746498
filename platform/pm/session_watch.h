// Learning, from the message loop, that a program started with DosStartSession has ended:
// the program is reaped then, and nobody waits for it meanwhile.
#pragma once

#include <chrono>
#include <functional>

#include "platform/dos_session.h"

namespace pm {

// Called once, from the message loop, when the program has ended: how it ended and how long
// after the watch began.
using SessionEnded =
    std::function<void(tessik::SessionEnd end, std::chrono::steady_clock::duration after)>;

// Watches `process` until it ends, however long it runs; `ended` may be empty. The watch
// goes with the application.
void WatchSession(PID process, SessionEnded ended);

}  // namespace pm
