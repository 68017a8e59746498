#include "shell/program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/pm/pm.h"
#include "resources/tessik.h"
#include "search/search_state.h"
#include "shell/main_dialog.h"

namespace tessik {
namespace {

// A start-up that could not be made ends with exit code 2, which reads as a failure; a
// normal run ends with 1.
constexpr int kStartUpFailed = 2;

void ReportStartUpFailure(const char* what) {
  DosBeep(100, 10);
  std::fprintf(stderr, "tessik: cannot start: %s\n", what);
}

// The toolkit gave up while starting: nothing of it can be released any more.
[[noreturn]] void ToolkitGaveUp(const char* why) {
  ReportStartUpFailure(why);
  std::fflush(stderr);
  std::_Exit(kStartUpFailed);
}

int FailStartUp(HAB anchorBlock, HMQ queue, const char* what) {
  ReportStartUpFailure(what);
  if (queue != NULLHANDLE)
    WinDestroyMsgQueue(queue);
  if (anchorBlock != NULLHANDLE)
    WinTerminate(anchorBlock);
  return kStartUpFailed;
}

}  // namespace

int RunTessik() {
  const auto state = std::make_unique<SearchState>();
  searchState = state.get();

  pm::OnToolkitStartUpFailure(ToolkitGaveUp);
  const HAB anchorBlock = WinInitialize(0);
  if (anchorBlock == NULLHANDLE)
    return FailStartUp(NULLHANDLE, NULLHANDLE, pm::StartUpFailure());
  const HMQ queue = WinCreateMsgQueue(anchorBlock, 0);
  if (queue == NULLHANDLE)
    return FailStartUp(anchorBlock, NULLHANDLE, "the message queue could not be made");
  const HWND dialog =
      WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDialogProc, NULLHANDLE, IDD_MAIN, nullptr);
  if (dialog == NULLHANDLE)
    return FailStartUp(anchorBlock, queue, "the main dialog could not be loaded");
  arrowPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  waitPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);

  WinProcessDlg(dialog);

  if (switchEntry != NULLHANDLE)
    WinRemoveSwitchEntry(switchEntry);
  WinDestroyWindow(dialog);
  if (iconPointer != NULLHANDLE)
    WinDestroyPointer(iconPointer);
  WinDestroyMsgQueue(queue);
  const int exitCode = static_cast<int>(WinTerminate(anchorBlock));
  switchEntry = NULLHANDLE;
  iconPointer = NULLHANDLE;
  searchState = nullptr;
  return exitCode;
}

}  // namespace tessik
