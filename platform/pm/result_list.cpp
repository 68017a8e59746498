#include "platform/pm/result_list.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "platform/allocation.h"
#include "platform/pm/pm.h"
#include "platform/pm/text_conversion.h"
#include "platform/utf8.h"

namespace pm {
namespace {

// Room left around a line's text.
constexpr int kTextMargin = 4;
// What the window must still be able to allocate once the list has taken its share: the
// toolkit checks none of its own allocations, so the list stops taking lines while this
// much is left.
constexpr std::size_t kToolkitReserve = 32u << 20;

// The names the marks show: the abbreviations of the C0 control characters, of DEL, and
// of the characters that steer the direction of text.
constexpr const char16_t* kControlNames[] = {
    u"NUL", u"SOH", u"STX", u"ETX", u"EOT", u"ENQ", u"ACK", u"BEL", u"BS",  u"HT",  u"LF",
    u"VT",  u"FF",  u"CR",  u"SO",  u"SI",  u"DLE", u"DC1", u"DC2", u"DC3", u"DC4", u"NAK",
    u"SYN", u"ETB", u"CAN", u"EM",  u"SUB", u"ESC", u"FS",  u"GS",  u"RS",  u"US"};
constexpr char16_t kDelete = 0x7F;
struct DirectionMark {
  char16_t character;
  const char16_t* name;
};
constexpr DirectionMark kDirectionMarks[] = {
    {u'\u061C', u"ALM"}, {u'\u200E', u"LRM"}, {u'\u200F', u"RLM"}, {u'\u202A', u"LRE"},
    {u'\u202B', u"RLE"}, {u'\u202C', u"PDF"}, {u'\u202D', u"LRO"}, {u'\u202E', u"RLO"},
    {u'\u2066', u"LRI"}, {u'\u2067', u"RLI"}, {u'\u2068', u"FSI"}, {u'\u2069', u"PDI"},
};
// The shortest UTF-8 form of a direction character.
constexpr int kShortestMarkBytes = 2;

// A mark is its name in capitals on a tinted box: the capitals as tall as the list's
// lower-case letters and in the colour of its text, so that a mark reads as easily as the
// text around it and is never taken for it. The box reaches this far beyond the letters,
// and leaves this much room to the characters beside it.
constexpr int kMarkPadding = 2;
constexpr int kMarkGap = 1;
// How much of the text colour the box's tint takes, out of 255.
constexpr int kMarkTint = 56;

// The name of the mark a character is shown as, or nullptr for one shown as itself.
const char16_t* MarkName(char32_t character) {
  if (character < std::size(kControlNames))
    return kControlNames[character];
  if (character == kDelete)
    return u"DEL";
  for (const DirectionMark& mark : kDirectionMarks) {
    if (mark.character == character)
      return mark.name;
  }
  return nullptr;
}

// The font of the marks' names: the list's, scaled so that its capitals stand as tall as
// the list's lower-case letters.
QFont MarkFont(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal capitals = metrics.tightBoundingRect(QStringLiteral("H")).height();
  const qreal small = metrics.tightBoundingRect(QStringLiteral("x")).height();
  QFont marks = font;
  if (capitals > 0 && small > 0 && small < capitals)
    marks.setPixelSize(
        std::max(1, static_cast<int>(std::ceil(QFontInfo(font).pixelSize() * small / capitals))));
  return marks;
}

int MarkWidth(const QFontMetrics& markMetrics, const char16_t* name) {
  return markMetrics.horizontalAdvance(QString::fromUtf16(name)) + 2 * (kMarkPadding + kMarkGap);
}

}  // namespace

std::vector<ShownPiece> ShownPieces(std::string_view bytes) {
  const QString text = TextFromBytes(bytes);
  std::vector<ShownPiece> pieces;
  qsizetype runStart = 0;
  for (qsizetype at = 0; at < text.size(); ++at) {
    const char16_t* name = MarkName(text[at].unicode());
    if (name == nullptr)
      continue;
    if (at > runStart)
      pieces.push_back(ShownPiece{text.mid(runStart, at - runStart), false});
    pieces.push_back(ShownPiece{QString::fromUtf16(name), true});
    runStart = at + 1;
  }
  if (runStart < text.size())
    pieces.push_back(ShownPiece{text.mid(runStart), false});
  return pieces;
}

QString LeftToRight(const QString& run) {
  // With every direction character of the line shown as its mark, nothing inside a run can
  // end the override, so its characters stand in the order of the bytes.
  return QChar(u'\u202D') + run + QChar(u'\u202C');
}

ResultListModel::ResultListModel(const QFont& font, RepaintingNow repaintingNow, QObject* parent)
    : QAbstractListModel(parent),
      repaintingNow_(repaintingNow),
      metrics_(font),
      markMetrics_(MarkFont(font)) {
  for (int byte = 0; byte < 128; ++byte) {
    const char16_t* name = MarkName(static_cast<char32_t>(byte));
    asciiAdvance_[static_cast<std::size_t>(byte)] =
        name != nullptr ? MarkWidth(markMetrics_, name)
                        : metrics_.horizontalAdvance(QChar(static_cast<char16_t>(byte)));
  }
  // Any other byte is part of a character of its own (Latin-1) or of a longer one; none of
  // them draws wider than the font's widest character, save the marks of the direction
  // characters, which stand for at least two bytes.
  int widest = metrics_.maxWidth();
  for (const int advance : asciiAdvance_)
    widest = std::max(widest, advance);
  for (int latin1 = 0x80; latin1 < 0x100; ++latin1)
    widest = std::max(widest, metrics_.horizontalAdvance(QChar(static_cast<char16_t>(latin1))));
  for (const DirectionMark& mark : kDirectionMarks)
    widest = std::max(
        widest, (MarkWidth(markMetrics_, mark.name) + kShortestMarkBytes - 1) / kShortestMarkBytes);
  widestByte_ = widest;
}

int ResultListModel::Exhausted() {
  // Memory seldom comes back while a search runs: the lines after this one are refused
  // without asking the heap again, until the list is emptied.
  exhausted_ = true;
  return LIT_MEMERROR;
}

bool ResultListModel::Reserve(std::size_t bytes) {
  // The heap must hold what is asked for and the toolkit's reserve besides; trying the
  // reserve and giving it back at once is how to find out.
  void* probe = std::malloc(bytes + kToolkitReserve);
  if (probe == nullptr)
    return false;
  std::free(probe);
  return true;
}

int ResultListModel::Append(std::string_view bytes) {
  if (exhausted_ || !tessik::MayAllocate(tessik::AllocationSite::kListLine))
    return LIT_MEMERROR;
  if (count_ == INT_MAX)
    return LIT_ERROR;
  try {
    const std::size_t line = static_cast<std::size_t>(count_);
    if (line % kChunkLines == 0 && line / kChunkLines == starts_.size()) {
      if (!Reserve(kChunkLines * sizeof(std::uint64_t)))
        return Exhausted();
      starts_.reserve(starts_.size() + 1);
      starts_.push_back(std::make_unique_for_overwrite<std::uint64_t[]>(kChunkLines));
    }
    // A line never straddles two blocks: one that does not fit starts the next block.
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes.size()) {
      const std::size_t size = std::max(kBlockBytes, bytes.size());
      if (!Reserve(size))
        return Exhausted();
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size, 0});
    }
  } catch (const std::bad_alloc&) {
    return Exhausted();  // what was made for the line stays, empty
  }
  Block& block = blocks_.back();
  const std::size_t line = static_cast<std::size_t>(count_);
  starts_[line / kChunkLines][line % kChunkLines] =
      (static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | block.used;
  if (!bytes.empty())
    std::memcpy(block.bytes.get() + block.used, bytes.data(), bytes.size());
  block.used += bytes.size();
  ++count_;
  if (!commitPending_) {
    commitPending_ = true;
    QTimer::singleShot(0, this, [this] { CommitWhenIdle(); });
  }
  return count_ - 1;
}

void ResultListModel::RemoveAll() {
  beginResetModel();
  std::vector<Block>().swap(blocks_);
  std::vector<std::unique_ptr<std::uint64_t[]>>().swap(starts_);
  count_ = 0;
  shown_ = 0;
  widestPixels_ = 0;
  exhausted_ = false;
  endResetModel();
}

void ResultListModel::CommitWhenIdle() {
  // A search lets the window repaint now and then; the repaint decides then how often the
  // list is laid out anew, so the new lines wait for the program to be idle.
  if (repaintingNow_()) {
    QTimer::singleShot(0, this, [this] { CommitWhenIdle(); });
    return;
  }
  commitPending_ = false;
  Commit();
}

int ResultListModel::CharacterAdvance(char32_t character) {
  if (character < 128)
    return asciiAdvance_[character];
  const auto known = advances_.find(character);
  if (known != advances_.end())
    return known->second;
  const char16_t* name = MarkName(character);
  const int advance = name != nullptr
                          ? MarkWidth(markMetrics_, name)
                          : metrics_.horizontalAdvance(QString::fromUcs4(&character, 1));
  advances_.emplace(character, advance);
  return advance;
}

int ResultListModel::LineWidth(std::string_view bytes) {
  // The sum of the characters' own advances: what the line takes when drawn, but for
  // kerning, which the margins around a line leave room for. Measuring the line as a whole
  // would cost a thousand times more.
  long long width = 0;
  bool ascii = true;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 128) {
      ascii = false;
      break;
    }
    width += asciiAdvance_[value];
  }
  if (!ascii) {
    width = 0;
    for (const char32_t character : TextFromBytes(bytes).toUcs4())
      width += CharacterAdvance(character);
  }
  return static_cast<int>(std::min<long long>(width, INT_MAX));
}

bool ResultListModel::Commit() {
  if (count_ == shown_)
    return false;
  // The scroll range must reach the end of the widest line. No byte draws wider than
  // `widestByte_`, so a line is looked at only when its length allows it to be wider than
  // the widest so far, which after the first few lines is seldom the case.
  for (int row = shown_; row < count_; ++row) {
    const std::string_view line = Line(row);
    if (static_cast<long long>(line.size()) * widestByte_ > widestPixels_)
      widestPixels_ = std::max(widestPixels_, LineWidth(line));
  }
  beginInsertRows(QModelIndex(), shown_, count_ - 1);
  shown_ = count_;
  endInsertRows();
  return true;
}

std::string_view ResultListModel::Line(int index) const {
  const std::size_t row = static_cast<std::size_t>(index);
  const std::uint64_t start = starts_[row / kChunkLines][row % kChunkLines];
  const std::size_t block = static_cast<std::size_t>(start >> 32);
  const std::size_t begin = static_cast<std::size_t>(start & 0xFFFFFFFFu);
  // A line ends where the next begins in its block, or where its block's bytes end.
  std::size_t end = blocks_[block].used;
  if (row + 1 < static_cast<std::size_t>(count_)) {
    const std::uint64_t next = starts_[(row + 1) / kChunkLines][(row + 1) % kChunkLines];
    if ((next >> 32) == block)
      end = static_cast<std::size_t>(next & 0xFFFFFFFFu);
  }
  return std::string_view(blocks_[block].bytes.get() + begin, end - begin);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_)
    return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return TextFromBytes(Line(index.row()));
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------------------
// Accessibility: the list is a list, each line an item named by its text.

namespace {

class AccessibleRow final : public QAccessibleInterface {
 public:
  AccessibleRow(ResultListView* view, int row) : view_(view), row_(row) {}

  const ResultListView* View() const { return view_; }
  int Row() const { return row_; }

  bool isValid() const override {
    return view_ != nullptr && view_->model() != nullptr && row_ < view_->model()->rowCount();
  }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return view_ == nullptr ? nullptr : view_->windowHandle(); }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(view_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text kind) const override {
    if (!isValid())
      return {};
    switch (kind) {
      case QAccessible::Name:
      case QAccessible::Value:
        return view_->model()->index(row_, 0).data().toString();
      case QAccessible::Description:
        return view_->Describe(row_).text;
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid())
      return {};
    const QRect local = view_->visualRect(view_->model()->index(row_, 0));
    return QRect(view_->viewport()->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    return isValid() && view_->Describe(row_).separator ? QAccessible::Separator
                                                        : QAccessible::ListItem;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.selectable = true;
    state.focusable = true;
    if (!isValid())
      return state;
    const QModelIndex index = view_->model()->index(row_, 0);
    state.selected = view_->selectionModel()->isSelected(index);
    state.focused = view_->hasFocus() && view_->currentIndex() == index;
    const QRect shown = view_->visualRect(index);
    state.invisible = !view_->viewport()->rect().intersects(shown);
    state.offscreen = state.invisible;
    return state;
  }

 private:
  QPointer<ResultListView> view_;
  int row_;
};

class AccessibleList final : public QAccessibleWidget {
 public:
  explicit AccessibleList(ResultListView* view) : QAccessibleWidget(view, QAccessible::List) {}

  ResultListView* View() const { return static_cast<ResultListView*>(widget()); }

  int childCount() const override {
    return View()->model() == nullptr ? 0 : View()->model()->rowCount();
  }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount())
      return nullptr;
    return View()->AccessibleRow(index);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return View()->AccessibleRowIndex(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint local = View()->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = View()->indexAt(local);
    return index.isValid() ? View()->AccessibleRow(index.row()) : nullptr;
  }
};

QAccessibleInterface* ListFactory(const QString&, QObject* object) {
  if (auto* view = dynamic_cast<ResultListView*>(object))
    return new AccessibleList(view);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The view.

ResultListView::ResultListView(QWidget* parent, std::function<void()> enter,
                               std::function<void(const QPoint&, bool)> menu,
                               std::function<LineDescription(int)> describe)
    : QAbstractItemView(parent),
      enter_(std::move(enter)),
      menu_(std::move(menu)),
      describe_(std::move(describe)) {
  // Installed with every list: the factories go with the application object, and a
  // factory installed twice is kept once.
  QAccessible::installFactory(ListFactory);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setLayoutDirection(Qt::LeftToRight);
  markFont_ = MarkFont(font());
  markMetrics_ = QFontMetrics(markFont_);
  connect(this, &QAbstractItemView::doubleClicked, this, [this] { enter_(); });
}

ResultListView::~ResultListView() {
  ForgetAccessibleRows();
}

void ResultListView::setModel(QAbstractItemModel* model) {
  lines_ = dynamic_cast<ResultListModel*>(model);
  QAbstractItemView::setModel(model);
  updateGeometries();
}

int ResultListView::RowHeight() const {
  return fontMetrics().height() + 2;
}

int ResultListView::TopRow() const {
  return verticalScrollBar()->value();
}

int ResultListView::VisibleRows() const {
  return std::max(1, viewport()->height() / RowHeight());
}

void ResultListView::LayOutNow() {
  updateGeometries();
  viewport()->update();
}

void ResultListView::updateGeometries() {
  const int rows = model() == nullptr ? 0 : model()->rowCount();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setSingleStep(1);
  vertical->setPageStep(VisibleRows());
  vertical->setRange(0, std::max(0, rows - VisibleRows()));
  QScrollBar* horizontal = horizontalScrollBar();
  const int width = lines_ == nullptr ? 0 : lines_->WidestPixels() + 2 * kTextMargin;
  horizontal->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
  horizontal->setPageStep(viewport()->width());
  horizontal->setRange(0, std::max(0, width - viewport()->width()));
  QAbstractItemView::updateGeometries();
}

void ResultListView::rowsInserted(const QModelIndex& parent, int start, int end) {
  QAbstractItemView::rowsInserted(parent, start, end);
  updateGeometries();
  viewport()->update();
}

void ResultListView::reset() {
  ForgetAccessibleRows();
  QAbstractItemView::reset();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  updateGeometries();
  viewport()->update();
}

void ResultListView::scrollContentsBy(int, int) {
  viewport()->update();
}

QRect ResultListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model())
    return {};
  const long long y = static_cast<long long>(index.row() - TopRow()) * RowHeight();
  if (y < INT_MIN / 2 || y > INT_MAX / 2)
    return {};  // far out of sight
  const int width = std::max(viewport()->width(),
                             (lines_ == nullptr ? 0 : lines_->WidestPixels()) + 2 * kTextMargin);
  return QRect(-horizontalOffset(), static_cast<int>(y), width, RowHeight());
}

void ResultListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid())
    return;
  const int row = index.row();
  const int top = TopRow();
  const int visible = VisibleRows();
  switch (hint) {
    case PositionAtTop:
      verticalScrollBar()->setValue(row);
      break;
    case PositionAtBottom:
      verticalScrollBar()->setValue(row - visible + 1);
      break;
    case PositionAtCenter:
      verticalScrollBar()->setValue(row - visible / 2);
      break;
    case EnsureVisible:
      if (row < top)
        verticalScrollBar()->setValue(row);
      else if (row >= top + visible)
        verticalScrollBar()->setValue(row - visible + 1);
      break;
  }
}

QModelIndex ResultListView::indexAt(const QPoint& point) const {
  if (model() == nullptr || point.y() < 0)
    return {};
  const long long row = TopRow() + static_cast<long long>(point.y() / RowHeight());
  if (row >= model()->rowCount())
    return {};
  return model()->index(static_cast<int>(row), 0);
}

QModelIndex ResultListView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
  const int rows = model() == nullptr ? 0 : model()->rowCount();
  if (rows == 0)
    return {};
  const QModelIndex current = currentIndex();
  const int row = current.isValid() ? current.row() : -1;
  int target = row;
  switch (action) {
    case MoveUp:
    case MovePrevious:
      target = row < 0 ? 0 : row - 1;
      break;
    case MoveDown:
    case MoveNext:
      target = row + 1;
      break;
    case MovePageUp:
      target = row - VisibleRows();
      break;
    case MovePageDown:
      target = row < 0 ? VisibleRows() - 1 : row + VisibleRows();
      break;
    case MoveHome:
      target = 0;
      break;
    case MoveEnd:
      target = rows - 1;
      break;
    case MoveLeft:
    case MoveRight:
      // A list of one column has no neighbour to either side; the keys scroll instead.
      horizontalScrollBar()->triggerAction(action == MoveLeft
                                               ? QAbstractSlider::SliderSingleStepSub
                                               : QAbstractSlider::SliderSingleStepAdd);
      return current;
  }
  return model()->index(std::clamp(target, 0, rows - 1), 0);
}

int ResultListView::horizontalOffset() const {
  return horizontalScrollBar()->value();
}

int ResultListView::verticalOffset() const {
  return static_cast<int>(
      std::min<long long>(static_cast<long long>(TopRow()) * RowHeight(), INT_MAX));
}

bool ResultListView::isIndexHidden(const QModelIndex&) const {
  return false;
}

void ResultListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) {
  // Single selection: the line under the rectangle's lower edge, where the pointer is.
  const QModelIndex index = indexAt(QPoint(0, rect.normalized().bottom()));
  if (!index.isValid()) {
    if ((flags & QItemSelectionModel::Clear) != 0)
      selectionModel()->clearSelection();
    return;
  }
  selectionModel()->select(index, flags);
}

QRegion ResultListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const int top = TopRow();
  const int bottom = top + VisibleRows();
  for (const QItemSelectionRange& range : selection) {
    const int first = std::max(range.top(), top);
    const int last = std::min(range.bottom(), bottom);
    for (int row = first; row <= last; ++row)
      region += visualRect(model()->index(row, 0));
  }
  return region;
}

void ResultListView::AnnounceCurrentLine() {
  const QModelIndex current = currentIndex();
  if (QAccessible::isActive() && current.isValid() && hasFocus()) {
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(current.row());
    QAccessible::updateAccessibility(&focus);
  }
}

void ResultListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QAbstractItemView::currentChanged(current, previous);
  AnnounceCurrentLine();
}

void ResultListView::focusInEvent(QFocusEvent* event) {
  QAbstractItemView::focusInEvent(event);
  // A screen reader is told of the line the focus stands on, not only of the list. The
  // toolkit tells it of the list itself after this event, which would take the focus back
  // from the line: the line's turn comes once the event has been handled.
  QTimer::singleShot(0, this, [this] { AnnounceCurrentLine(); });
}

void ResultListView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.setLayoutDirection(Qt::LeftToRight);
  painter.setFont(font());
  if (lines_ == nullptr)
    return;
  const int height = RowHeight();
  const int rows = model()->rowCount();
  const int top = TopRow();
  const int last = std::min(rows - 1, top + viewport()->height() / height + 1);
  const int ascent = fontMetrics().ascent() + 1;
  const QModelIndex current = currentIndex();
  for (int row = top; row <= last; ++row) {
    const QModelIndex index = model()->index(row, 0);
    const QRect place = visualRect(index);
    const bool selected = selectionModel()->isSelected(index);
    if (selected)
      painter.fillRect(place, palette().brush(QPalette::Highlight));
    const QColor ink = palette().color(selected ? QPalette::HighlightedText : QPalette::Text);
    const QColor ground = palette().color(selected ? QPalette::Highlight : QPalette::Base);
    DrawLine(painter, lines_->Line(row), QPoint(place.left() + kTextMargin, place.top() + ascent),
             ink, ground, place.right());
    if (index == current && hasFocus()) {
      QStyleOptionFocusRect option;
      option.initFrom(this);
      option.rect = QRect(0, place.top(), viewport()->width(), place.height());
      option.backgroundColor = palette().color(selected ? QPalette::Highlight : QPalette::Base);
      style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
  }
}

void ResultListView::DrawLine(QPainter& painter, std::string_view line, QPoint baseline,
                              const QColor& ink, const QColor& ground, int right) {
  const QFontMetrics metrics(font());
  const QFontMetrics& marks = markMetrics_;
  // The tint is the text colour laid thinly over the line's background.
  const QColor tint((ink.red() * kMarkTint + ground.red() * (255 - kMarkTint)) / 255,
                    (ink.green() * kMarkTint + ground.green() * (255 - kMarkTint)) / 255,
                    (ink.blue() * kMarkTint + ground.blue() * (255 - kMarkTint)) / 255);
  const int capitals = marks.tightBoundingRect(QStringLiteral("H")).height();
  int x = baseline.x();
  for (const ShownPiece& piece : ShownPieces(line)) {
    if (x > right)
      break;  // the rest is out of sight
    if (!piece.mark) {
      const QString run = LeftToRight(piece.text);
      painter.setPen(ink);
      painter.setFont(font());
      painter.drawText(QPoint(x, baseline.y()), run);
      x += metrics.horizontalAdvance(run);
      continue;
    }
    const int width = marks.horizontalAdvance(piece.text);
    const QRect box(x + kMarkGap, baseline.y() - capitals - kMarkPadding, width + 2 * kMarkPadding,
                    capitals + 2 * kMarkPadding);
    painter.fillRect(box, tint);
    painter.setPen(ink);
    painter.setFont(markFont_);
    painter.drawText(QPoint(box.left() + kMarkPadding, baseline.y()), piece.text);
    x += width + 2 * (kMarkPadding + kMarkGap);
  }
  painter.setFont(font());
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();  // Enter in the list opens a line; it does not press the default button
    enter_();
    return;
  }
  if (event->key() == Qt::Key_Menu ||
      (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
    event->accept();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event->modifiers());
    contextMenuEvent(&menu);
    return;
  }
  QAbstractItemView::keyPressEvent(event);
}

void ResultListView::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  QPoint at;
  if (event->reason() == QContextMenuEvent::Mouse) {
    // The line under the pointer becomes the selected line; below the last line none is.
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (index.isValid())
      selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
      selectionModel()->clearSelection();
    at = event->globalPos();
  } else {
    // The menu keys act on the current line, which they select.
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
      selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
      scrollTo(current);
    }
    const QRect place = visualRect(current);
    at = viewport()->mapToGlobal(current.isValid() ? QPoint(kTextMargin, place.bottom())
                                                   : QPoint(0, 0));
  }
  menu_(at, event->reason() == QContextMenuEvent::Mouse);
}

QAccessibleInterface* ResultListView::AccessibleRow(int row) {
  if (const auto known = accessibleRows_.find(row); known != accessibleRows_.end())
    return QAccessible::accessibleInterface(known->second);
  auto* made = new pm::AccessibleRow(this, row);
  accessibleRows_.emplace(row, QAccessible::registerAccessibleInterface(made));
  return made;
}

int ResultListView::AccessibleRowIndex(const QAccessibleInterface* row) const {
  const auto* known = dynamic_cast<const pm::AccessibleRow*>(row);
  return known == nullptr || known->View() != this ? -1 : known->Row();
}

void ResultListView::ForgetAccessibleRows() {
  for (const auto& [row, id] : accessibleRows_)
    QAccessible::deleteAccessibleInterface(id);
  accessibleRows_.clear();
}

}  // namespace pm
