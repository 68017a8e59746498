// The windowing calls, messages, records and constants Tessik's dialogs speak, under the
// Presentation Manager names, written over Qt Widgets. This header holds no Qt: the shell
// talks to the screen only through it.
//
// Handles are small integers handed out by the layer; a null handle (NULLHANDLE) means
// "none" or "failed". Message parameters are pointer-sized words, as the calls expect.
#pragma once

#include <cstdint>

#include "platform/list_indices.h"
#include "platform/os2_types.h"

using LHANDLE = ULONG;
using HAB = LHANDLE;
using HMQ = LHANDLE;
using HWND = LHANDLE;
using HPOINTER = LHANDLE;
using HSWITCH = LHANDLE;
using HMODULE = LHANDLE;
using HPROGRAM = LHANDLE;

using MPARAM = void*;
using MRESULT = void*;
using PFNWP = MRESULT (*)(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);

inline constexpr LHANDLE NULLHANDLE = 0;
inline constexpr HWND HWND_DESKTOP = 1;

// Packing and unpacking of message words.
inline MPARAM MPFROMLONG(ULONG value) {
  return reinterpret_cast<MPARAM>(static_cast<std::uintptr_t>(value));
}
inline MPARAM MPFROMSHORT(int value) {
  return MPFROMLONG(static_cast<USHORT>(value));
}
inline MPARAM MPFROM2SHORT(int low, int high) {
  return MPFROMLONG(static_cast<USHORT>(low) |
                    (static_cast<ULONG>(static_cast<USHORT>(high)) << 16));
}
inline MPARAM MPFROMP(const void* pointer) {
  return const_cast<void*>(pointer);
}
inline MPARAM MPFROMHWND(HWND window) {
  return MPFROMLONG(window);
}
inline ULONG LONGFROMMP(MPARAM mp) {
  return static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(mp));
}
inline USHORT SHORT1FROMMP(MPARAM mp) {
  return static_cast<USHORT>(LONGFROMMP(mp));
}
inline USHORT SHORT2FROMMP(MPARAM mp) {
  return static_cast<USHORT>(LONGFROMMP(mp) >> 16);
}
inline void* PVOIDFROMMP(MPARAM mp) {
  return mp;
}
inline HWND HWNDFROMMP(MPARAM mp) {
  return LONGFROMMP(mp);
}
inline MRESULT MRFROMLONG(LONG value) {
  return reinterpret_cast<MRESULT>(static_cast<std::intptr_t>(value));
}
inline MRESULT MRFROMSHORT(int value) {
  return MRFROMLONG(static_cast<SHORT>(value));
}
// Results are signed: a list answers a refused line with a negative index.
inline LONG LONGFROMMR(MRESULT mr) {
  return static_cast<LONG>(reinterpret_cast<std::intptr_t>(mr));
}
inline USHORT SHORT1FROMMR(MRESULT mr) {
  return static_cast<USHORT>(LONGFROMMR(mr));
}

// Window messages.
inline constexpr ULONG WM_DESTROY = 0x0002;
inline constexpr ULONG WM_SETICON = 0x0018;
inline constexpr ULONG WM_COMMAND = 0x0020;
inline constexpr ULONG WM_SYSCOMMAND = 0x0021;
inline constexpr ULONG WM_CLOSE = 0x0029;
inline constexpr ULONG WM_CONTROL = 0x0030;
inline constexpr ULONG WM_INITDLG = 0x003B;
// A control asks for its context menu: first parameter the position (x low, y high) in the
// dialog's pixels from its top-left corner, second TRUE when it was asked for with the
// pointer, FALSE with a key. The result list sends it to its dialog for a right click or
// the menu keys; the dialog's default processing opens the system menu.
inline constexpr ULONG WM_CONTEXTMENU = 0x0404;
// A screen reader asks what a line of a list is: the list asks its owner, first parameter
// the list's id (low), second an ITEMDESCRIPTION whose index names the line. The owner sets
// the line's kind and writes its description (at most bufferLength - 1 bytes and a zero)
// and answers TRUE; the default processing answers FALSE: a line of text, undescribed.
inline constexpr ULONG WM_DESCRIBEITEM = 0x0405;
inline constexpr USHORT ITEM_TEXT = 0;
inline constexpr USHORT ITEM_SEPARATOR = 1;  // a line that only stands between others
struct ITEMDESCRIPTION {
  LONG index;
  USHORT kind;
  ULONG bufferLength;
  PSZ buffer;
};

// Button messages.
inline constexpr ULONG BM_CLICK = 0x0120;
inline constexpr ULONG BM_QUERYCHECK = 0x0124;
inline constexpr ULONG BM_SETCHECK = 0x0125;

// Entry-field messages. EM_SETTEXTLIMIT's first parameter is the most the field holds, in
// bytes of its text in UTF-8: what a read of the field with a buffer one byte longer copies.
inline constexpr ULONG EM_SETTEXTLIMIT = 0x0143;
inline constexpr ULONG EM_CLEAR = 0x0146;

// List-box messages. Indices travel as 32-bit signed values.
inline constexpr ULONG LM_QUERYITEMCOUNT = 0x0160;
inline constexpr ULONG LM_INSERTITEM = 0x0161;
inline constexpr ULONG LM_SELECTITEM = 0x0164;
inline constexpr ULONG LM_QUERYSELECTION = 0x0165;
// The length of a line's text (first parameter its index), and a copy of it (first
// parameter its index, second a LISTITEMTEXT): at most bufferLength - 1 bytes and a zero;
// the count copied. Both answer 0 for an index that names no line. (Indices are 32 bits
// here, so the buffer's length travels in a record rather than beside the index.)
inline constexpr ULONG LM_QUERYITEMTEXTLENGTH = 0x0167;
inline constexpr ULONG LM_QUERYITEMTEXT = 0x0168;
struct LISTITEMTEXT {
  ULONG bufferLength;
  PSZ buffer;
};
inline constexpr ULONG LM_DELETEALL = 0x016E;

// Menu messages.
inline constexpr ULONG MM_INSERTITEM = 0x0180;
inline constexpr ULONG MM_QUERYITEMCOUNT = 0x0184;
inline constexpr ULONG MM_QUERYITEM = 0x0185;
inline constexpr ULONG MM_ITEMIDFROMPOSITION = 0x0190;
// Sets attributes of an item: first parameter its id (low), second the attributes to
// change (low) and their new values (high).
inline constexpr ULONG MM_SETITEMATTR = 0x0192;

// List-box notification (high word of a WM_CONTROL's first parameter).
inline constexpr USHORT LN_ENTER = 5;

// Sources of a WM_COMMAND (low word of its second parameter).
inline constexpr USHORT CMDSRC_OTHER = 0;
inline constexpr USHORT CMDSRC_PUSHBUTTON = 1;
inline constexpr USHORT CMDSRC_MENU = 2;
inline constexpr USHORT CMDSRC_ACCELERATOR = 3;

// Dialog results and the ids of the standard buttons.
inline constexpr USHORT DID_OK = 1;
inline constexpr USHORT DID_CANCEL = 2;
inline constexpr USHORT DID_ERROR = 0xFFFF;

// Frame ids.
inline constexpr ULONG FID_SYSMENU = 0x8002;

// System commands, the ids of the system menu's items.
inline constexpr USHORT SC_MINIMIZE = 0x8002;
inline constexpr USHORT SC_MAXIMIZE = 0x8003;
inline constexpr USHORT SC_CLOSE = 0x8004;
inline constexpr USHORT SC_SYSMENU = 0x8007;
inline constexpr USHORT SC_RESTORE = 0x8008;

// Window classes of template items.
inline constexpr ULONG WC_FRAME = 0xFFFF0001;
inline constexpr ULONG WC_BUTTON = 0xFFFF0003;
inline constexpr ULONG WC_MENU = 0xFFFF0004;
inline constexpr ULONG WC_STATIC = 0xFFFF0005;
inline constexpr ULONG WC_ENTRYFIELD = 0xFFFF0006;
inline constexpr ULONG WC_LISTBOX = 0xFFFF0007;

// Window styles.
inline constexpr ULONG WS_VISIBLE = 0x80000000;
inline constexpr ULONG WS_CLIPSIBLINGS = 0x10000000;
inline constexpr ULONG WS_SAVEBITS = 0x04000000;
inline constexpr ULONG WS_TABSTOP = 0x00020000;
inline constexpr ULONG WS_GROUP = 0x00010000;
inline constexpr ULONG FS_SIZEBORDER = 0x00000800;
inline constexpr ULONG SS_TEXT = 0x0001;
inline constexpr ULONG SS_GROUPBOX = 0x0002;
inline constexpr ULONG DT_LEFT = 0x0000;
inline constexpr ULONG DT_TOP = 0x0000;
inline constexpr ULONG ES_LEFT = 0x0000;
inline constexpr ULONG ES_AUTOSCROLL = 0x0004;
inline constexpr ULONG ES_MARGIN = 0x0008;
inline constexpr ULONG ES_READONLY = 0x0020;
inline constexpr ULONG BS_PUSHBUTTON = 0x0000;
inline constexpr ULONG BS_AUTOCHECKBOX = 0x0002;
inline constexpr ULONG BS_PRIMARYSTYLES = 0x000F;
inline constexpr ULONG BS_DEFAULT = 0x0400;
inline constexpr ULONG LS_MULTIPLESEL = 0x0001;
inline constexpr ULONG LS_HORZSCROLL = 0x0008;

// Frame-creation flags (a frame item's control data).
inline constexpr ULONG FCF_TITLEBAR = 0x00000001;
inline constexpr ULONG FCF_SYSMENU = 0x00000002;
inline constexpr ULONG FCF_MINBUTTON = 0x00000010;
inline constexpr ULONG FCF_MAXBUTTON = 0x00000020;

// Menu items.
inline constexpr SHORT MIT_END = -1;
inline constexpr SHORT MIT_ERROR = -1;
inline constexpr USHORT MIS_TEXT = 0x0001;
inline constexpr USHORT MIS_SEPARATOR = 0x0004;
inline constexpr USHORT MIS_SUBMENU = 0x0010;
inline constexpr USHORT MIS_SYSCOMMAND = 0x0040;
inline constexpr USHORT MIA_DISABLED = 0x4000;

struct MENUITEM {
  SHORT iPosition;
  USHORT afStyle;
  USHORT afAttribute;
  USHORT id;
  HWND hwndSubMenu;
  ULONG hItem;
};

// Drag and drop: a local file or folder dropped on an entry field asks its dialog with
// DM_DROP, first parameter the field's id (low) and the kind of what was dropped (high),
// second its path (zero-terminated bytes). The dialog answers TRUE when it takes it.
// Dropped text the field inserts itself, as typing would, within its text limit.
inline constexpr ULONG DM_DROP = 0x032F;
inline constexpr USHORT DRK_FILE = 1;
inline constexpr USHORT DRK_FOLDER = 2;

// The clipboard. Between WinOpenClipbrd and WinCloseClipbrd the program puts its data in,
// one format at a time; the clipboard holds it from WinCloseClipbrd on. CF_TEXT is UTF-8
// text; other formats are named by atoms of the system atom table (their MIME type).
using HATOMTBL = LHANDLE;
using ATOM = ULONG;
inline constexpr ULONG CF_TEXT = 1;
inline constexpr ULONG CFI_POINTER = 0x0400;

// Message boxes.
inline constexpr ULONG MB_OK = 0x0000;
inline constexpr ULONG MB_ICONHAND = 0x0040;
inline constexpr ULONG MB_ERROR = MB_ICONHAND;
inline constexpr USHORT MBID_OK = 1;
inline constexpr USHORT MBID_ERROR = 0xFFFF;

// System pointers.
inline constexpr LONG SPTR_ARROW = 1;
inline constexpr LONG SPTR_WAIT = 3;

// Switch list.
inline constexpr ULONG MAXNAMEL = 60;
inline constexpr UCHAR SWL_JUMPABLE = 0x02;
inline constexpr UCHAR SWL_VISIBLE = 0x04;
inline constexpr ULONG PROG_DEFAULT = 0;

struct SWCNTRL {
  HWND hwnd;
  HWND hwndIcon;
  HPROGRAM hprog;
  PID idProcess;
  ULONG idSession;
  ULONG uchVisibility;
  ULONG fbJump;
  char szSwtitle[MAXNAMEL + 4];
  ULONG bProgType;
};

// Application and message queue. WinInitialize fails (NULLHANDLE) when no display can be
// reached; pm::StartUpFailure then says why.
HAB WinInitialize(ULONG options);
BOOL WinTerminate(HAB anchorBlock);
HMQ WinCreateMsgQueue(HAB anchorBlock, LONG queueSize);
BOOL WinDestroyMsgQueue(HMQ queue);

// Dialogs, built from the program's templates (module NULLHANDLE).
HWND WinLoadDlg(HWND parent, HWND owner, PFNWP dialogProc, HMODULE module, ULONG dialogId,
                void* createParams);
ULONG WinProcessDlg(HWND dialog);
BOOL WinDismissDlg(HWND dialog, ULONG result);
ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dialogProc, HMODULE module, ULONG dialogId,
                void* createParams);
MRESULT WinDefDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM mp2);
BOOL WinDestroyWindow(HWND window);

// Windows and their texts. Texts are zero-terminated bytes; the layer shows them as UTF-8
// when they are valid UTF-8, else as Latin-1, and reads entry fields back as UTF-8.
HWND WinWindowFromID(HWND parent, ULONG id);
MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2);
MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2);
// Copies at most bufferLength - 1 bytes, cut at a character boundary, and a zero.
ULONG WinQueryDlgItemText(HWND dialog, ULONG id, LONG bufferLength, PSZ buffer);
LONG WinQueryWindowText(HWND window, LONG bufferLength, PSZ buffer);
BOOL WinSetDlgItemText(HWND dialog, ULONG id, PCSZ text);
BOOL WinSetWindowText(HWND window, PCSZ text);
BOOL WinSetFocus(HWND desktop, HWND window);
HWND WinQueryFocus(HWND desktop);

// An application-modal box with the error icon and one OK button; without a title it is
// titled with the application's name.
ULONG WinMessageBox(HWND parent, HWND owner, PCSZ text, PCSZ title, ULONG windowId, ULONG style);

// Pointers. The system's pointers are never destroyed.
BOOL WinSetPointer(HWND desktop, HPOINTER pointer);
HPOINTER WinQuerySysPointer(HWND desktop, LONG pointerId, BOOL copy);
HPOINTER WinLoadPointer(HWND desktop, HMODULE module, ULONG pointerId);
BOOL WinDestroyPointer(HPOINTER pointer);

// The switch list: the window's application name in the task bar.
HSWITCH WinAddSwitchEntry(const SWCNTRL* entry);
ULONG WinRemoveSwitchEntry(HSWITCH entry);

// A beep on the display, or a BEL on the terminal when there is no display.
[[nodiscard]] APIRET DosBeep(ULONG frequency, ULONG duration);

// Pop-up menus: an empty one (no template) whose items are added with MM_INSERTITEM, shown
// at a position in the pixels of `parent` from its top-left corner. Choosing an item sends
// the owner's dialog WM_COMMAND with the item's id.
HWND WinCreateMenu(HWND owner, const void* menuTemplate);
BOOL WinPopupMenu(HWND parent, HWND owner, HWND menu, LONG x, LONG y, LONG itemId, ULONG options);

// The warning sound.
inline constexpr ULONG WA_ERROR = 2;
BOOL WinAlarm(HWND desktop, ULONG style);

HAB WinQueryAnchorBlock(HWND window);
BOOL WinOpenClipbrd(HAB anchorBlock);
BOOL WinEmptyClipbrd(HAB anchorBlock);
// `data` with CFI_POINTER: zero-terminated bytes, copied by the call.
BOOL WinSetClipbrdData(HAB anchorBlock, PCSZ data, ULONG format, ULONG formatInfo);
BOOL WinCloseClipbrd(HAB anchorBlock);
HATOMTBL WinQuerySystemAtomTable();
ATOM WinAddAtom(HATOMTBL table, PCSZ name);

namespace pm {

// Why the last WinInitialize failed, in words for the user; empty after one that worked.
const char* StartUpFailure();

// Where the toolkit gives up inside WinInitialize (which it would do by ending the
// process), the handler is told why instead; it must end the process itself.
using StartUpFailureHandler = void (*)(const char* why);
void OnToolkitStartUpFailure(StartUpFailureHandler handler);

}  // namespace pm
