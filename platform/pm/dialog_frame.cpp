// The frame of a dialog: its keys, its focus ring and default emphasis, and what is dropped
// on its entry fields.
#include "platform/pm/dialog_frame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <vector>

#include "platform/pm/pm_menu.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/result_list.h"
#include "platform/pm/text_limit.h"

namespace pm {
namespace {

// The window flags for a frame's FCF_ flags: the decoration the window manager draws.
Qt::WindowFlags FrameFlags(ULONG frameFlags) {
  // The customize hint turns off the decoration a dialog gets by default, so that the title bar
  // and buttons appear only as the flags below ask for them.
  Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
  if ((frameFlags & FCF_TITLEBAR) != 0)
    flags |= Qt::WindowTitleHint;
  if ((frameFlags & FCF_SYSMENU) != 0)
    flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if ((frameFlags & FCF_MINBUTTON) != 0)
    flags |= Qt::WindowMinimizeButtonHint;
  if ((frameFlags & FCF_MAXBUTTON) != 0)
    flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

// The dotted ring of the result list, drawn just inside its edges, over what it shows:
// drawn outside like the others', it would run through the label above the list.
class InnerFocusRing final : public QWidget {
 public:
  explicit InnerFocusRing(QWidget& list) : QWidget(&list) {
    // The ring covers the whole list, so mouse events must pass through it to reach the lines.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(list.rect());
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Text), 1, Qt::DotLine));
    // A one-pixel pen draws one pixel past the rectangle's width and height, hence 2 off on the
    // right and bottom against 1 on the left and top. In a list 100 wide the ring runs from column
    // 1 to 98, leaving 0 and 99 free.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
};

// Shows the list's ring while it has the focus, and keeps it to the list's size.
void FollowListFocus(QWidget& list, QEvent::Type type) {
  InnerFocusRing* ring = nullptr;
  for (QObject* child : list.children())
    ring = ring == nullptr ? dynamic_cast<InnerFocusRing*>(child) : ring;
  // The ring is made at the first focus and found again among the list's children later. A resize
  // or a loss of focus before that needs none.
  if (ring == nullptr && type == QEvent::FocusIn)
    ring = new InnerFocusRing(list);  // the list owns it
  if (ring == nullptr)
    return;
  ring->setGeometry(list.rect());
  if (type == QEvent::FocusIn) {
    // The list's viewport is a child of the list too, and would cover the ring if it lay above it.
    ring->raise();
    ring->show();
  } else if (type == QEvent::FocusOut) {
    ring->hide();
  }
}

}  // namespace

DialogFrame::DialogFrame(QWidget* parent, ULONG frameFlags)
    : QDialog(parent, FrameFlags(frameFlags)) {}

// Finds the button that Enter presses: the push button with the focus, or else the first one with
// BS_DEFAULT. It is none while a list of this dialog has the focus, since Enter there opens a
// line. PressDefault and ShowDefaultEmphasis both ask here, so the button that looks like the
// default is the one that gets pressed.
HWND DialogFrame::EnterTarget() const {
  const Window* frame = FindWindow(handle_);
  if (frame == nullptr)
    return NULLHANDLE;
  const HWND focused = WindowFromWidget(QApplication::focusWidget());
  if (const Window* control = FindWindow(focused);
      control != nullptr && control->parent == handle_ && control->windowClass == WC_LISTBOX)
    return NULLHANDLE;
  HWND target = NULLHANDLE;
  for (HWND child : frame->children) {
    const Window* control = FindWindow(child);
    if (control == nullptr || control->windowClass != WC_BUTTON ||
        (control->style & BS_PRIMARYSTYLES) != BS_PUSHBUTTON)
      continue;
    // Returns at once, so the focused button wins also when a default button came before it.
    if (child == focused)
      return child;
    // Goes by the style in the record, not by the widget's own default flag, which
    // ShowDefaultEmphasis moves about with the focus.
    if ((control->style & BS_DEFAULT) != 0 && target == NULLHANDLE)
      target = child;
  }
  return target;
}

void DialogFrame::keyPressEvent(QKeyEvent* event) {
  // Escape becomes a command and closes nothing by itself: what happens is up to the dialog
  // procedure.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    Dispatch(handle_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Accepted even when no button is the target, so that Enter goes no further. Key_Enter is the
    // one on the keypad.
    event->accept();
    PressDefault();
    return;
  }
  // Not QDialog's: it has its own idea of Escape and Enter.
  QWidget::keyPressEvent(event);  // NOLINT(bugprone-parent-virtual-call)
}

void DialogFrame::closeEvent(QCloseEvent* event) {
  event->ignore();  // the dialog procedure decides; by default WM_CLOSE becomes DID_CANCEL
  Dispatch(handle_, WM_CLOSE, nullptr, nullptr);
}

void DialogFrame::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // With the mouse the menu opens at the pointer; from the keyboard, at the frame's top left
  // corner.
  ShowSystemMenu(handle_, event->reason() == QContextMenuEvent::Mouse ? event->globalPos()
                                                                      : mapToGlobal(QPoint(0, 0)));
}

void DialogFrame::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  const QWidget* focused = focusWidget();
  // The ring is drawn on the frame around the control, so the control must be the frame's direct
  // child for its geometry to fit. The result list has a ring of its own, and an inactive window
  // shows none.
  if (focused == nullptr || focused->parentWidget() != this || !focused->isVisible() ||
      !isActiveWindow() || dynamic_cast<const ResultListView*>(focused) != nullptr)
    return;
  QPainter painter(this);
  painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  painter.drawRect(FocusRing(*focused));
}

void DialogFrame::changeEvent(QEvent* event) {
  // Whether the ring shows depends on the window being active, so it has to be painted anew when
  // that changes.
  if (event->type() == QEvent::ActivationChange)
    update();
  QDialog::changeEvent(event);
}

bool DialogFrame::eventFilter(QObject* watched, QEvent* event) {
  // Read-only fields take no drops and go on to the focus and key handling below, like any other
  // control.
  if (auto* field = qobject_cast<QLineEdit*>(watched); field != nullptr && !field->isReadOnly()) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      // A drag-enter event is a kind of drag-move event in Qt, so one cast serves both.
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (Droppable(*drag->mimeData()))
        drag->acceptProposedAction();
      else
        drag->ignore();
      // Answering true keeps the field's own drop handling from running after this.
      return true;
    }
    if (event->type() == QEvent::Drop) {
      DropOnField(*field, *static_cast<QDropEvent*>(event));
      return true;
    }
  }
  const bool inList = dynamic_cast<ResultListView*>(watched) != nullptr;
  // Remembered for F6, which goes back from the list to this control.
  if (event->type() == QEvent::FocusIn && !inList)
    focusOutsideList_ = qobject_cast<QWidget*>(watched);
  if (inList && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
                 event->type() == QEvent::Resize))
    FollowListFocus(*static_cast<QWidget*>(watched), event->type());
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    // Runs when focus is gained and when it is lost, so the emphasis also goes away as the focus
    // enters the list.
    ShowDefaultEmphasis();
    if (auto* control = qobject_cast<QWidget*>(watched))
      update(FocusRing(*control).adjusted(-1, -1, 1, 1));
  }
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool listMenuKey = key->key() == Qt::Key_Menu ||
                             (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
    // In the list the Menu key and Shift+F10 are left to the list's own menu. Alt+Space opens the
    // system menu from everywhere.
    const bool menuKey = (listMenuKey && !inList) ||
                         (key->key() == Qt::Key_Space && key->modifiers() == Qt::AltModifier);
    if (menuKey) {
      ShowSystemMenu(handle_, mapToGlobal(QPoint(0, 0)));
      return true;
    }
    if (key->key() == Qt::Key_F6 &&
        (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::ShiftModifier)) {
      SwitchListFocus(inList);
      return true;
    }
    if (inList && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        (key->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
      // Shift+Tab usually arrives as Key_Backtab, but may also come as Key_Tab with Shift. Only a
      // bare Tab goes forward.
      TabFromList(*static_cast<QWidget*>(watched),
                  key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier);
      return true;
    }
  }
  // A menu asked for by keyboard is the system menu, in place of the control's own, such as an
  // entry field's editing menu. One asked for with the mouse goes on to the control.
  if (event->type() == QEvent::ContextMenu && !inList &&
      static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
    ShowSystemMenu(handle_, mapToGlobal(QPoint(0, 0)));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

QRect DialogFrame::FocusRing(const QWidget& control) {
  const QRect place = control.geometry();
  // Leaves one free pixel between control and ring. A control at 10 and 100 wide fills columns 10
  // to 109; the rectangle starts at 8 with width 103, and drawRect puts its sides at columns 8 and
  // 111, the free ones being 9 and 110.
  return QRect(place.x() - 2, place.y() - 2, place.width() + 3, place.height() + 3);
}

void DialogFrame::SwitchListFocus(bool fromList) {
  const Window* frame = FindWindow(handle_);
  if (frame == nullptr)
    return;
  ResultListView* list = nullptr;
  QWidget* firstTabStop = nullptr;
  for (HWND child : frame->children) {
    const Window* control = FindWindow(child);
    if (control == nullptr || control->widget == nullptr)
      continue;
    if (control->windowClass == WC_LISTBOX && list == nullptr)
      list = dynamic_cast<ResultListView*>(control->widget.data());
    else if ((control->style & WS_TABSTOP) != 0 && firstTabStop == nullptr)
      firstTabStop = control->widget;
  }
  if (fromList) {
    // The control left last may have been hidden or disabled since; the first tab stop stands in
    // for it then.
    QWidget* back = focusOutsideList_;
    if (back == nullptr || !back->isVisible() || !back->isEnabled())
      back = firstTabStop;
    if (back != nullptr)
      back->setFocus(Qt::OtherFocusReason);
    return;
  }
  if (list == nullptr || !list->isVisible())
    return;
  // The line first: the list tells a screen reader of it as it takes the focus.
  if (list->model() != nullptr && list->model()->rowCount() > 0) {
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    // A selected line is kept as the place to go to; without one it is the first. ClearAndSelect
    // below leaves just this line selected.
    const QModelIndex line = selected.isEmpty() ? list->model()->index(0, 0) : selected.front();
    list->selectionModel()->setCurrentIndex(line, QItemSelectionModel::ClearAndSelect);
    list->scrollTo(line);
  }
  list->setFocus(Qt::OtherFocusReason);
}

void DialogFrame::TabFromList(const QWidget& list, bool forward) {
  const Window* frame = FindWindow(handle_);
  if (frame == nullptr)
    return;
  std::vector<QWidget*> order;
  std::size_t listAt = 0;
  for (HWND child : frame->children) {
    const Window* control = FindWindow(child);
    if (control == nullptr || control->widget == nullptr)
      continue;
    // The list itself is not put in the order; the number of tab stops met before it marks its
    // place.
    if (control->widget == &list)
      listAt = order.size();
    else if ((control->style & WS_TABSTOP) != 0 && control->widget->isVisible() &&
             control->widget->isEnabled())
      order.push_back(control->widget);
  }
  // Without a tab stop there is nowhere to go, and the remainder above would divide by zero.
  if (order.empty())
    return;
  // `listAt` is the place of the first tab stop after the list.
  const std::size_t next =
      forward ? listAt % order.size() : (listAt + order.size() - 1) % order.size();
  // Both directions wrap around. With four tab stops and the list after the second, the place is
  // 2: forward gives stop 2, backward stop 1, counted from 0. With the list last the place is 4,
  // and forward gives 0. Adding the size before taking 1 off keeps the unsigned sum from going
  // below zero when the list comes first.
  order[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void DialogFrame::ShowDefaultEmphasis() {
  const Window* frame = FindWindow(handle_);
  if (frame == nullptr)
    return;
  const HWND target = EnterTarget();
  for (HWND child : frame->children) {
    const Window* control = FindWindow(child);
    if (control == nullptr)
      continue;
    // Check boxes are no QPushButton and are passed over. With no target every push button loses
    // the emphasis, as while the list has the focus.
    if (auto* button = qobject_cast<QPushButton*>(control->widget.data()))
      button->setDefault(child == target);
  }
}

bool DialogFrame::Droppable(const QMimeData& data) {
  // Addresses come before text, since a dragged file often carries its path as text too. Two files
  // are therefore refused, not dropped as text.
  if (data.hasUrls())
    return data.urls().size() == 1 && data.urls().front().isLocalFile();
  return data.hasText();
}

void DialogFrame::DropOnField(QLineEdit& field, QDropEvent& event) {
  const QMimeData& data = *event.mimeData();
  // Refused until proven otherwise: every early return below leaves the drop refused, and only the
  // two paths that succeed accept it.
  event.ignore();
  if (!Droppable(data))
    return;
  if (data.hasUrls()) {
    // A file or folder: the dialog decides what the field becomes.
    const QString path = data.urls().front().toLocalFile();
    // The path in the file system's own encoding. The message carries a pointer into these bytes,
    // so they have to live until Dispatch returns.
    const QByteArray bytes = QFile::encodeName(path);
    const Window* record = FindWindow(WindowFromWidget(&field));
    if (record == nullptr)
      return;
    const USHORT kind = QFileInfo(path).isDir() ? DRK_FOLDER : DRK_FILE;
    // An answer other than null means that the dialog took the file.
    if (Dispatch(handle_, DM_DROP, MPFROM2SHORT(static_cast<int>(record->id), kind),
                 MPFROMP(bytes.constData())) != nullptr)
      event.acceptProposedAction();
    return;
  }
  // Text goes in where it is dropped, as if typed there: one line of it, and only when
  // the field's text stays within its limit.
  QString dropped = data.text();
  const qsizetype lineEnd = dropped.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
  // Only the first line counts: "abc\r\ndef" drops "abc". A text that starts with a line end drops
  // nothing.
  if (lineEnd >= 0)
    dropped.truncate(lineEnd);
  const int at = field.cursorPositionAt(event.position().toPoint());
  const QString text = field.text().insert(at, dropped);
  // The limit counts UTF-8 bytes, not characters, so "é" takes two. A text that would pass it is
  // refused whole, with an alarm, and the field stays as it was.
  if (text.toUtf8().size() > TextLimit(field)) {
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return;
  }
  field.setText(text);
  // setText leaves the cursor at the end, so it is put right after the dropped text, as typing
  // would leave it.
  field.setCursorPosition(at + static_cast<int>(dropped.size()));
  event.acceptProposedAction();
}

void DialogFrame::PressDefault() {
  if (const Window* button = FindWindow(EnterTarget())) {
    // Sends the command straight to the dialog instead of clicking the widget. The FALSE says that
    // it did not come from the pointer.
    Dispatch(handle_, WM_COMMAND, MPFROMSHORT(static_cast<int>(button->id)),
             MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  }
}

}  // namespace pm
