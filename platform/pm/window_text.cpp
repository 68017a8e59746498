// Window texts: a frame's title, a label's or a button's text, an entry field's contents.
// While a long command runs, an entry field's new text waits for the next repaint (see
// paced_repaint.h); reading it back sees it at once.
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <cstring>

#include "platform/pm/paced_repaint.h"
#include "platform/pm/pm.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/text_conversion.h"
#include "platform/pm/text_limit.h"
#include "platform/utf8.h"

namespace pm {
namespace {

// Copies at most bufferLength - 1 bytes of `text`, not cutting a character, and a zero.
ULONG CopyText(const QString& text, LONG bufferLength, PSZ buffer) {
  // A length of 0 or less must stop here: the cast of bufferLength - 1 below would turn a negative
  // value into a huge size.
  if (buffer == nullptr || bufferLength <= 0)
    return 0;
  const QByteArray bytes = text.toUtf8();
  // One byte stays reserved for the zero. With "né" (bytes 6E C3 A9) and a bufferLength of 3, two
  // bytes are allowed; the cut would fall inside C3 A9, so length is 1 and the buffer gets "n" and
  // the zero.
  const std::size_t length = tessik::Utf8PrefixLength(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
      static_cast<std::size_t>(bufferLength - 1));
  std::memcpy(buffer, bytes.constData(), length);
  buffer[length] = '\0';
  return static_cast<ULONG>(length);
}

QString WindowText(const Window& window) {
  if (window.widget == nullptr)
    return {};
  switch (window.windowClass) {
    case WC_FRAME:
      return window.widget->windowTitle();
    case WC_ENTRYFIELD:
      // The widget still holds the older text while one is waiting, so the waiting one is the
      // answer.
      if (window.textPending)
        return window.pendingText;
      return static_cast<QLineEdit*>(window.widget.data())->text();
    case WC_STATIC:
      if (auto* label = qobject_cast<QLabel*>(window.widget))
        return TemplateMarks(label->text());
      // SetText stored this title through PlainText, so there is no mark to turn back into "~".
      if (auto* box = qobject_cast<QGroupBox*>(window.widget))
        return box->title();
      return {};
    case WC_BUTTON:
      return TemplateMarks(static_cast<QAbstractButton*>(window.widget.data())->text());
    default:
      return {};
  }
}

// TRUE means the text was taken, not that it was kept whole: an entry field's text may have been
// cut to its limit.
BOOL SetText(Window& window, PCSZ text) {
  if (window.widget == nullptr || text == nullptr)
    return FALSE;
  const QString shown = TextFromBytes(text);
  switch (window.windowClass) {
    case WC_FRAME:
      // A screen reader announces the window by its accessible name: the title it shows.
      window.widget->setWindowTitle(shown);
      window.widget->setAccessibleName(shown);
      break;
    case WC_ENTRYFIELD:
      if (TextsDeferred()) {
        // Cut before it is stored, so that a read before the repaint already gives the shortened
        // text.
        window.pendingText = WithinTextLimit(*window.widget, shown);
        window.textPending = true;
      } else {
        // Without this, WindowText would go on returning an earlier waiting text instead of the
        // one set here.
        window.textPending = false;
        static_cast<QLineEdit*>(window.widget.data())
            ->setText(WithinTextLimit(*window.widget, shown));
      }
      break;
    case WC_STATIC:
      // The widget behind this class is a label or a group box, so at most one of the two casts
      // succeeds.
      if (auto* label = qobject_cast<QLabel*>(window.widget))
        label->setText(LabelText(text));
      if (auto* box = qobject_cast<QGroupBox*>(window.widget))
        box->setTitle(PlainText(text));
      window.widget->setAccessibleName(PlainText(text));
      break;
    case WC_BUTTON:
      static_cast<QAbstractButton*>(window.widget.data())->setText(MnemonicText(text));
      window.widget->setAccessibleName(PlainText(text));
      break;
    default:
      return FALSE;
  }
  // Reached only when a text was taken; the refusals above return first.
  ScreenChanged();
  return TRUE;
}

}  // namespace
}  // namespace pm

using pm::FindWindow;
using pm::TraceCall;

LONG WinQueryWindowText(HWND window, LONG bufferLength, PSZ buffer) {
  TraceCall("WinQueryWindowText");
  const pm::Window* record = FindWindow(window);
  if (record == nullptr) {
    // The caller's buffer becomes an empty string even on failure, so it never reads old bytes.
    // The result 0 is the same as for an empty text.
    if (buffer != nullptr && bufferLength > 0)
      buffer[0] = '\0';
    return 0;
  }
  return static_cast<LONG>(pm::CopyText(pm::WindowText(*record), bufferLength, buffer));
}

ULONG WinQueryDlgItemText(HWND dialog, ULONG id, LONG bufferLength, PSZ buffer) {
  TraceCall("WinQueryDlgItemText");
  const pm::Window* record = FindWindow(pm::ChildFromId(dialog, id));
  if (record == nullptr) {
    if (buffer != nullptr && bufferLength > 0)
      buffer[0] = '\0';
    return 0;
  }
  return pm::CopyText(pm::WindowText(*record), bufferLength, buffer);
}

BOOL WinSetWindowText(HWND window, PCSZ text) {
  TraceCall("WinSetWindowText");
  pm::Window* record = FindWindow(window);
  return record == nullptr ? FALSE : pm::SetText(*record, text);
}

BOOL WinSetDlgItemText(HWND dialog, ULONG id, PCSZ text) {
  TraceCall("WinSetDlgItemText");
  // An id that leads to no known window ends as FALSE, with nothing changed.
  pm::Window* record = FindWindow(pm::ChildFromId(dialog, id));
  return record == nullptr ? FALSE : pm::SetText(*record, text);
}
