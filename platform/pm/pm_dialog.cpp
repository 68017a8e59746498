// Dialogs: loading one from the program's templates, the modal loop, the default dialog
// procedure, destroying windows, and message boxes.
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <memory>
#include <span>

#include "platform/pm/controls.h"
#include "platform/pm/dialog_frame.h"
#include "platform/pm/paced_repaint.h"
#include "platform/pm/pm.h"
#include "platform/pm/pm_app.h"
#include "platform/pm/pm_menu.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/template_layout.h"
#include "platform/pm/text_conversion.h"

namespace pm {
namespace {

// The window procedure of a frame: its dialog procedure, else the default one.
MRESULT FrameMessage(Window& frame, ULONG message, MPARAM mp1, MPARAM mp2) {
  return frame.dialogProc != nullptr ? frame.dialogProc(frame.handle, message, mp1, mp2)
                                     : WinDefDlgProc(frame.handle, message, mp1, mp2);
}

ULONG FrameFlagsOf(const DLGTITEM& frameItem) {
  return frameItem.hasControlData ? frameItem.controlData : 0;
}

// Takes the frame of a new dialog into the registry, as its window.
HWND RegisterFrame(const DLGTITEM& frameItem, HWND parent, HWND owner, PFNWP dialogProc,
                   std::unique_ptr<DialogFrame> widget) {
  DialogFrame& frame = *widget;
  auto record = std::make_unique<Window>();
  record->windowClass = WC_FRAME;
  record->id = frameItem.id;
  record->style = frameItem.flStyle;
  record->parent = parent;
  record->owner = owner;
  record->widget = widget.get();
  record->topLevel = std::move(widget);
  record->procedure = FrameMessage;
  record->dialogProc = dialogProc;
  const HWND handle = RegisterWindow(std::move(record));
  frame.SetHandle(handle);
  return handle;
}

// Makes, lays out and registers the controls of the items after the frame's, in template
// order, which is also their tab order.
void CreateControls(std::span<const DLGTITEM> items, DialogFrame& frame, HWND frameHandle,
                    TemplateLayout& layout) {
  for (const DLGTITEM& item : items) {
    std::unique_ptr<Window> control = CreateControl(item, frame, frameHandle);
    if (control == nullptr)
      continue;
    layout.PlaceControl(item, *control->widget);
    control->widget->installEventFilter(&frame);
    RegisterWindow(std::move(control));
  }
  layout.Arrange();
}

}  // namespace
}  // namespace pm

using pm::Dispatch;
using pm::FindWindow;
using pm::TraceCall;

HWND WinLoadDlg(HWND parent, HWND owner, PFNWP dialogProc, HMODULE module, ULONG dialogId,
                void* createParams) {
  TraceCall("WinLoadDlg");
  const DLGTEMPLATE* dialog = pm::ProgramResources().findDialogTemplate(module, dialogId);
  if (qApp == nullptr || dialog == nullptr || dialog->items.empty() ||
      dialog->items.front().windowClass != WC_FRAME) {
    return NULLHANDLE;
  }
  const DLGTITEM& frameItem = dialog->items.front();
  const pm::Window* ownerRecord = FindWindow(owner);
  const bool owned = ownerRecord != nullptr;

  auto frameWidget = std::make_unique<pm::DialogFrame>(owned ? ownerRecord->widget.data() : nullptr,
                                                       pm::FrameFlagsOf(frameItem));
  pm::DialogFrame* frame = frameWidget.get();
  frame->setWindowTitle(pm::TextFromBytes(frameItem.text));
  frame->setAccessibleName(pm::PlainText(frameItem.text));
  pm::TemplateLayout layout(*frame, frameItem);
  const HWND frameHandle =
      pm::RegisterFrame(frameItem, parent, owner, dialogProc, std::move(frameWidget));
  pm::CreateControls(dialog->items.subspan(1), *frame, frameHandle, layout);
  if ((pm::FrameFlagsOf(frameItem) & FCF_SYSMENU) != 0)
    pm::CreateSystemMenu(*FindWindow(frameHandle));

  // The dialog procedure is told which control would take the first focus.
  QWidget* firstTabStop = layout.FirstTabStop();
  const bool focusPlaced =
      Dispatch(
          frameHandle, WM_INITDLG,
          MPFROMHWND(firstTabStop == nullptr ? NULLHANDLE : pm::WindowFromWidget(firstTabStop)),
          createParams) != nullptr;
  if (FindWindow(frameHandle) == nullptr)
    return NULLHANDLE;  // the procedure destroyed its own dialog
  if (!focusPlaced && firstTabStop != nullptr)
    firstTabStop->setFocus(Qt::TabFocusReason);
  // Its title, as the procedure has left it, fits on its title bar; and the window is never
  // made smaller than it opens, so that no control is ever cut off.
  layout.FitTitle();
  if (owned)
    frame->setWindowModality(Qt::ApplicationModal);
  if ((frameItem.flStyle & WS_VISIBLE) != 0) {
    frame->show();
    frame->activateWindow();
    layout.KeepOnScreen();
  }
  return frameHandle;
}

ULONG WinProcessDlg(HWND dialog) {
  TraceCall("WinProcessDlg");
  pm::Window* frame = FindWindow(dialog);
  if (frame == nullptr || frame->windowClass != WC_FRAME || frame->widget == nullptr)
    return DID_ERROR;
  // A dialog dismissed before it is processed (even inside WM_INITDLG) returns at once.
  if (!frame->dismissed) {
    if (!frame->widget->isVisible()) {
      frame->widget->show();
      frame->widget->activateWindow();
    }
    QEventLoop loop;
    frame->loop = &loop;
    loop.exec(QEventLoop::DialogExec);
  }
  frame = FindWindow(dialog);
  if (frame == nullptr)
    return DID_ERROR;
  frame->loop = nullptr;
  return frame->result;
}

BOOL WinDismissDlg(HWND dialog, ULONG result) {
  TraceCall("WinDismissDlg");
  pm::Window* frame = FindWindow(dialog);
  if (frame == nullptr || frame->windowClass != WC_FRAME)
    return FALSE;
  frame->dismissed = true;
  frame->result = result;
  if (frame->widget != nullptr)
    frame->widget->hide();
  // The owner takes the keyboard back, also where no window manager would hand it over.
  if (const pm::Window* owner = FindWindow(frame->owner); owner && owner->widget)
    owner->widget->activateWindow();
  if (frame->loop != nullptr)
    frame->loop->exit(0);
  return TRUE;
}

ULONG WinDlgBox(HWND parent, HWND owner, PFNWP dialogProc, HMODULE module, ULONG dialogId,
                void* createParams) {
  TraceCall("WinDlgBox");
  const HWND dialog = WinLoadDlg(parent, owner, dialogProc, module, dialogId, createParams);
  if (dialog == NULLHANDLE)
    return DID_ERROR;
  const ULONG result = WinProcessDlg(dialog);
  WinDestroyWindow(dialog);
  return result;
}

MRESULT WinDefDlgProc(HWND dialog, ULONG message, MPARAM mp1, MPARAM) {
  TraceCall("WinDefDlgProc");
  pm::Window* frame = FindWindow(dialog);
  if (frame == nullptr || frame->widget == nullptr)
    return nullptr;
  switch (message) {
    case WM_INITDLG:
      return MRFROMLONG(FALSE);
    case WM_COMMAND:
      WinDismissDlg(dialog, SHORT1FROMMP(mp1));
      return nullptr;
    case WM_CLOSE:
      return Dispatch(dialog, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                      MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    case WM_SYSCOMMAND:
      switch (SHORT1FROMMP(mp1)) {
        case SC_CLOSE:
          return Dispatch(dialog, WM_CLOSE, nullptr, nullptr);
        case SC_MINIMIZE:
          frame->widget->showMinimized();
          return nullptr;
        case SC_MAXIMIZE:
          frame->widget->showMaximized();
          return nullptr;
        case SC_RESTORE:
          frame->widget->showNormal();
          return nullptr;
        default:
          return nullptr;
      }
    case WM_CONTEXTMENU:
      // A control's context menu that the dialog procedure does not make is the dialog's.
      pm::ShowSystemMenu(dialog,
                         frame->widget->mapToGlobal(QPoint(static_cast<SHORT>(SHORT1FROMMP(mp1)),
                                                           static_cast<SHORT>(SHORT2FROMMP(mp1)))));
      return nullptr;
    case WM_SETICON: {
      QIcon icon;
      if (!pm::PointerToIcon(static_cast<HPOINTER>(LONGFROMMP(mp1)), icon))
        return MRFROMLONG(FALSE);
      frame->widget->setWindowIcon(icon);
      return MRFROMLONG(TRUE);
    }
    default:
      return nullptr;
  }
}

BOOL WinDestroyWindow(HWND window) {
  TraceCall("WinDestroyWindow");
  pm::Window* record = FindWindow(window);
  if (record == nullptr)
    return FALSE;
  if (record->windowClass == WC_FRAME)
    Dispatch(window, WM_DESTROY, nullptr, nullptr);
  QPointer<QWidget> widget = record->widget;
  const bool topLevel = record->topLevel != nullptr;
  pm::UnregisterWindow(window);
  if (!topLevel && widget != nullptr)
    delete widget.data();  // a control: its frame would otherwise destroy it later
  return TRUE;
}

ULONG WinMessageBox(HWND parent, HWND, PCSZ text, PCSZ title, ULONG, ULONG style) {
  TraceCall("WinMessageBox");
  if (qApp == nullptr || text == nullptr)
    return MBID_ERROR;
  pm::CommitLists();  // what was listed before the message shows behind it
  pm::ShowPendingTexts();
  const pm::Window* parentRecord = FindWindow(parent);
  QMessageBox box((style & MB_ICONHAND) != 0 ? QMessageBox::Critical : QMessageBox::NoIcon,
                  title == nullptr ? pm::ApplicationTitle() : pm::TextFromBytes(title),
                  pm::TextFromBytes(text), QMessageBox::Ok,
                  parentRecord == nullptr ? nullptr : parentRecord->widget.data());
  box.setWindowModality(Qt::ApplicationModal);
  box.setTextFormat(Qt::PlainText);
  // A search shows the wait pointer; the box itself wants the arrow to be clicked.
  QApplication::setOverrideCursor(Qt::ArrowCursor);
  box.exec();
  QApplication::restoreOverrideCursor();
  return MBID_OK;
}
