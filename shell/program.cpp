#include "shell/program.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/pm/start_up_watchdog.h"
#include "resources/module_resources.h"
#include "resources/tessik.h"
#include "shell/main_dialog.h"

namespace tessik {
namespace {

// A start-up that could not be made ends with exit code 2, which reads as a failure; a
// normal run ends with 1.
constexpr int kStartUpFailed = 2;

// One beep and one line on standard error, "tessik: " and what failed.
void ReportFailure(const char* what) {
  static_cast<void>(DosBeep(100, 10));  // a beep that cannot sound changes nothing
  std::fprintf(stderr, "tessik: %s\n", what);
}

// What a failed start-up's line begins with.
constexpr char kStartUpFailurePrefix[] = "tessik: cannot start: ";

void ReportStartUpFailure(const char* what) {
  static_cast<void>(DosBeep(100, 10));  // a beep that cannot sound changes nothing
  std::fprintf(stderr, "%s%s\n", kStartUpFailurePrefix, what);
}

// A name as it can stand in a one-line message: a control character (a newline in a
// folder's name, say) shows as '?', so the message stays one line.
std::string Printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f)
      c = '?';
  }
  return shown;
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

bool EnterStartDirectory(std::span<const char* const> operands) {
  if (operands.empty())
    return true;
  if (operands.size() > 1) {
    ReportFailure("expected at most one operand, a directory (usage: tessik [DIRECTORY])");
    return false;
  }
  // Taken as a name whatever it begins with: the program has no options, and a file
  // manager passes an absolute path.
  if (::chdir(operands[0]) != 0) {
    const int error = errno;
    ReportFailure(
        ("cannot enter the directory " + Printable(operands[0]) + ": " + std::strerror(error))
            .c_str());
    return false;
  }
  return true;
}

bool StartProgram(ProgramParts& parts) {
  parts.state = std::make_unique<SearchState>();
  searchState = parts.state.get();

  pm::RegisterModuleResources(kTessikResources);
  pm::OnToolkitStartUpFailure(ToolkitGaveUp);
  pm::StartUpWatchdog::SetFailure(kStartUpFailurePrefix, kStartUpFailed);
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

int RunTessik(std::span<const char* const> operands) {
  if (!EnterStartDirectory(operands))
    return kStartUpFailed;
  ProgramParts parts;
  if (!StartProgram(parts))
    return kStartUpFailed;
  WinProcessDlg(parts.dialog);
  return EndProgram(parts);
}

}  // namespace tessik
