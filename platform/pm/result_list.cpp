#include "platform/pm/result_list.h"

#include <QKeyEvent>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstring>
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
  try {
    // A line never straddles two blocks: one that does not fit starts the next block.
    if (blocks_.empty() || blocks_.back().size - blocks_.back().used < bytes.size()) {
      const std::size_t size = std::max(kBlockBytes, bytes.size());
      blocks_.push_back(Block{std::make_unique_for_overwrite<char[]>(size), size, 0});
    }
    starts_.push_back((static_cast<std::uint64_t>(blocks_.size() - 1) << 32) | blocks_.back().used);
  } catch (const std::bad_alloc&) {
    return LIT_MEMERROR;  // a block made for the line stays, empty, for the next one
  }
  Block& block = blocks_.back();
  if (!bytes.empty())
    std::memcpy(block.bytes.get() + block.used, bytes.data(), bytes.size());
  block.used += bytes.size();
  if (!commitPending_) {
    commitPending_ = true;
    QTimer::singleShot(0, this, [this] { CommitWhenIdle(); });
  }
  return Count() - 1;
}

void ResultListModel::RemoveAll() {
  beginResetModel();
  std::vector<Block>().swap(blocks_);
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
  const std::uint64_t start = starts_[row];
  const std::size_t block = static_cast<std::size_t>(start >> 32);
  const std::size_t begin = static_cast<std::size_t>(start & 0xFFFFFFFFu);
  // A line ends where the next begins in its block, or where its block's bytes end.
  std::size_t end = blocks_[block].used;
  if (row + 1 < starts_.size() && (starts_[row + 1] >> 32) == block)
    end = static_cast<std::size_t>(starts_[row + 1] & 0xFFFFFFFFu);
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
