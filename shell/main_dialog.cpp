#include "shell/main_dialog.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/pm/busy_mode.h"
#include "platform/pm/control_calls.h"
#include "platform/pm/end_at_once.h"
#include "platform/pm/session_watch.h"
#include "platform/utf8.h"
#include "resources/tessik.h"
#include "results/editor_launch.h"
#include "results/result_paths.h"
#include "search/directory_walk.h"
#include "search/limits.h"
#include "shell/pm_dialog_surface.h"
#include "shell/search_command.h"

namespace tessik {

HSWITCH switchEntry = NULLHANDLE;
HPOINTER iconPointer = NULLHANDLE;
HPOINTER arrowPointer = NULLHANDLE;
HPOINTER waitPointer = NULLHANDLE;
SearchState* searchState = nullptr;
FileIndex resultFiles;

namespace {

constexpr char kTitle[] = "  Tessik Text Search Utility";
constexpr char kAboutItemText[] = "A~bout...";
constexpr char kSwitchTitle[] = "Tessik";

// The result list's line menu: its commands, in the order shown.
constexpr USHORT IDM_LINE_OPEN = 1101;
constexpr USHORT IDM_COPY_LINE = 1102;
constexpr USHORT IDM_COPY_PATH = 1103;
constexpr USHORT IDM_COPY_ALL = 1104;
constexpr USHORT IDM_OPEN_FOLDER = 1105;

struct LineMenuItem {
  USHORT id;
  const char* text;
};
constexpr LineMenuItem kLineMenuItems[] = {
    {IDM_LINE_OPEN, "~Open"},
    {IDM_COPY_LINE, "Copy ~Line"},
    {IDM_COPY_PATH, "Copy ~Path"},
    {IDM_COPY_ALL, "Copy ~All Results"},
    {IDM_OPEN_FOLDER, "Open Containing ~Folder"},
};

constexpr char kUriListFormat[] = "text/uri-list";
// The two entry fields hold what the search reads of them, kMaxInputBytes: the limit counts
// bytes of UTF-8, so that what a field shows is exactly what is searched. A dropped path
// that would make the text longer is refused.
// What the status field holds.
constexpr int kStatusBytes = 255;

// Set for the whole of a Search command. A search waits in message boxes and lets the
// window repaint; whatever reaches the dialog meanwhile starts nothing.
bool searchRunning = false;
// Failures of the editor that came while a search ran, to be said at its end.
std::vector<std::string> editorFailures;
// How many commands the dialog is in the middle of (a command's message box or the About
// box may take the messages of another). A request to close the window that comes while
// one runs ends the program at once: a search may never end (a server that stopped
// answering, a box for every file of a vanished mount), and the window must not outlive
// the user's wish to close it.
int commandsRunning = 0;
// The exit code of a normal run, which WinTerminate gives.
constexpr int kNormalRunExitCode = TRUE;
// The directory the last search ran in, against which its relative paths are resolved.
std::string searchDirectory;
// Made the first time a dialog asks for it; it goes with its dialog.
HWND lineMenu = NULLHANDLE;
HWND lineMenuDialog = NULLHANDLE;

void SayEditorFailed(HWND dialog, std::string text);

MRESULT Search(HWND dialog) {
  {
    struct Running {
      Running() { searchRunning = true; }
      ~Running() { searchRunning = false; }
    } running;
    std::error_code error;
    searchDirectory = std::filesystem::current_path(error).string();
    // The search turns it on once its inputs have passed their checks, and off at its end:
    // the wait pointer, deferred texts and paced repaints.
    pm::BusyMode busy(waitPointer, arrowPointer);
    PmDialogSurface surface(dialog, &busy, resultFiles);
    SearchCommand(*searchState, surface);
  }
  // The search is over: the editor's failures it kept waiting are said.
  for (std::string& text : std::exchange(editorFailures, {}))
    SayEditorFailed(dialog, std::move(text));
  return nullptr;
}

MRESULT Clear(HWND dialog) {
  pm::ListDeleteAll(WinWindowFromID(dialog, IDL_RESULTS));
  ReleaseFileIndex(resultFiles);
  WinSetDlgItemText(dialog, IDE_SEARCH_STRING, "");
  WinSetDlgItemText(dialog, IDE_FILE_SPEC, "");
  WinSetDlgItemText(dialog, IDE_STATUS, "");
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, IDE_SEARCH_STRING));
  return nullptr;
}

MRESULT About(HWND dialog) {
  WinDlgBox(HWND_DESKTOP, dialog, AboutDialogProc, NULLHANDLE, IDD_ABOUT, nullptr);
  return nullptr;
}

// Says in a box that the editor could not open what it was given. A failure that comes
// while a search runs is said once the search is over; one that comes after its dialog
// has gone is not said at all.
void SayEditorFailed(HWND dialog, std::string text) {
  if (WinWindowFromID(dialog, IDL_RESULTS) == NULLHANDLE)
    return;
  if (searchRunning) {
    editorFailures.push_back(std::move(text));
    return;
  }
  PmDialogSurface surface(dialog, nullptr, resultFiles);
  surface.ShowMessage(text);
}

// An editor that could not be started is said at once; a started one is watched from the
// message loop, never waited for, and said when it ends at once with a failure status.
void WatchEditor(HWND dialog, const EditorLaunch& launch, std::string_view failure) {
  std::string text = std::string(failure) + launch.path;
  if (launch.start == EditorLaunch::Start::kNotStarted) {
    SayEditorFailed(dialog, std::move(text));
  } else if (launch.start == EditorLaunch::Start::kStarted && launch.process != 0) {
    pm::WatchSession(launch.process,
                     [dialog, text = std::move(text)](SessionEnd end,
                                                      std::chrono::steady_clock::duration after) {
                       if (EditorFailed(end, after))
                         SayEditorFailed(dialog, text);
                     });
  }
}

void OpenSelectedLine(HWND dialog) {
  PmDialogSurface surface(dialog, nullptr, resultFiles);
  WatchEditor(dialog, LaunchEditor(surface.QuerySelection(), resultFiles), kUnableToOpenFile);
}

HWND ResultList(HWND dialog) {
  return WinWindowFromID(dialog, IDL_RESULTS);
}

LONG SelectedLine(HWND dialog) {
  return pm::ListSelection(ResultList(dialog));
}

// The file of the selected line, or none.
const FileEntry* SelectedFile(HWND dialog) {
  return FindFileEntry(resultFiles, static_cast<int>(SelectedLine(dialog)));
}

// Appends a line's text, as the list shows it, to `out`.
void AppendLineText(HWND list, LONG index, std::string& out) {
  AppendAsUtf8(out, pm::ListLine(list, index));
}

// Puts text on the clipboard, and with `uriList` a URI list besides.
void Copy(HWND dialog, const std::string& text, const std::string* uriList = nullptr) {
  const HAB anchorBlock = WinQueryAnchorBlock(dialog);
  if (!WinOpenClipbrd(anchorBlock))
    return;
  WinEmptyClipbrd(anchorBlock);
  WinSetClipbrdData(anchorBlock, text.c_str(), CF_TEXT, CFI_POINTER);
  if (uriList != nullptr) {
    const ATOM format = WinAddAtom(WinQuerySystemAtomTable(), kUriListFormat);
    WinSetClipbrdData(anchorBlock, uriList->c_str(), format, CFI_POINTER);
  }
  WinCloseClipbrd(anchorBlock);
}

std::string SelectedAbsolutePath(HWND dialog) {
  const FileEntry* entry = SelectedFile(dialog);
  return entry == nullptr ? std::string() : AbsolutePath(searchDirectory, entry->path);
}

void CopyLine(HWND dialog) {
  const LONG selected = SelectedLine(dialog);
  if (selected < 0)
    return;
  std::string text;
  AppendLineText(ResultList(dialog), selected, text);
  Copy(dialog, text);
}

void CopyPath(HWND dialog) {
  const std::string path = SelectedAbsolutePath(dialog);
  if (path.empty())
    return;
  std::string text;
  AppendAsUtf8(text, path);
  const std::string uriList = FileUrl(path) + "\r\n";
  Copy(dialog, text, &uriList);
}

void CopyAll(HWND dialog) {
  const HWND list = ResultList(dialog);
  const LONG count = pm::ListLineCount(list);
  try {
    std::string text;
    for (LONG index = 0; index < count; ++index) {
      AppendLineText(list, index, text);
      text += '\n';
    }
    Copy(dialog, text);
  } catch (const std::bad_alloc&) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);  // too little memory for a copy of the whole list
  }
}

void OpenFolder(HWND dialog) {
  const std::string path = SelectedAbsolutePath(dialog);
  if (!path.empty())
    WatchEditor(dialog, LaunchFolder(ContainingDirectory(path)), kUnableToOpenFolder);
}

// The line menu, for the selected line (the list has selected the line it was asked for).
MRESULT ShowLineMenu(HWND dialog, MPARAM mp1) {
  if (lineMenuDialog != dialog) {
    lineMenuDialog = dialog;
    lineMenu = WinCreateMenu(dialog, nullptr);
    for (const LineMenuItem& entry : kLineMenuItems) {
      const MENUITEM item{MIT_END, MIS_TEXT, 0, entry.id, NULLHANDLE, 0};
      pm::MenuAppendItem(lineMenu, item, entry.text);
    }
  }
  const LONG count = pm::ListLineCount(ResultList(dialog));
  const bool ofFile = SelectedFile(dialog) != nullptr;
  for (const LineMenuItem& entry : kLineMenuItems) {
    const bool enabled = entry.id == IDM_COPY_ALL ? count > 0 : ofFile;
    WinSendMsg(lineMenu, MM_SETITEMATTR, MPFROM2SHORT(entry.id, TRUE),
               MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
  }
  WinPopupMenu(dialog, dialog, lineMenu, static_cast<SHORT>(SHORT1FROMMP(mp1)),
               static_cast<SHORT>(SHORT2FROMMP(mp1)), 0, 0);
  return nullptr;
}

// A folder dropped on the file specification searches it for the name pattern already
// there; a file is searched alone. Nothing else is taken.
MRESULT Drop(HWND dialog, MPARAM mp1, MPARAM mp2) {
  const auto* path = static_cast<const char*>(PVOIDFROMMP(mp2));
  if (SHORT1FROMMP(mp1) != IDE_FILE_SPEC || path == nullptr)
    return MRFROMLONG(FALSE);
  std::string fileSpec(path);
  if (SHORT2FROMMP(mp1) == DRK_FOLDER) {
    char current[kMaxInputBytes + 1];
    WinQueryDlgItemText(dialog, IDE_FILE_SPEC, sizeof current, current);
    const std::string_view pattern = SplitFileSpec(current).pattern;
    if (fileSpec.empty() || fileSpec.back() != '/')
      fileSpec += '/';
    fileSpec += pattern.empty() ? kEveryName : pattern;
  } else if (SHORT2FROMMP(mp1) != DRK_FILE) {
    return MRFROMLONG(FALSE);
  }
  if (fileSpec.size() > kMaxInputBytes) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return MRFROMLONG(FALSE);
  }
  WinSetDlgItemText(dialog, IDE_FILE_SPEC, fileSpec.c_str());
  return MRFROMLONG(TRUE);
}

}  // namespace

BOOL InitMainDialog(HWND dialog) {
  const HWND systemMenu = WinWindowFromID(dialog, FID_SYSMENU);
  if (systemMenu == NULLHANDLE)
    return FALSE;

  // The About item goes at the end of the system menu's pull-down, behind a separator.
  const USHORT barItem =
      SHORT1FROMMR(WinSendMsg(systemMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), nullptr));
  MENUITEM item{};
  WinSendMsg(systemMenu, MM_QUERYITEM, MPFROM2SHORT(barItem, FALSE), MPFROMP(&item));
  const HWND pullDown = item.hwndSubMenu;
  const MENUITEM separator{MIT_END, MIS_SEPARATOR, 0, 0, NULLHANDLE, 0};
  WinSendMsg(pullDown, MM_INSERTITEM, MPFROMP(&separator), nullptr);
  const MENUITEM aboutItem{MIT_END, MIS_TEXT, 0, IDM_ABOUT, NULLHANDLE, 0};
  WinSendMsg(pullDown, MM_INSERTITEM, MPFROMP(&aboutItem), MPFROMP(kAboutItemText));

  WinSetWindowText(dialog, kTitle);

  iconPointer = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, IDP_ICON);
  WinSendMsg(dialog, WM_SETICON, MPFROMLONG(iconPointer), nullptr);

  SWCNTRL entry{};
  entry.hwnd = dialog;
  entry.hwndIcon = NULLHANDLE;
  entry.hprog = NULLHANDLE;
  entry.idProcess = 0;
  entry.idSession = 0;
  entry.uchVisibility = SWL_VISIBLE;
  entry.fbJump = SWL_JUMPABLE;
  std::strcpy(entry.szSwtitle, kSwitchTitle);
  entry.bProgType = PROG_DEFAULT;
  switchEntry = WinAddSwitchEntry(&entry);

  WinSendDlgItemMsg(dialog, IDE_SEARCH_STRING, EM_SETTEXTLIMIT, MPFROMSHORT(kMaxInputBytes),
                    nullptr);
  WinSendDlgItemMsg(dialog, IDE_FILE_SPEC, EM_SETTEXTLIMIT, MPFROMSHORT(kMaxInputBytes), nullptr);
  WinSendDlgItemMsg(dialog, IDE_STATUS, EM_SETTEXTLIMIT, MPFROMSHORT(kStatusBytes), nullptr);

  WinSetFocus(HWND_DESKTOP, dialog);
  return WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, IDE_SEARCH_STRING));
}

MRESULT MainDialogProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  const bool command = message == WM_COMMAND || message == WM_CONTROL ||
                       message == WM_CONTEXTMENU || message == DM_DROP;
  if (searchRunning && command)
    return nullptr;
  // The program writes nothing, so ending it where it stands loses nothing.
  if (commandsRunning > 0 && message == WM_CLOSE)
    pm::EndProcessAtOnce(kNormalRunExitCode);
  struct Running {
    explicit Running(bool counted) : counted_(counted) { commandsRunning += counted_ ? 1 : 0; }
    ~Running() { commandsRunning -= counted_ ? 1 : 0; }
    bool counted_;
  } running(command);
  switch (message) {
    case WM_INITDLG:
      return MRFROMLONG(static_cast<LONG>(InitMainDialog(dialog)));
    case WM_COMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case IDB_SEARCH:
          return Search(dialog);
        case IDB_QUIT:
          WinDismissDlg(dialog, TRUE);
          return MRFROMLONG(TRUE);
        case IDB_CLEAR:
          return Clear(dialog);
        case IDM_ABOUT:
          return About(dialog);
        case IDM_LINE_OPEN:
          OpenSelectedLine(dialog);
          return nullptr;
        case IDM_COPY_LINE:
          CopyLine(dialog);
          return nullptr;
        case IDM_COPY_PATH:
          CopyPath(dialog);
          return nullptr;
        case IDM_COPY_ALL:
          CopyAll(dialog);
          return nullptr;
        case IDM_OPEN_FOLDER:
          OpenFolder(dialog);
          return nullptr;
        default:
          // Every other command, DID_CANCEL from Escape and the close button among them,
          // ends the dialog.
          return WinDefDlgProc(dialog, message, mp1, mp2);
      }
    case WM_CONTROL:
      if (SHORT2FROMMP(mp1) == LN_ENTER)
        OpenSelectedLine(dialog);
      return WinDefDlgProc(dialog, message, mp1, mp2);
    case WM_CONTEXTMENU:
      return ShowLineMenu(dialog, mp1);
    case DM_DROP:
      return Drop(dialog, mp1, mp2);
    default:
      return WinDefDlgProc(dialog, message, mp1, mp2);
  }
}

MRESULT AboutDialogProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  switch (message) {
    case WM_INITDLG:
      return MRFROMLONG(FALSE);  // the dialog manager focuses OK, the only tab stop
    case WM_COMMAND:
      if (SHORT1FROMMP(mp1) == DID_OK) {
        WinDismissDlg(dialog, TRUE);
        return nullptr;
      }
      return WinDefDlgProc(dialog, message, mp1, mp2);
    default:
      return WinDefDlgProc(dialog, message, mp1, mp2);
  }
}

}  // namespace tessik
