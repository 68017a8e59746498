// Inside the windowing layer: the record behind every window handle, and the helpers its
// source files share. Only platform/pm includes this.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/pm/pm.h"

class QAction;
class QIcon;
class QEventLoop;
class QMenu;

namespace pm {

class ResultListModel;

// One item of a menu window: what MM_INSERTITEM was given, and the action that shows it.
struct MenuEntry {
  MENUITEM item;
  QAction* action = nullptr;  // none for the system menu's bar item
};

struct Window {
  HWND handle = NULLHANDLE;
  ULONG windowClass = 0;
  ULONG id = 0;
  ULONG style = 0;
  HWND parent = NULLHANDLE;  // HWND_DESKTOP for a frame
  HWND owner = NULLHANDLE;
  QPointer<QWidget> widget;
  std::unique_ptr<QWidget> topLevel;  // a frame's own widget, which has no Qt parent owning it
  std::vector<HWND> children;

  // A frame run as a dialog.
  PFNWP dialogProc = nullptr;
  bool dismissed = false;
  ULONG result = 0;
  QEventLoop* loop = nullptr;

  // A list box.
  ResultListModel* model = nullptr;

  // An entry field's text set while a search runs, shown at the next repaint (laying a text
  // out for every file read would cost more than reading it).
  QString pendingText;
  bool textPending = false;

  // A menu: the system menu's bar, or its pull-down.
  std::vector<MenuEntry> menuItems;
};

// The record of a handle, or nullptr for a handle that names no window.
Window* FindWindow(HWND handle);

// Takes a new record into the registry and gives it its handle.
HWND RegisterWindow(std::unique_ptr<Window> window);

// Drops the records of a window and of all its children (their widgets are not touched).
void UnregisterWindow(HWND handle);

// Destroys every window still registered (at WinTerminate).
void DestroyAllWindows();

// Sends a message to a window: a frame's goes to its dialog procedure.
MRESULT Dispatch(HWND handle, ULONG message, MPARAM mp1, MPARAM mp2);

// The frame whose top-level window is the window system's window `native`, or NULLHANDLE.
HWND FrameOfNativeWindow(quintptr native);

// Texts: bytes in, a QString out, UTF-8 when valid, otherwise Latin-1.
QString TextFromBytes(std::string_view bytes);
// A control or menu text with its "~" mnemonic turned into Qt's "&" (and "&" kept literal).
QString MnemonicText(PCSZ text);
// The text without its mnemonic mark: a control's accessible name.
QString PlainText(PCSZ text);

// An entry field's text limit counts bytes of UTF-8, the bytes a read of the field copies,
// so that a field never holds more than the program reads from it (EM_SETTEXTLIMIT).
void SetTextLimit(QWidget& field, int bytes);
int TextLimit(const QWidget& field);
// `text` cut, between two whole characters, to what the field's limit holds: how a text the
// program sets goes into a field.
QString WithinTextLimit(const QWidget& field, const QString& text);

// The name a message box is titled with when its caller gives none.
QString ApplicationTitle();

// While a BusyMode is on, entry-field texts are set on screen only when the window
// repaints; reading a text through the layer sees the latest all the same.
void DeferTexts(bool defer);
// Puts every deferred text on screen now.
void ShowPendingTexts();

// A moment in a long command at which the window may catch up: while a BusyMode is on and
// ~50 ms have passed since the last repaint, it shows every deferred text and new line and
// lets the window repaint, taking no user input meanwhile. Otherwise it does nothing.
void PacingPoint();

// Called whenever something a search shows has changed: a pacing point. A change that comes
// too soon after a repaint is shown at a later pacing point; the search makes one at every
// change and, while it reads a file, at least every ~25 ms of reading.
void ScreenChanged();

// Whether ScreenChanged is letting the window repaint just now.
bool InPacedRepaint();

// Announces the lines every list holds but has not yet shown; with `layOut`, lays each
// list out at once. False when no list had new lines.
bool CommitLists(bool layOut = false);

// Reports a call of the layer's interface to the test trace, if one is in place.
void TraceCall(const char* call);

// The picture of a pointer handle, for a window icon; false for a handle that names none.
bool PointerToIcon(HPOINTER pointer, QIcon& icon);

// Opens the system menu's pull-down of a frame at a global position.
void ShowSystemMenu(HWND frame, const QPoint& globalPosition);

// Handles a message to a menu window.
MRESULT MenuMessage(Window& menu, ULONG message, MPARAM mp1, MPARAM mp2);

// Makes the system menu of a frame: the bar with its one item and the pull-down behind it.
void CreateSystemMenu(Window& frame);

}  // namespace pm
