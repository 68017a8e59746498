// Inside the windowing layer: the record behind every window handle, the registry of those
// records, and sending a window a message. Only platform/pm includes this.
//
// Each window takes its messages through its own window procedure, which whoever makes the
// window installs (a dialog's frame, a control, a menu), so that sending a message never
// needs to know what kinds of window there are.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/pm/pm.h"

class QAction;
class QEventLoop;

namespace pm {

class ResultListModel;
struct Window;

// What a window does with a message sent to it; the record may be gone once it returns.
using WindowProcedure = MRESULT (*)(Window& window, ULONG message, MPARAM mp1, MPARAM mp2);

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
  WindowProcedure procedure = nullptr;  // none for a window that takes no messages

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

// The child of `parent` with this id, or NULLHANDLE.
HWND ChildFromId(HWND parent, ULONG id);

// Takes a new record into the registry and gives it its handle.
HWND RegisterWindow(std::unique_ptr<Window> window);

// Drops the records of a window and of all its children (their widgets are not touched).
void UnregisterWindow(HWND handle);

// Destroys every window still registered (at WinTerminate).
void DestroyAllWindows();

// Every window registered, in no order, for the passes that visit them all.
using WindowRegistry = std::unordered_map<HWND, std::unique_ptr<Window>>;
const WindowRegistry& AllWindows();

// Sends a message to a window, through its window procedure.
MRESULT Dispatch(HWND handle, ULONG message, MPARAM mp1, MPARAM mp2);

// The frame whose top-level window is the window system's window `native`, or NULLHANDLE.
HWND FrameOfNativeWindow(quintptr native);

}  // namespace pm
