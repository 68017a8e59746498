#include "shell/main_dialog.h"

#include <cstring>

#include "platform/pm/busy_mode.h"
#include "resources/tessik.h"
#include "results/editor_launch.h"
#include "shell/pm_dialog_surface.h"
#include "shell/search_command.h"

namespace tessik {

HSWITCH switchEntry = NULLHANDLE;
HPOINTER iconPointer = NULLHANDLE;
HPOINTER arrowPointer = NULLHANDLE;
HPOINTER waitPointer = NULLHANDLE;
SearchState* searchState = nullptr;

namespace {

constexpr char kTitle[] = "  Tessik Text Search Utility";
constexpr char kAboutItemText[] = "A~bout...";
constexpr char kSwitchTitle[] = "Tessik";

// Set for the whole of a Search command. A search waits in message boxes and lets the
// window repaint; whatever reaches the dialog meanwhile starts nothing.
bool searchRunning = false;

MRESULT Search(HWND dialog) {
  struct Running {
    Running() { searchRunning = true; }
    ~Running() { searchRunning = false; }
  } running;
  // The search turns it on once its inputs have passed their checks, and off at its end:
  // the wait pointer, deferred texts and paced repaints.
  pm::BusyMode busy(waitPointer, arrowPointer);
  PmDialogSurface surface(dialog, &busy);
  RunSearch(*searchState, surface);
  return nullptr;
}

MRESULT Clear(HWND dialog) {
  WinSendMsg(WinWindowFromID(dialog, IDL_RESULTS), LM_DELETEALL, nullptr, nullptr);
  ReleaseFileIndex(searchState->fileIndex);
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

void OpenSelectedLine(HWND dialog) {
  PmDialogSurface surface(dialog, nullptr);
  LaunchEditor(surface.QuerySelection(), searchState->fileIndex);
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

  WinSendDlgItemMsg(dialog, IDE_SEARCH_STRING, EM_SETTEXTLIMIT, MPFROMSHORT(128), nullptr);
  WinSendDlgItemMsg(dialog, IDE_FILE_SPEC, EM_SETTEXTLIMIT, MPFROMSHORT(128), nullptr);
  WinSendDlgItemMsg(dialog, IDE_STATUS, EM_SETTEXTLIMIT, MPFROMSHORT(255), nullptr);

  WinSetFocus(HWND_DESKTOP, dialog);
  return WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, IDE_SEARCH_STRING));
}

MRESULT MainDialogProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (searchRunning && (message == WM_COMMAND || message == WM_CONTROL))
    return nullptr;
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
        default:
          // Every other command, DID_CANCEL from Escape and the close button among them,
          // ends the dialog.
          return WinDefDlgProc(dialog, message, mp1, mp2);
      }
    case WM_CONTROL:
      if (SHORT2FROMMP(mp1) == LN_ENTER)
        OpenSelectedLine(dialog);
      return WinDefDlgProc(dialog, message, mp1, mp2);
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
