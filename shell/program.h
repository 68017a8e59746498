// The program's life: start-up in its fixed order, the main dialog until it is dismissed,
// and the teardown in its fixed order.
#pragma once

#include <memory>
#include <span>

#include "platform/pm/pm.h"
#include "search/search_state.h"

namespace tessik {

// What start-up made, which the teardown releases.
struct ProgramParts {
  std::unique_ptr<SearchState> state;
  HAB anchorBlock = NULLHANDLE;
  HMQ queue = NULLHANDLE;
  HWND dialog = NULLHANDLE;
};

// The start-up, up to the loaded main dialog and the system's pointers. False when a step
// failed: it has then been reported (one beep, one line on standard error) and what had
// been made is released.
bool StartProgram(ProgramParts& parts);

// The teardown of what StartProgram made; gives the exit code of a normal run.
int EndProgram(ProgramParts& parts);

// The command line's operands (the program's name left out). None: the program stays
// where it was started. One: the directory a file manager opens with Tessik; the program
// changes to it, so that it runs as if started there. True when that is done; otherwise
// (the directory cannot be entered, or there is more than one operand) it has been
// reported, with one beep and one line on standard error.
bool EnterStartDirectory(std::span<const char* const> operands);

// The whole program, from its operands to its exit code: 1 after a normal run, 2 when the
// operands or the start-up failed (after one beep and one line on standard error).
int RunTessik(std::span<const char* const> operands = {});

}  // namespace tessik
