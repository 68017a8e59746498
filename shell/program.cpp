#include "shell/program.h"

#include <cstdio>
#include <cstdlib>

#include "resources/module_resources.h"
#include "resources/tessik.h"
#include "shell/main_dialog.h"

namespace tessik {
namespace {

// A start-up that could not be made ends with exit code 2, which reads as a failure; a
// normal run ends with 1.
constexpr int kStartUpFailed = 2;

void ReportStartUpFailure(const char* what) {
  static_cast<void>(DosBeep(100, 10));  // a beep that cannot sound changes nothing
  std::fprintf(stderr, "tessik: cannot start: %s\n", what);
}

// The toolkit gave up while starting: nothing of it can be released any more.
[[noreturn]] void ToolkitGaveUp(const char* why) {
  ReportStartUpFailure(why);
  std::fflush(stderr);
  std::_Exit(kStartUpFailed);
}

bool FailStartUp(ProgramParts& parts, const char* what) {
  ReportStartUpFailure(what);
  if (parts.queue != NULLHANDLE)
    WinDestroyMsgQueue(parts.queue);
  if (parts.anchorBlock != NULLHANDLE)
    WinTerminate(parts.anchorBlock);
  parts = ProgramParts();
  searchState = nullptr;
  return false;
}

}  // namespace

bool StartProgram(ProgramParts& parts) {
  parts.state = std::make_unique<SearchState>();
  searchState = parts.state.get();

  pm::RegisterModuleResources(kTessikResources);
  pm::OnToolkitStartUpFailure(ToolkitGaveUp);
  parts.anchorBlock = WinInitialize(0);
  if (parts.anchorBlock == NULLHANDLE)
    return FailStartUp(parts, pm::StartUpFailure());
  parts.queue = WinCreateMsgQueue(parts.anchorBlock, 0);
  if (parts.queue == NULLHANDLE)
    return FailStartUp(parts, "the message queue could not be made");
  parts.dialog =
      WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDialogProc, NULLHANDLE, IDD_MAIN, nullptr);
  if (parts.dialog == NULLHANDLE)
    return FailStartUp(parts, "the main dialog could not be loaded");
  arrowPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  waitPointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  return true;
}

int EndProgram(ProgramParts& parts) {
  if (switchEntry != NULLHANDLE)
    WinRemoveSwitchEntry(switchEntry);
  WinDestroyWindow(parts.dialog);
  if (iconPointer != NULLHANDLE)
    WinDestroyPointer(iconPointer);
  WinDestroyMsgQueue(parts.queue);
  const int exitCode = static_cast<int>(WinTerminate(parts.anchorBlock));
  switchEntry = NULLHANDLE;
  iconPointer = NULLHANDLE;
  searchState = nullptr;
  parts = ProgramParts();
  return exitCode;
}

int RunTessik() {
  ProgramParts parts;
  if (!StartProgram(parts))
    return kStartUpFailed;
  WinProcessDlg(parts.dialog);
  return EndProgram(parts);
}

}  // namespace tessik
