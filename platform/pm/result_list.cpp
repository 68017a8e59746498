#include "platform/pm/result_list.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTimer>
#include <climits>
#include <new>

#include "platform/allocation.h"
#include "platform/pm/pm.h"
#include "platform/pm/pm_window.h"

namespace pm {
namespace {
// Room the item delegate leaves around a line's text.
constexpr int kTextMargin = 8;
}  // namespace

ResultListModel::ResultListModel(const QFont& font, QObject* parent)
    : QAbstractListModel(parent), metrics_(font) {}

int ResultListModel::Append(std::string_view bytes) {
  if (!tessik::MayAllocate(tessik::AllocationSite::kListLine))
    return LIT_MEMERROR;
  if (starts_.size() >= static_cast<std::size_t>(INT_MAX))
    return LIT_ERROR;
  const std::size_t oldSize = bytes_.size();
  try {
    bytes_.append(bytes);  // leaves the buffer as it was when it throws
  } catch (const std::bad_alloc&) {
    return LIT_MEMERROR;
  }
  try {
    starts_.push_back(oldSize);
  } catch (const std::bad_alloc&) {
    bytes_.resize(oldSize);
    return LIT_MEMERROR;
  }
  if (!commitPending_) {
    commitPending_ = true;
    QTimer::singleShot(0, this, [this] { CommitWhenIdle(); });
  }
  return Count() - 1;
}

void ResultListModel::RemoveAll() {
  beginResetModel();
  std::string().swap(bytes_);
  std::vector<std::uint64_t>().swap(starts_);
  shown_ = 0;
  widestBytes_ = 0;
  widestPixels_ = 0;
  endResetModel();
}

void ResultListModel::CommitWhenIdle() {
  // A search lets the window repaint now and then; the repaint decides then how often the
  // list is laid out anew, so the new lines wait for the program to be idle.
  if (InPacedRepaint()) {
    QTimer::singleShot(0, this, [this] { CommitWhenIdle(); });
    return;
  }
  commitPending_ = false;
  Commit();
}

bool ResultListModel::Commit() {
  const int count = Count();
  if (count == shown_)
    return false;
  // Only the longest new line (in bytes) is measured: the list's width follows its widest
  // line closely enough for the horizontal scroll bar without measuring every line.
  int longest = -1;
  for (int row = shown_; row < count; ++row) {
    if (Line(row).size() > widestBytes_) {
      widestBytes_ = Line(row).size();
      longest = row;
    }
  }
  if (longest >= 0)
    widestPixels_ =
        std::max(widestPixels_, metrics_.horizontalAdvance(TextFromBytes(Line(longest))));
  beginInsertRows(QModelIndex(), shown_, count - 1);
  shown_ = count;
  endInsertRows();
  return true;
}

std::string_view ResultListModel::Line(int index) const {
  const std::size_t row = static_cast<std::size_t>(index);
  const std::uint64_t begin = starts_[row];
  const std::uint64_t end = row + 1 < starts_.size() ? starts_[row + 1] : bytes_.size();
  return std::string_view(bytes_).substr(begin, end - begin);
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
    case Qt::SizeHintRole:
      // Every line is as wide as the widest: the view asks one line for all (uniform sizes).
      return QSize(widestPixels_ + kTextMargin, metrics_.height() + 2);
    default:
      return {};
  }
}

ResultListView::ResultListView(QWidget* parent, std::function<void()> enter)
    : QListView(parent), enter_(std::move(enter)) {
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setTextElideMode(Qt::ElideNone);
  connect(this, &QAbstractItemView::doubleClicked, this, [this] { enter_(); });
}

void ResultListView::LayOutNow() {
  executeDelayedItemsLayout();
  viewport()->update();
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    event->accept();  // Enter in the list opens a line; it does not press the default button
    enter_();
    return;
  }
  QListView::keyPressEvent(event);
}

}  // namespace pm
