// The controls a dialog template names: how each kind is made, and how it answers messages.
#include "platform/pm/controls.h"

#include <qdrawutil.h>
#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/pm/announcement.h"
#include "platform/pm/paced_repaint.h"
#include "platform/pm/pm.h"
#include "platform/pm/result_list.h"
#include "platform/pm/text_conversion.h"
#include "platform/pm/text_limit.h"

namespace pm {
namespace {

// A button's notification of a click (high word of a WM_CONTROL's first parameter).
constexpr USHORT BN_CLICKED = 1;
// The low bits of a static control's style, which say what kind of static it is.
constexpr ULONG kStaticKindBits = 0x000F;
// Room for the description of a list's line: the longest path the host allows (4,096
// bytes with its zero) and the words around it.
constexpr std::size_t kDescriptionBytes = 4096 + 256;

// A group box whose title sits in its frame line, the line broken behind the text.
class GroupFrame final : public QGroupBox {
 public:
  GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  // Nothing of the base class's painting is used, so the line and the title drawn here are all
  // that shows of the frame.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int indent = metrics.averageCharWidth();
    QRect text;
    if (!title().isEmpty()) {
      // The title starts one average character from the left and has half a character to spare on
      // the right. With an average width of 8 and a title 40 wide, the rectangle starts at 8 and
      // is 44 wide.
      text = QRect(indent, 0, metrics.horizontalAdvance(title()) + indent / 2, metrics.height());
      // Keeps the title's place inside the box when the box is smaller than its text.
      text = text.intersected(rect());
    }
    // An etched line, drawn here rather than by the style, whose group box frame keeps
    // below the title.
    painter.save();
    // The cut begins half a character left of the title, at 4 in the example above, so the line
    // stops short of the text on both sides. Without a title the rectangle has no height, nothing
    // is cut out, and the line is closed.
    painter.setClipRegion(QRegion(rect()).subtracted(text.adjusted(-indent / 2, 0, 0, 0)));
    // The top edge moves down by half the text's height, so that the line meets the title at its
    // middle: 8 pixels for a font 16 high.
    qDrawShadeRect(&painter, rect().adjusted(0, metrics.height() / 2, 0, 0), palette(), true, 1);
    // Lifts the clip again: it leaves out exactly the place where the title is drawn next.
    painter.restore();
    if (!text.isEmpty()) {
      style()->drawItemText(&painter, text, Qt::AlignLeft | Qt::AlignVCenter, palette(),
                            isEnabled(), title(), QPalette::WindowText);
    }
  }
};

// A check box whose letter (Alt and the underlined letter) ticks or clears it at once. The
// toolkit's own animates the click and changes the box a tenth of a second later, so that an
// Enter typed right after the letter would search without what the box was just set to.
class CheckBox final : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;

 protected:
  bool event(QEvent* event) override {
    // A letter that several widgets share arrives as an ambiguous shortcut. It is left to the
    // toolkit, so that it does not tick this box.
    if (event->type() == QEvent::Shortcut && !static_cast<QShortcutEvent*>(event)->isAmbiguous()) {
      setFocus(Qt::ShortcutFocusReason);
      // The box changes and its clicked signal runs before this returns, so the dialog has its
      // WM_CONTROL before the next key is handled.
      click();
      return true;
    }
    return QCheckBox::event(event);
  }
};

// The window procedures of the controls. A control whose widget is gone answers nothing.
MRESULT EntryFieldMessage(Window& window, ULONG message, MPARAM mp1, MPARAM) {
  if (window.widget == nullptr)
    return nullptr;
  switch (message) {
    case EM_SETTEXTLIMIT:
      SetTextLimit(*static_cast<QLineEdit*>(window.widget.data()), SHORT1FROMMP(mp1));
      return MRFROMLONG(TRUE);
    case EM_CLEAR:
      ClearEntrySelection(window);
      return MRFROMLONG(TRUE);
    default:
      return nullptr;
  }
}

MRESULT ButtonMessage(Window& window, ULONG message, MPARAM mp1, MPARAM) {
  if (window.widget == nullptr)
    return nullptr;
  auto* button = static_cast<QAbstractButton*>(window.widget.data());
  // Null for a push button, which has no check state: BM_SETCHECK then changes nothing and answers
  // 0.
  auto* checkBox = qobject_cast<QCheckBox*>(button);
  switch (message) {
    case BM_QUERYCHECK:
      return MRFROMLONG(ButtonCheck(window));
    case BM_SETCHECK: {
      if (checkBox == nullptr)
        return MRFROMLONG(0);
      // Read before the box changes, because the answer is the state it had.
      const LONG previous = checkBox->isChecked() ? 1 : 0;
      // 0 clears the box, 2 makes it indeterminate and any other value ticks it.
      checkBox->setCheckState(SHORT1FROMMP(mp1) == 0   ? Qt::Unchecked
                              : SHORT1FROMMP(mp1) == 2 ? Qt::PartiallyChecked
                                                       : Qt::Checked);
      return MRFROMLONG(previous);
    }
    case BM_CLICK:
      // Goes through the widget, so the dialog gets the same message as for a user's click, before
      // this returns. A disabled button does nothing.
      button->click();
      return nullptr;
    default:
      return nullptr;
  }
}

MRESULT ListMessage(Window& window, ULONG message, MPARAM mp1, MPARAM mp2) {
  if (window.widget == nullptr)
    return nullptr;
  switch (message) {
    case LM_INSERTITEM: {
      const auto* text = static_cast<const char*>(PVOIDFROMMP(mp2));
      // The position is a signed 16-bit value in the low half of mp1. LIT_END is negative and
      // would not compare equal without the cast.
      if (static_cast<SHORT>(SHORT1FROMMP(mp1)) != LIT_END || text == nullptr)
        return MRFROMLONG(LIT_ERROR);  // only appending is supported
      return MRFROMLONG(ListAppend(window, std::string_view(text)));
    }
    case LM_DELETEALL:
      ListClear(window);
      return MRFROMLONG(TRUE);
    case LM_QUERYITEMCOUNT:
      return MRFROMLONG(ListCount(window));
    case LM_QUERYSELECTION: {
      // LIT_FIRST is recognized in the low 16 bits, as a caller packs it who passes a short. Any
      // other value is read as a full long, so that rows past 32,767 can be named.
      const bool fromStart = static_cast<SHORT>(SHORT1FROMMP(mp1)) == LIT_FIRST;
      return MRFROMLONG(
          ListSelected(window, fromStart ? LIT_FIRST : static_cast<LONG>(LONGFROMMP(mp1))));
    }
    case LM_QUERYITEMTEXTLENGTH: {
      const std::string_view line = ListText(window, static_cast<LONG>(LONGFROMMP(mp1)));
      // The closing zero is not counted, so a buffer for LM_QUERYITEMTEXT needs one byte more than
      // this answer.
      return MRFROMLONG(static_cast<LONG>(line.size()));
    }
    case LM_QUERYITEMTEXT: {
      const std::string_view line = ListText(window, static_cast<LONG>(LONGFROMMP(mp1)));
      const auto* text = static_cast<const LISTITEMTEXT*>(PVOIDFROMMP(mp2));
      // At least one byte must be there for the closing zero, and the subtraction below relies on
      // it.
      if (text == nullptr || text->buffer == nullptr || text->bufferLength == 0)
        return MRFROMLONG(0);
      // A line too long for the buffer is cut: of 10 bytes, a buffer of 8 gets 7 and the zero, and
      // the answer is 7. The cut counts bytes, not characters.
      const std::size_t length = std::min<std::size_t>(line.size(), text->bufferLength - 1);
      std::memcpy(text->buffer, line.data(), length);
      text->buffer[length] = '\0';
      return MRFROMLONG(static_cast<LONG>(length));
    }
    case LM_SELECTITEM: {
      ResultListModel& model = *window.model;
      auto* view = static_cast<ResultListView*>(window.widget.data());
      // This message works on the model directly, so it has to commit by itself before the row is
      // checked against the count, as the shared list functions do.
      model.Commit();
      const LONG row = static_cast<LONG>(LONGFROMMP(mp1));
      if (row < 0 || row >= model.Count())
        return MRFROMLONG(FALSE);
      const QModelIndex index = model.index(row);
      if (LONGFROMMP(mp2) != 0) {
        // Selecting makes the line the current one and drops every other selection, also in a list
        // that allows several.
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        view->scrollTo(index);
      } else {
        // Deselecting touches this row alone: other selected lines and the current line stay as
        // they are.
        view->selectionModel()->select(index, QItemSelectionModel::Deselect);
      }
      return MRFROMLONG(TRUE);
    }
    default:
      return nullptr;
  }
}

std::unique_ptr<Window> CreateStatic(const DLGTITEM& item, QWidget& frame) {
  auto record = std::make_unique<Window>();
  // Only the low bits tell the kind; the others are masked off, so that further style flags do not
  // spoil the comparison. Every kind but the group box becomes a label.
  if ((item.flStyle & kStaticKindBits) == SS_GROUPBOX) {
    auto* box = new GroupFrame(PlainText(item.text), &frame);
    box->setFocusPolicy(Qt::NoFocus);
    record->widget = box;
    return record;
  }
  // A label's mnemonic is the key of the control it names (its buddy, see the layout).
  auto* label = new QLabel(LabelText(item.text), &frame);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Left to itself a label guesses the format, and a text that looks like markup would lose its
  // tags.
  label->setTextFormat(Qt::PlainText);
  record->widget = label;
  return record;
}

std::unique_ptr<Window> CreateEntryField(const DLGTITEM& item, QWidget& frame) {
  auto* field = new QLineEdit(&frame);
  // The limit comes before the text, because WithinTextLimit fits the template's text to the limit
  // the field holds at that moment.
  LimitNewField(*field);
  field->setText(WithinTextLimit(*field, TextFromBytes(item.text)));
  field->setReadOnly((item.flStyle & ES_READONLY) != 0);
  field->setFrame((item.flStyle & ES_MARGIN) != 0);
  auto record = std::make_unique<Window>();
  record->widget = field;
  record->procedure = EntryFieldMessage;
  return record;
}

std::unique_ptr<Window> CreateButton(const DLGTITEM& item, QWidget& frame, HWND frameHandle) {
  // Copied out of the template item, since the click handlers below run long after this call.
  const USHORT id = item.id;
  auto record = std::make_unique<Window>();
  record->procedure = ButtonMessage;
  if ((item.flStyle & BS_PRIMARYSTYLES) == BS_AUTOCHECKBOX) {
    auto* box = new CheckBox(MnemonicText(item.text), &frame);
    // Connected to clicked rather than to a change of state, so a BM_SETCHECK from the program
    // sends the dialog no notification. The handler holds the frame's handle and the id, not
    // pointers to records.
    QObject::connect(box, &QAbstractButton::clicked, box, [frameHandle, id] {
      Dispatch(frameHandle, WM_CONTROL, MPFROM2SHORT(id, BN_CLICKED), nullptr);
    });
    record->widget = box;
    return record;
  }
  auto* button = new QPushButton(MnemonicText(item.text), &frame);
  // In a dialog Qt makes push buttons take over the default role by themselves. That is switched
  // off, because DialogFrame::ShowDefaultEmphasis decides which button has it.
  button->setAutoDefault(false);
  button->setDefault((item.flStyle & BS_DEFAULT) != 0);
  QObject::connect(button, &QAbstractButton::clicked, button, [frameHandle, id] {
    Dispatch(frameHandle, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
  });
  record->widget = button;
  return record;
}

std::unique_ptr<Window> CreateList(const DLGTITEM& item, QWidget& frame, HWND frameHandle) {
  const USHORT id = item.id;
  QWidget* frameWidget = &frame;
  auto* view = new ResultListView(
      &frame,
      [frameHandle, id] {
        // Looked up by id when the line is opened: the list's record is not registered yet while
        // this handler is being made.
        const Window* list = FindWindow(WinWindowFromID(frameHandle, id));
        Dispatch(frameHandle, WM_CONTROL, MPFROM2SHORT(id, LN_ENTER),
                 MPFROMHWND(list == nullptr ? NULLHANDLE : list->handle));
      },
      [frameHandle, frameWidget](const QPoint& global, bool byPointer) {
        // The view reports a place on the screen, while the message carries it relative to the
        // frame, as two shorts.
        const QPoint at = frameWidget->mapFromGlobal(global);
        Dispatch(frameHandle, WM_CONTEXTMENU, MPFROM2SHORT(at.x(), at.y()),
                 MPFROM2SHORT(byPointer ? TRUE : FALSE, 0));
      },
      [frameHandle, id](int row) {
        // The dialog procedure writes into this buffer while Dispatch runs. It starts as zeros, so
        // a procedure that writes no text leaves an empty one.
        std::string text(kDescriptionBytes, '\0');
        ITEMDESCRIPTION item{row, ITEM_TEXT, static_cast<ULONG>(text.size()), text.data()};
        // The kind is preset to ITEM_TEXT, so the dialog has to change it for a separator only. An
        // answer of FALSE gives an empty description.
        if (LONGFROMMR(Dispatch(frameHandle, WM_DESCRIBEITEM, MPFROMSHORT(id), MPFROMP(&item))) ==
            FALSE)
          return LineDescription{};
        // Cuts the string at the first zero; otherwise the conversion would take in the unused
        // rest of the buffer.
        text.resize(std::strlen(text.c_str()));
        return LineDescription{item.kind == ITEM_SEPARATOR, TextFromBytes(text)};
      });
  // The view is the model's parent and deletes it, which is why ListModel asks for the widget
  // before it hands out the model.
  auto* model = new ResultListModel(view->font(), InPacedRepaint, view);
  view->setModel(model);
  if ((item.flStyle & LS_HORZSCROLL) == 0)
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  if ((item.flStyle & LS_MULTIPLESEL) != 0)
    view->setSelectionMode(QAbstractItemView::MultiSelection);
  auto record = std::make_unique<Window>();
  record->widget = view;
  record->model = model;
  record->procedure = ListMessage;
  return record;
}

}  // namespace

void ClearEntrySelection(Window& field) {
  auto* edit = qobject_cast<QLineEdit*>(field.widget.data());
  // Deletes the selection also in a read-only field: the program asks, not the user. A text
  // not yet shown has no selection.
  if (edit == nullptr || field.textPending || !edit->hasSelectedText())
    return;
  QString text = edit->text();
  // Read before setText, which drops the selection and moves the cursor. With "cd" selected in
  // "abcdef" the start is 2, the text becomes "abef" and the cursor goes back to 2.
  const int start = edit->selectionStart();
  text.remove(start, edit->selectedText().size());
  edit->setText(text);
  edit->setCursorPosition(start);
  ScreenChanged();
}

void AnnounceEntryText(Window& field, std::string_view more) {
  auto* edit = qobject_cast<QLineEdit*>(field.widget.data());
  if (edit == nullptr)
    return;
  // While a text is deferred the widget still holds the older one, so the pending text is what
  // gets spoken. An empty text announces nothing.
  Announce(*edit, field.textPending ? field.pendingText : edit->text(),
           more.empty() ? QString() : TextFromBytes(more));
}

LONG ButtonCheck(const Window& button) {
  const auto* checkBox = qobject_cast<const QCheckBox*>(button.widget.data());
  if (checkBox == nullptr)
    return 0;
  return checkBox->checkState() == Qt::Checked            ? 1
         : checkBox->checkState() == Qt::PartiallyChecked ? 2
                                                          : 0;
}

namespace {
// The model of a list whose widget still stands, or nullptr.
ResultListModel* ListModel(const Window& list) {
  // The model goes with its view, so the widget tells whether the model may still be used.
  return list.widget == nullptr ? nullptr : list.model;
}
}  // namespace

LONG ListAppend(Window& list, std::string_view text) {
  ResultListModel* model = ListModel(list);
  if (model == nullptr)
    return LIT_ERROR;
  // There is no Commit here: the functions that read the list commit first, so a run of appended
  // lines need not be committed one by one.
  const int index = model->Append(text);
  ScreenChanged();
  return index;
}

void ListClear(Window& list) {
  ResultListModel* model = ListModel(list);
  if (model == nullptr)
    return;
  model->RemoveAll();
  ScreenChanged();
}

LONG ListCount(Window& list) {
  ResultListModel* model = ListModel(list);
  if (model == nullptr)
    return 0;
  // Comes before the count, so that lines appended just before are in it.
  model->Commit();
  return model->Count();
}

LONG ListSelected(Window& list, LONG after) {
  ResultListModel* model = ListModel(list);
  if (model == nullptr)
    return LIT_NONE;
  model->Commit();
  const auto* view = static_cast<const ResultListView*>(list.widget.data());
  LONG first = LIT_NONE;
  // The selected indexes come in no promised order, so all are looked at and the lowest row above
  // `after` wins. With rows 7, 2 and 5 selected, LIT_FIRST gives 2, then 2 gives 5, 5 gives 7, and
  // 7 gives LIT_NONE. A caller walks the selection this way, passing each answer back in.
  for (const QModelIndex& selected : view->selectionModel()->selectedIndexes()) {
    if (selected.row() > after && (first == LIT_NONE || selected.row() < first))
      first = selected.row();
  }
  return first;
}

std::string_view ListText(Window& list, LONG index) {
  ResultListModel* model = ListModel(list);
  if (model == nullptr)
    return {};
  // Commit first, then take the view: the bytes handed out belong to the model, and the caller
  // reads them after this returns.
  model->Commit();
  if (index < 0 || index >= model->Count())
    return {};
  return model->Line(index);
}

std::unique_ptr<Window> CreateControl(const DLGTITEM& item, QWidget& frame, HWND frameHandle) {
  std::unique_ptr<Window> control;
  switch (item.windowClass) {
    case WC_STATIC:
      control = CreateStatic(item, frame);
      break;
    case WC_ENTRYFIELD:
      control = CreateEntryField(item, frame);
      break;
    case WC_BUTTON:
      control = CreateButton(item, frame, frameHandle);
      break;
    case WC_LISTBOX:
      control = CreateList(item, frame, frameHandle);
      break;
    default:
      return nullptr;
  }
  // The makers above set the widget and, where the kind has them, the procedure and the model.
  // What all kinds share is filled in here, in one place. The frame is both parent and owner;
  // EnterTarget relies on the parent to tell its own controls from another window's.
  control->windowClass = item.windowClass;
  control->id = item.id;
  control->style = item.flStyle;
  control->parent = frameHandle;
  control->owner = frameHandle;
  return control;
}

}  // namespace pm
