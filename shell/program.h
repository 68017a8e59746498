// The program's life: start-up in its fixed order, the main dialog until it is dismissed,
// and the teardown in its fixed order.
#pragma once

namespace tessik {

// The process's exit code: 1 after a normal run, 2 when start-up failed (after one beep
// and one line on standard error).
int RunTessik();

}  // namespace tessik
