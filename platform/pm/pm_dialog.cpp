// Dialogs: frames and controls built from the program's templates, the modal loop, the
// default dialog procedure, and message boxes.
//
// Qt's signals and events become the messages PM would send: a push button sends WM_COMMAND
// with its id, Enter presses the focused push button or else the default one, Escape sends
// WM_COMMAND DID_CANCEL, the close button WM_CLOSE, a check box WM_CONTROL BN_CLICKED, and
// a double click or Enter in a list WM_CONTROL LN_ENTER.
#include <qdrawutil.h>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBoundaryFinder>
#include <QValidator>
#include <algorithm>
#include <cmath>

#include "platform/pm/pm.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/result_list.h"

namespace pm {
namespace {

constexpr USHORT BN_CLICKED = 1;
constexpr USHORT kNoId = 0xFFFF;
// A new entry field holds 32 bytes until the program sets another limit.
constexpr int kDefaultTextLimit = 32;

qsizetype Utf8Bytes(QStringView text) {
  return text.toUtf8().size();
}

// The length of the longest start of `text` that takes at most `bytes` bytes in UTF-8 and
// ends between two characters as the user sees them, so that no letter loses its accent
// and no pair of surrogates is split.
qsizetype FittingPrefix(QStringView text, qsizetype bytes) {
  // No character takes more than three bytes per UTF-16 unit.
  if (text.size() * 3 <= bytes)
    return text.size();
  QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
  qsizetype fitting = 0;
  qsizetype used = 0;
  for (qsizetype end = characters.toNextBoundary(); end > fitting;
       end = characters.toNextBoundary()) {
    used += Utf8Bytes(text.mid(fitting, end - fitting));
    if (used > bytes)
      break;
    fitting = end;
  }
  return fitting;
}

// Keeps an entry field's text within its limit in bytes of UTF-8. Typing that would pass
// the limit is refused with a beep; what is put in at once (a paste, a word from an input
// method) keeps as much of itself as fits, in whole characters, and beeps for the rest,
// or is refused whole when not one character fits. A refused change leaves the text and
// its undo history as they were.
class ByteLimit final : public QValidator {
 public:
  ByteLimit(int bytes, QLineEdit* field) : QValidator(field), bytes_(bytes), held_(field->text()) {
    // The toolkit undoes a change the limit refuses, and says so.
    QObject::connect(field, &QLineEdit::inputRejected, field,
                     [] { WinAlarm(HWND_DESKTOP, WA_ERROR); });
  }

  int Bytes() const { return bytes_; }
  void SetBytes(int bytes) { bytes_ = std::max(0, bytes); }

  State validate(QString& input, int& position) const override {
    if (input.size() * 3 <= bytes_ || Utf8Bytes(input) <= bytes_) {
      held_ = input;
      return Acceptable;
    }
    // What was put in is what lies between the parts that the text had before at its
    // start and at its end; the cursor stands at the end of what was put in.
    const qsizetype cursor = std::clamp<qsizetype>(position, 0, input.size());
    qsizetype tail = input.size() - cursor;
    if (tail > held_.size() || QStringView(input).right(tail) != QStringView(held_).right(tail))
      tail = 0;
    const qsizetype headRoom = std::min(held_.size(), input.size()) - tail;
    qsizetype head = 0;
    while (head < headRoom && input[head] == held_[head])
      ++head;
    const qsizetype room = bytes_ - Utf8Bytes(QStringView(input).left(head)) -
                           Utf8Bytes(QStringView(input).right(tail));
    if (room < 0)
      return Invalid;
    const QStringView added = QStringView(input).mid(head, input.size() - tail - head);
    const qsizetype kept = FittingPrefix(added, room);
    if (kept == 0)
      return Invalid;
    input = input.left(head) + added.left(kept).toString() + input.right(tail);
    position = static_cast<int>(head + kept);
    held_ = input;
    WinAlarm(HWND_DESKTOP, WA_ERROR);  // the rest did not fit
    return Acceptable;
  }

 private:
  int bytes_;
  // The text as it was after the last change within the limit.
  mutable QString held_;
};

ByteLimit* LimitOf(const QWidget& field) {
  return field.findChild<ByteLimit*>(QString(), Qt::FindDirectChildrenOnly);
}

class DialogFrame final : public QDialog {
 public:
  DialogFrame(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

  void SetHandle(HWND handle) { handle_ = handle; }

  // The push button Enter presses just now: the focused one, else the default one; none
  // while the list has the focus (it takes Enter itself).
  HWND EnterTarget() const {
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
      if (child == focused)
        return child;
      if ((control->style & BS_DEFAULT) != 0 && target == NULLHANDLE)
        target = child;
    }
    return target;
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      event->accept();
      Dispatch(handle_, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
               MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
      return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      event->accept();
      PressDefault();
      return;
    }
    QWidget::keyPressEvent(event);  // not QDialog's: it has its own idea of Escape and Enter
  }

  void closeEvent(QCloseEvent* event) override {
    event->ignore();  // the dialog procedure decides; by default WM_CLOSE becomes DID_CANCEL
    Dispatch(handle_, WM_CLOSE, nullptr, nullptr);
  }

  void contextMenuEvent(QContextMenuEvent* event) override {
    event->accept();
    ShowSystemMenu(handle_, event->reason() == QContextMenuEvent::Mouse
                                ? event->globalPos()
                                : mapToGlobal(QPoint(0, 0)));
  }

  // The control that has the focus is ringed with a dotted line, drawn on the dialog just
  // outside the control, so that every kind of control shows it alike, whatever the style.
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    const QWidget* focused = focusWidget();
    if (focused == nullptr || focused->parentWidget() != this || !focused->isVisible() ||
        !isActiveWindow())
      return;
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
    painter.drawRect(FocusRing(*focused));
  }

  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::ActivationChange)
      update();
    QDialog::changeEvent(event);
  }

  // Shift+F10, the Menu key and Alt+Space open the system menu wherever the focus is; in
  // the result list, Shift+F10 and the Menu key ask for the list's own menu instead.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (auto* field = qobject_cast<QLineEdit*>(watched); field != nullptr && !field->isReadOnly()) {
      if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (Droppable(*drag->mimeData()))
          drag->acceptProposedAction();
        else
          drag->ignore();
        return true;
      }
      if (event->type() == QEvent::Drop) {
        DropOnField(*field, *static_cast<QDropEvent*>(event));
        return true;
      }
    }
    const bool inList = dynamic_cast<ResultListView*>(watched) != nullptr;
    if (event->type() == QEvent::FocusIn && !inList)
      focusOutsideList_ = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
      ShowDefaultEmphasis();
      if (auto* control = qobject_cast<QWidget*>(watched))
        update(FocusRing(*control).adjusted(-1, -1, 1, 1));
    }
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const bool listMenuKey = key->key() == Qt::Key_Menu ||
                               (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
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
        TabFromList(*static_cast<QWidget*>(watched),
                    key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier);
        return true;
      }
    }
    if (event->type() == QEvent::ContextMenu && !inList &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
      ShowSystemMenu(handle_, mapToGlobal(QPoint(0, 0)));
      return true;
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  // The dotted ring around a control: two pixels outside its rectangle.
  static QRect FocusRing(const QWidget& control) {
    const QRect place = control.geometry();
    return QRect(place.x() - 2, place.y() - 2, place.width() + 3, place.height() + 3);
  }

  // The result list has no tab stop, so F6 (or Shift+F6) leads the keyboard there, to its
  // selected line, else to its first one, which it selects; in the list either key leads
  // back to the control that had the focus before (the first tab stop when none has).
  void SwitchListFocus(bool fromList) {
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
      const QModelIndex line = selected.isEmpty() ? list->model()->index(0, 0) : selected.front();
      list->selectionModel()->setCurrentIndex(line, QItemSelectionModel::ClearAndSelect);
      list->scrollTo(line);
    }
    list->setFocus(Qt::OtherFocusReason);
  }

  // Tab in the list, which is no tab stop, goes on to the tab stop that follows it in the
  // template (Shift+Tab back to the one before it), as from any other control.
  void TabFromList(const QWidget& list, bool forward) {
    const Window* frame = FindWindow(handle_);
    if (frame == nullptr)
      return;
    std::vector<QWidget*> order;
    std::size_t listAt = 0;
    for (HWND child : frame->children) {
      const Window* control = FindWindow(child);
      if (control == nullptr || control->widget == nullptr)
        continue;
      if (control->widget == &list)
        listAt = order.size();
      else if ((control->style & WS_TABSTOP) != 0 && control->widget->isVisible() &&
               control->widget->isEnabled())
        order.push_back(control->widget);
    }
    if (order.empty())
      return;
    // `listAt` is the place of the first tab stop after the list.
    const std::size_t next =
        forward ? listAt % order.size() : (listAt + order.size() - 1) % order.size();
    order[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  }

  // The default emphasis is drawn on the push button Enter would press.
  void ShowDefaultEmphasis() {
    const Window* frame = FindWindow(handle_);
    if (frame == nullptr)
      return;
    const HWND target = EnterTarget();
    for (HWND child : frame->children) {
      const Window* control = FindWindow(child);
      if (control == nullptr)
        continue;
      if (auto* button = qobject_cast<QPushButton*>(control->widget.data()))
        button->setDefault(child == target);
    }
  }

  // An entry field takes one local file or folder, or text.
  static bool Droppable(const QMimeData& data) {
    if (data.hasUrls())
      return data.urls().size() == 1 && data.urls().front().isLocalFile();
    return data.hasText();
  }

  void DropOnField(QLineEdit& field, QDropEvent& event) {
    const QMimeData& data = *event.mimeData();
    event.ignore();
    if (!Droppable(data))
      return;
    if (data.hasUrls()) {
      // A file or folder: the dialog decides what the field becomes.
      const QString path = data.urls().front().toLocalFile();
      const QByteArray bytes = QFile::encodeName(path);
      const Window* record = FindWindow(WindowFromWidget(&field));
      if (record == nullptr)
        return;
      const USHORT kind = QFileInfo(path).isDir() ? DRK_FOLDER : DRK_FILE;
      if (Dispatch(handle_, DM_DROP, MPFROM2SHORT(static_cast<int>(record->id), kind),
                   MPFROMP(bytes.constData())) != nullptr)
        event.acceptProposedAction();
      return;
    }
    // Text goes in where it is dropped, as if typed there: one line of it, and only when
    // the field's text stays within its limit.
    QString dropped = data.text();
    const qsizetype lineEnd = dropped.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
      dropped.truncate(lineEnd);
    const int at = field.cursorPositionAt(event.position().toPoint());
    const QString text = field.text().insert(at, dropped);
    if (text.toUtf8().size() > TextLimit(field)) {
      WinAlarm(HWND_DESKTOP, WA_ERROR);
      return;
    }
    field.setText(text);
    field.setCursorPosition(at + static_cast<int>(dropped.size()));
    event.acceptProposedAction();
  }

  // Enter presses the push button that has the focus, else the default push button.
  void PressDefault() {
    if (const Window* button = FindWindow(EnterTarget())) {
      Dispatch(handle_, WM_COMMAND, MPFROMSHORT(static_cast<int>(button->id)),
               MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
    }
  }

  HWND handle_ = NULLHANDLE;
  // The control outside the result list that had the focus last, which F6 leads back to.
  QPointer<QWidget> focusOutsideList_;
};

// A group box whose title sits in its frame line, the line broken behind the text.
class GroupFrame final : public QGroupBox {
 public:
  GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int indent = metrics.averageCharWidth();
    QRect text;
    if (!title().isEmpty()) {
      text = QRect(indent, 0, metrics.horizontalAdvance(title()) + indent / 2, metrics.height());
      text = text.intersected(rect());
    }
    // An etched line, drawn here rather than by the style, whose group box frame keeps
    // below the title.
    painter.save();
    painter.setClipRegion(QRegion(rect()).subtracted(text.adjusted(-indent / 2, 0, 0, 0)));
    qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true, 1);
    painter.restore();
    if (!text.isEmpty()) {
      style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                            isEnabled(), title(), QPalette::WindowText);
    }
  }
};

// Dialog units to pixels: a quarter of the font's average character width across, an
// eighth of its line height up.
struct DialogUnits {
  double x;
  double y;
};

DialogUnits UnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  return DialogUnits{metrics.averageCharWidth() / 4.0, metrics.height() / 8.0};
}

// A template rectangle (origin lower left, in dialog units) as a Qt rectangle in a parent
// `parentHeight` pixels high (origin upper left).
QRect ToPixels(const DLGTITEM& item, DialogUnits units, int parentHeight) {
  const int left = static_cast<int>(std::lround(item.x * units.x));
  const int right = static_cast<int>(std::lround((item.x + item.cx) * units.x));
  const int bottom = static_cast<int>(std::lround(item.y * units.y));
  const int top = static_cast<int>(std::lround((item.y + item.cy) * units.y));
  return QRect(left, parentHeight - top, right - left, top - bottom);
}

// The title bar, drawn by the window manager or, on Wayland, by the toolkit itself, centres
// the title over the whole width and cuts it off where its buttons begin. These are its
// measures on the common desktops: room for three buttons with their spacing and margin
// at either side (the title is centred, so the buttons' room counts twice), and a title
// font of at least 14 pixels, in bold.
constexpr int kTitleBarButtonsRoom = 3 * 18 + 3 * 5 + 8;
constexpr int kTitleFontPixels = 14;

// How wide a window must be for its whole title to show on its title bar.
int WidthForTitle(const QString& title) {
  if (title.trimmed().isEmpty())
    return 0;
  QFont font = QApplication::font();
  font.setBold(true);
  if (QFontInfo(font).pixelSize() < kTitleFontPixels)
    font.setPixelSize(kTitleFontPixels);
  return QFontMetrics(font).horizontalAdvance(title) + 2 * kTitleBarButtonsRoom;
}

Qt::WindowFlags FrameFlags(ULONG frameFlags) {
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

// Moves a rectangle just enough to lie wholly on `screen` (when it fits at all).
QRect KeptOn(QRect rect, const QRect& screen) {
  if (rect.right() > screen.right())
    rect.moveRight(screen.right());
  if (rect.bottom() > screen.bottom())
    rect.moveBottom(screen.bottom());
  if (rect.left() < screen.left())
    rect.moveLeft(screen.left());
  if (rect.top() < screen.top())
    rect.moveTop(screen.top());
  return rect;
}

QWidget* CreateControl(const DLGTITEM& item, DialogFrame* frame, HWND frameHandle, Window& record) {
  const ULONG kind = item.flStyle & 0xFFFF;
  switch (item.windowClass) {
    case WC_STATIC: {
      if ((kind & 0x000F) == SS_GROUPBOX) {
        auto* box = new GroupFrame(PlainText(item.text), frame);
        box->setFocusPolicy(Qt::NoFocus);
        return box;
      }
      auto* label = new QLabel(PlainText(item.text), frame);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setTextFormat(Qt::PlainText);
      // A label that reaches into the control below it ("Search Results:" over the list's
      // frame) is drawn over it, whole; clicks go through to the control.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      return label;
    }
    case WC_ENTRYFIELD: {
      auto* field = new QLineEdit(frame);
      field->setValidator(new ByteLimit(kDefaultTextLimit, field));
      field->setText(WithinTextLimit(*field, TextFromBytes(item.text)));
      field->setReadOnly((kind & ES_READONLY) != 0);
      field->setFrame((kind & ES_MARGIN) != 0);
      return field;
    }
    case WC_BUTTON: {
      const USHORT id = item.id;
      if ((kind & BS_PRIMARYSTYLES) == BS_AUTOCHECKBOX) {
        auto* box = new QCheckBox(MnemonicText(item.text), frame);
        QObject::connect(box, &QAbstractButton::clicked, box, [frameHandle, id] {
          Dispatch(frameHandle, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), nullptr);
        });
        return box;
      }
      auto* button = new QPushButton(MnemonicText(item.text), frame);
      button->setAutoDefault(false);
      button->setDefault((kind & BS_DEFAULT) != 0);
      QObject::connect(button, &QAbstractButton::clicked, button, [frameHandle, id] {
        Dispatch(frameHandle, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
      });
      return button;
    }
    case WC_LISTBOX: {
      const USHORT id = item.id;
      auto* view = new ResultListView(
          frame,
          [frameHandle, id] {
            const Window* list = FindWindow(WinWindowFromID(frameHandle, id));
            Dispatch(frameHandle, WM_CONTROL, MPFROM2SHORT(id, LN_ENTER),
                     MPFROMHWND(list == nullptr ? NULLHANDLE : list->handle));
          },
          [frameHandle, frame](const QPoint& global, bool byPointer) {
            const QPoint at = frame->mapFromGlobal(global);
            Dispatch(frameHandle, WM_CONTEXTMENU, MPFROM2SHORT(at.x(), at.y()),
                     MPFROM2SHORT(byPointer ? TRUE : FALSE, 0));
          });
      auto* model = new ResultListModel(view->font(), view);
      view->setModel(model);
      if ((kind & LS_HORZSCROLL) == 0)
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      if ((kind & LS_MULTIPLESEL) != 0)
        view->setSelectionMode(QAbstractItemView::MultiSelection);
      record.model = model;
      return view;
    }
    default:
      return nullptr;
  }
}

}  // namespace

void SetTextLimit(QWidget& field, int bytes) {
  if (ByteLimit* limit = LimitOf(field)) {
    limit->SetBytes(bytes);
    auto& edit = static_cast<QLineEdit&>(field);
    if (const QString kept = WithinTextLimit(field, edit.text()); kept != edit.text())
      edit.setText(kept);
  }
}

int TextLimit(const QWidget& field) {
  const ByteLimit* limit = LimitOf(field);
  return limit == nullptr ? kDefaultTextLimit : limit->Bytes();
}

QString WithinTextLimit(const QWidget& field, const QString& text) {
  return text.left(FittingPrefix(text, TextLimit(field)));
}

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

  auto frameWindow = std::make_unique<pm::Window>();
  auto frameWidget = std::make_unique<pm::DialogFrame>(
      ownerRecord == nullptr ? nullptr : ownerRecord->widget.data(),
      pm::FrameFlags(frameItem.hasControlData ? frameItem.controlData : 0));
  pm::DialogFrame* frame = frameWidget.get();
  frame->setWindowTitle(pm::TextFromBytes(frameItem.text));
  frame->setAccessibleName(pm::PlainText(frameItem.text));

  // The frame's size is the size of its inside; the window manager adds its decoration.
  const pm::DialogUnits units = pm::UnitsOf(frame->font());
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QRect desktop = screen == nullptr ? QRect(0, 0, 1024, 768) : screen->geometry();
  QRect outer = pm::ToPixels(frameItem, units, desktop.height());
  outer.translate(desktop.topLeft());
  frame->resize(outer.size());
  frame->move(
      pm::KeptOn(outer, screen == nullptr ? desktop : screen->availableGeometry()).topLeft());

  frameWindow->windowClass = WC_FRAME;
  frameWindow->id = frameItem.id;
  frameWindow->style = frameItem.flStyle;
  frameWindow->parent = parent;
  frameWindow->owner = owner;
  frameWindow->widget = frame;
  frameWindow->topLevel = std::move(frameWidget);
  frameWindow->dialogProc = dialogProc;
  pm::Window& frameRecord = *frameWindow;
  const HWND frameHandle = pm::RegisterWindow(std::move(frameWindow));
  frame->SetHandle(frameHandle);

  QWidget* previousTabStop = nullptr;
  QString previousLabel;
  QLabel* labelJustBefore = nullptr;
  QWidget* firstTabStop = nullptr;
  for (const DLGTITEM& item : dialog->items.subspan(1)) {
    auto control = std::make_unique<pm::Window>();
    QWidget* widget = pm::CreateControl(item, frame, frameHandle, *control);
    if (widget == nullptr)
      continue;
    QRect place = pm::ToPixels(item, units, outer.height());
    if (item.windowClass == WC_ENTRYFIELD && (item.flStyle & ES_MARGIN) != 0) {
      // The margin is drawn around the field's rectangle, not inside it.
      const int margin = frame->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
      place.adjust(-margin, -margin, margin, margin);
    }
    widget->setGeometry(place);
    // Entry fields and the list have no text: they are named by the label before them.
    const QString name = pm::PlainText(item.text);
    widget->setAccessibleName(name.isEmpty() ? previousLabel : name);
    if (item.windowClass == WC_STATIC && !name.isEmpty())
      previousLabel = name.endsWith(u':') ? name.chopped(1) : name;
    // A text label right before a field or the list is its label for assistive tools too
    // (labelled-by and label-for).
    if ((item.windowClass == WC_ENTRYFIELD || item.windowClass == WC_LISTBOX) &&
        labelJustBefore != nullptr)
      labelJustBefore->setBuddy(widget);
    labelJustBefore = qobject_cast<QLabel*>(widget);
    if ((item.flStyle & WS_TABSTOP) != 0) {
      widget->setFocusPolicy(Qt::StrongFocus);
      if (previousTabStop != nullptr)
        QWidget::setTabOrder(previousTabStop, widget);
      previousTabStop = widget;
      if (firstTabStop == nullptr)
        firstTabStop = widget;
    } else if (item.windowClass == WC_ENTRYFIELD || item.windowClass == WC_LISTBOX) {
      widget->setFocusPolicy(Qt::ClickFocus);
    } else {
      widget->setFocusPolicy(Qt::NoFocus);
    }
    widget->setVisible((item.flStyle & WS_VISIBLE) != 0);
    widget->installEventFilter(frame);
    control->windowClass = item.windowClass;
    control->id = item.id;
    control->style = item.flStyle;
    control->parent = frameHandle;
    control->owner = frameHandle;
    control->widget = widget;
    pm::RegisterWindow(std::move(control));
  }
  for (QLabel* label : frame->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    label->raise();
  if (frameItem.hasControlData && (frameItem.controlData & FCF_SYSMENU) != 0)
    pm::CreateSystemMenu(frameRecord);
  // The dialog procedure is told which control would take the first focus.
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
  // A window widened for its title keeps its controls in the middle, as the template has
  // them.
  if (frameItem.hasControlData && (frameItem.controlData & FCF_TITLEBAR) != 0) {
    const int wider = pm::WidthForTitle(frame->windowTitle()) - frame->width();
    if (wider > 0) {
      frame->resize(frame->width() + wider, frame->height());
      for (QWidget* control : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        control->move(control->x() + wider / 2, control->y());
    }
  }
  frame->setMinimumSize(frame->size());
  if (ownerRecord != nullptr)
    frame->setWindowModality(Qt::ApplicationModal);
  if ((frameItem.flStyle & WS_VISIBLE) != 0) {
    frame->show();
    frame->activateWindow();
    // Now that the decoration is known, keep the whole window on the screen.
    if (screen != nullptr) {
      const QRect available = screen->availableGeometry();
      const QRect whole = frame->frameGeometry();
      const QRect kept = pm::KeptOn(whole, available);
      if (kept != whole)
        frame->move(frame->pos() + (kept.topLeft() - whole.topLeft()));
    }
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
