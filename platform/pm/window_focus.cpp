// The keyboard focus: which window has it, and giving it to one.
#include <QApplication>
#include <QWidget>

#include "platform/pm/pm.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"

using pm::TraceCall;

// A frame is activated and focused without further checks, while a control is refused when it is
// disabled or takes no focus. TRUE means that the request was passed to Qt, which gives a widget
// the focus only once its window is active.
BOOL WinSetFocus(HWND desktop, HWND window) {
  TraceCall("WinSetFocus");
  const pm::Window* record = pm::FindWindow(window);
  if (desktop != HWND_DESKTOP || record == nullptr || record->widget == nullptr)
    return FALSE;
  QWidget* widget = record->widget;
  if (record->windowClass == WC_FRAME) {
    widget->activateWindow();
    widget->setFocus(Qt::OtherFocusReason);
    return TRUE;
  }
  if (!widget->isEnabled() || widget->focusPolicy() == Qt::NoFocus)
    return FALSE;
  widget->setFocus(Qt::OtherFocusReason);
  return TRUE;
}

HWND WinQueryFocus(HWND desktop) {
  TraceCall("WinQueryFocus");
  // Without a QApplication no widget can have the focus.
  if (desktop != HWND_DESKTOP || qApp == nullptr)
    return NULLHANDLE;
  return pm::WindowFromWidget(QApplication::focusWidget());
}
