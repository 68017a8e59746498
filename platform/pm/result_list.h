// The list box: a list view over a model that keeps its lines as bytes, end to end in large
// blocks, and makes a QString of a line only when the view shows it. Appended lines are
// announced to the view in batches (Commit), so that a search that lists a million lines
// does not lay the view out a million times.
#pragma once

#include <QAbstractListModel>
#include <QFontMetrics>
#include <QListView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

class ResultListModel final : public QAbstractListModel {
 public:
  explicit ResultListModel(const QFont& font, QObject* parent);

  // Appends a line; its index, or a negative LIT_ value when the line is refused.
  int Append(std::string_view bytes);
  void RemoveAll();
  // Lets the view know of every line appended since the last commit; false when there
  // were none.
  bool Commit();

  int Count() const { return static_cast<int>(starts_.size()); }
  std::string_view Line(int index) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void CommitWhenIdle();

  // Lines are kept end to end in blocks of a megabyte (a longer line has a block of its
  // own), so that the memory stays close to the text and growing never copies it.
  static constexpr std::size_t kBlockBytes = 1 << 20;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::size_t used;
  };
  std::vector<Block> blocks_;
  std::vector<std::uint64_t> starts_;  // each line's block (high 32 bits) and offset in it
  int shown_ = 0;                      // lines the view has been told of
  std::size_t widestBytes_ = 0;        // the longest line measured so far, in bytes
  int widestPixels_ = 0;
  bool commitPending_ = false;  // a commit waits for the event loop
  QFontMetrics metrics_;
};

class ResultListView final : public QListView {
 public:
  // `enter` is called for a double click on a line and for Enter in the list.
  ResultListView(QWidget* parent, std::function<void()> enter);

  // Lays the lines out now and asks for the whole list to be painted: during a search the
  // next repaint is the only chance to show them.
  void LayOutNow();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void()> enter_;
};

}  // namespace pm
