// Window handles, messages to controls, window texts and the focus.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "platform/pm/busy_mode.h"
#include "platform/pm/pm.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/result_list.h"
#include "platform/utf8.h"

namespace pm {
namespace {

constexpr char kHandleProperty[] = "pmWindow";
constexpr HWND kFirstHandle = 0x100;  // handles below are kept for HWND_DESKTOP and the like
bool textsDeferred = false;           // see DeferTexts
bool pacedRepaint = false;            // see InPacedRepaint
// The least time between two repaints during a long command: often enough to follow, and a
// change shown at the next pacing point after it is on screen within 100 ms.
constexpr qint64 kRepaintIntervalMs = 50;

std::unordered_map<HWND, std::unique_ptr<Window>>& Registry() {
  static std::unordered_map<HWND, std::unique_ptr<Window>> registry;
  return registry;
}

HWND nextHandle = kFirstHandle;

// Copies at most bufferLength - 1 bytes of `text`, not cutting a character, and a zero.
ULONG CopyText(const QString& text, LONG bufferLength, PSZ buffer) {
  if (buffer == nullptr || bufferLength <= 0)
    return 0;
  const QByteArray bytes = text.toUtf8();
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
      if (window.textPending)
        return window.pendingText;
      return static_cast<QLineEdit*>(window.widget.data())->text();
    case WC_STATIC:
      if (auto* label = qobject_cast<QLabel*>(window.widget))
        return label->text();
      if (auto* box = qobject_cast<QGroupBox*>(window.widget))
        return box->title();
      return {};
    case WC_BUTTON: {
      // Qt's "&" mnemonic back to "~", "&&" back to "&".
      const QString text = static_cast<QAbstractButton*>(window.widget.data())->text();
      QString out;
      for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
          ++i;
          out += text[i] == u'&' ? QChar(u'&') : QChar(u'~');
          if (text[i] != u'&')
            out += text[i];
        } else {
          out += text[i];
        }
      }
      return out;
    }
    default:
      return {};
  }
}

MRESULT EntryFieldMessage(Window& window, ULONG message, MPARAM mp1, MPARAM) {
  auto* field = static_cast<QLineEdit*>(window.widget.data());
  switch (message) {
    case EM_SETTEXTLIMIT:
      SetTextLimit(*field, SHORT1FROMMP(mp1));
      return MRFROMLONG(TRUE);
    case EM_CLEAR:
      // Deletes the selection also in a read-only field: the program asks, not the user. A
      // text not yet shown has no selection.
      if (!window.textPending && field->hasSelectedText()) {
        QString text = field->text();
        const int start = field->selectionStart();
        text.remove(start, field->selectedText().size());
        field->setText(text);
        field->setCursorPosition(start);
        ScreenChanged();
      }
      return MRFROMLONG(TRUE);
    default:
      return nullptr;
  }
}

MRESULT ButtonMessage(Window& window, ULONG message, MPARAM mp1, MPARAM) {
  auto* button = static_cast<QAbstractButton*>(window.widget.data());
  auto* checkBox = qobject_cast<QCheckBox*>(button);
  switch (message) {
    case BM_QUERYCHECK:
      if (checkBox == nullptr)
        return MRFROMLONG(0);
      return MRFROMLONG(checkBox->checkState() == Qt::Checked            ? 1
                        : checkBox->checkState() == Qt::PartiallyChecked ? 2
                                                                         : 0);
    case BM_SETCHECK: {
      if (checkBox == nullptr)
        return MRFROMLONG(0);
      const LONG previous = checkBox->isChecked() ? 1 : 0;
      checkBox->setCheckState(SHORT1FROMMP(mp1) == 0   ? Qt::Unchecked
                              : SHORT1FROMMP(mp1) == 2 ? Qt::PartiallyChecked
                                                       : Qt::Checked);
      return MRFROMLONG(previous);
    }
    case BM_CLICK:
      button->click();
      return nullptr;
    default:
      return nullptr;
  }
}

MRESULT ListMessage(Window& window, ULONG message, MPARAM mp1, MPARAM mp2) {
  ResultListModel& model = *window.model;
  auto* view = static_cast<ResultListView*>(window.widget.data());
  switch (message) {
    case LM_INSERTITEM: {
      const auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      if (static_cast<SHORT>(SHORT1FROMMP(mp1)) != LIT_END || text == nullptr)
        return MRFROMLONG(LIT_ERROR);  // only appending is supported
      const int index = model.Append(std::string_view(text));
      ScreenChanged();
      return MRFROMLONG(index);
    }
    case LM_DELETEALL:
      model.RemoveAll();
      ScreenChanged();
      return MRFROMLONG(TRUE);
    case LM_QUERYITEMCOUNT:
      model.Commit();
      return MRFROMLONG(model.Count());
    case LM_QUERYSELECTION: {
      model.Commit();
      const LONG after = static_cast<SHORT>(SHORT1FROMMP(mp1)) == LIT_FIRST
                             ? -1
                             : static_cast<LONG>(LONGFROMMP(mp1));
      LONG first = LIT_NONE;
      for (const QModelIndex& selected : view->selectionModel()->selectedIndexes()) {
        if (selected.row() > after && (first == LIT_NONE || selected.row() < first))
          first = selected.row();
      }
      return MRFROMLONG(first);
    }
    case LM_QUERYITEMTEXTLENGTH:
    case LM_QUERYITEMTEXT: {
      model.Commit();
      const LONG row = static_cast<LONG>(LONGFROMMP(mp1));
      if (row < 0 || row >= model.Count())
        return MRFROMLONG(0);
      const std::string_view line = model.Line(row);
      if (message == LM_QUERYITEMTEXTLENGTH)
        return MRFROMLONG(static_cast<LONG>(line.size()));
      const auto* text = static_cast<const LISTITEMTEXT*>(PVOIDFROMMP(mp2));
      if (text == nullptr || text->buffer == nullptr || text->bufferLength == 0)
        return MRFROMLONG(0);
      const std::size_t length = std::min<std::size_t>(line.size(), text->bufferLength - 1);
      std::memcpy(text->buffer, line.data(), length);
      text->buffer[length] = '\0';
      return MRFROMLONG(static_cast<LONG>(length));
    }
    case LM_SELECTITEM: {
      model.Commit();
      const LONG row = static_cast<LONG>(LONGFROMMP(mp1));
      if (row < 0 || row >= model.Count())
        return MRFROMLONG(FALSE);
      const QModelIndex index = model.index(row);
      if (LONGFROMMP(mp2) != 0) {
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view->scrollTo(index);
      } else {
        view->selectionModel()->select(index, QItemSelectionModel::Deselect);
      }
      return MRFROMLONG(TRUE);
    }
    default:
      return nullptr;
  }
}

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
      if (textsDeferred) {
        window.pendingText = WithinTextLimit(*window.widget, shown);
        window.textPending = true;
      } else {
        window.textPending = false;
        static_cast<QLineEdit*>(window.widget.data())
            ->setText(WithinTextLimit(*window.widget, shown));
      }
      break;
    case WC_STATIC:
      if (auto* label = qobject_cast<QLabel*>(window.widget))
        label->setText(PlainText(text));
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
  ScreenChanged();
  return TRUE;
}

HWND ChildFromId(HWND parent, ULONG id) {
  const Window* window = FindWindow(parent);
  if (window == nullptr)
    return NULLHANDLE;
  for (HWND child : window->children) {
    const Window* record = FindWindow(child);
    if (record != nullptr && record->id == id)
      return child;
  }
  return NULLHANDLE;
}

}  // namespace

Window* FindWindow(HWND handle) {
  const auto found = Registry().find(handle);
  return found == Registry().end() ? nullptr : found->second.get();
}

HWND RegisterWindow(std::unique_ptr<Window> window) {
  const HWND handle = nextHandle++;
  window->handle = handle;
  if (window->widget != nullptr)
    window->widget->setProperty(kHandleProperty, QVariant::fromValue<qulonglong>(handle));
  if (Window* parent = FindWindow(window->parent))
    parent->children.push_back(handle);
  Registry().emplace(handle, std::move(window));
  return handle;
}

void UnregisterWindow(HWND handle) {
  // Records leave the registry before any widget dies, so that what a dying widget's
  // signals look up is already gone rather than half destroyed.
  std::vector<std::unique_ptr<Window>> leaving;
  std::vector<HWND> pending{handle};
  while (!pending.empty()) {
    const HWND next = pending.back();
    pending.pop_back();
    const auto found = Registry().find(next);
    if (found == Registry().end())
      continue;
    pending.insert(pending.end(), found->second->children.begin(), found->second->children.end());
    leaving.push_back(std::move(found->second));
    Registry().erase(found);
  }
  if (!leaving.empty()) {
    if (Window* parent = FindWindow(leaving.front()->parent))
      std::erase(parent->children, handle);
  }
  // The frame (first) goes last: its widget takes its children's widgets with it.
  while (!leaving.empty())
    leaving.pop_back();
}

void DestroyAllWindows() {
  auto leaving = std::move(Registry());
  Registry().clear();
  // Children's records hold no widgets of their own; the frames' widgets go with theirs.
  leaving.clear();
}

MRESULT Dispatch(HWND handle, ULONG message, MPARAM mp1, MPARAM mp2) {
  Window* window = FindWindow(handle);
  if (window == nullptr)
    return nullptr;
  if (window->windowClass == WC_FRAME) {
    return window->dialogProc != nullptr ? window->dialogProc(handle, message, mp1, mp2)
                                         : WinDefDlgProc(handle, message, mp1, mp2);
  }
  if (window->windowClass == WC_MENU)
    return MenuMessage(*window, message, mp1, mp2);
  if (window->widget == nullptr)
    return nullptr;
  switch (window->windowClass) {
    case WC_ENTRYFIELD:
      return EntryFieldMessage(*window, message, mp1, mp2);
    case WC_BUTTON:
      return ButtonMessage(*window, message, mp1, mp2);
    case WC_LISTBOX:
      return ListMessage(*window, message, mp1, mp2);
    default:
      return nullptr;
  }
}

HWND FrameOfNativeWindow(quintptr native) {
  for (const auto& [handle, window] : Registry()) {
    if (window->windowClass == WC_FRAME && window->widget != nullptr &&
        window->widget->internalWinId() == native)
      return handle;
  }
  return NULLHANDLE;
}

QString TextFromBytes(std::string_view bytes) {
  const auto size = static_cast<qsizetype>(bytes.size());
  return tessik::IsValidUtf8(bytes) ? QString::fromUtf8(bytes.data(), size)
                                    : QString::fromLatin1(bytes.data(), size);
}

QString MnemonicText(PCSZ text) {
  std::string marked;
  bool mnemonicSet = false;
  for (const char* at = text; *at != '\0'; ++at) {
    if (*at == '~' && !mnemonicSet) {
      marked += '&';
      mnemonicSet = true;
    } else if (*at == '&') {
      marked += "&&";
    } else {
      marked += *at;
    }
  }
  return TextFromBytes(marked);
}

QString PlainText(PCSZ text) {
  std::string plain(text);
  std::erase(plain, '~');
  return TextFromBytes(plain);
}

bool InPacedRepaint() {
  return pacedRepaint;
}

void DeferTexts(bool defer) {
  if (!defer)
    ShowPendingTexts();
  textsDeferred = defer;
}

void ShowPendingTexts() {
  for (auto& [handle, window] : Registry()) {
    if (!window->textPending)
      continue;
    window->textPending = false;
    if (window->widget != nullptr)
      static_cast<QLineEdit*>(window->widget.data())->setText(window->pendingText);
  }
}

void ScreenChanged() {
  PacingPoint();
}

void PacingPoint() {
  static QElapsedTimer sinceRepaint;
  if (qApp == nullptr || !Busy())
    return;  // outside a long command the event loop repaints as it goes
  if (sinceRepaint.isValid() && sinceRepaint.elapsed() < kRepaintIntervalMs)
    return;
  // New lines are laid out at every repaint: the view lays out only the rows in sight and
  // the scroll range, so that costs the same however long the list has grown.
  CommitLists(true);
  ShowPendingTexts();
  // Paints and other window-system work only: keys and clicks wait in the queue until the
  // program is ready for them again, so no command can start in the middle of another.
  pacedRepaint = true;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  pacedRepaint = false;
  sinceRepaint.start();
}

bool CommitLists(bool layOut) {
  bool any = false;
  for (auto& [handle, window] : Registry()) {
    if (window->model == nullptr || !window->model->Commit())
      continue;
    any = true;
    if (auto* view = dynamic_cast<ResultListView*>(window->widget.data()); view && layOut)
      view->LayOutNow();
  }
  return any;
}

CallTrace& CallTraceInForce() {
  static CallTrace trace;
  return trace;
}

void TraceCall(const char* call) {
  const CallTrace& trace = CallTraceInForce();
  if (trace.function != nullptr)
    trace.function(call, trace.context);
}

QWidget* WidgetFromWindow(HWND window) {
  const Window* record = FindWindow(window);
  return record == nullptr ? nullptr : record->widget.data();
}

HWND WindowFromWidget(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    const QVariant handle = widget->property(kHandleProperty);
    if (handle.isValid() && FindWindow(static_cast<HWND>(handle.toULongLong())) != nullptr)
      return static_cast<HWND>(handle.toULongLong());
  }
  return NULLHANDLE;
}

}  // namespace pm

using pm::FindWindow;
using pm::TraceCall;

HWND WinWindowFromID(HWND parent, ULONG id) {
  TraceCall("WinWindowFromID");
  return pm::ChildFromId(parent, id);
}

MRESULT WinSendMsg(HWND window, ULONG message, MPARAM mp1, MPARAM mp2) {
  TraceCall("WinSendMsg");
  return pm::Dispatch(window, message, mp1, mp2);
}

MRESULT WinSendDlgItemMsg(HWND dialog, ULONG id, ULONG message, MPARAM mp1, MPARAM mp2) {
  TraceCall("WinSendDlgItemMsg");
  return pm::Dispatch(pm::ChildFromId(dialog, id), message, mp1, mp2);
}

LONG WinQueryWindowText(HWND window, LONG bufferLength, PSZ buffer) {
  TraceCall("WinQueryWindowText");
  const pm::Window* record = FindWindow(window);
  if (record == nullptr) {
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
  pm::Window* record = FindWindow(pm::ChildFromId(dialog, id));
  return record == nullptr ? FALSE : pm::SetText(*record, text);
}

BOOL WinSetFocus(HWND desktop, HWND window) {
  TraceCall("WinSetFocus");
  const pm::Window* record = FindWindow(window);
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
  if (desktop != HWND_DESKTOP || qApp == nullptr)
    return NULLHANDLE;
  return pm::WindowFromWidget(QApplication::focusWidget());
}
