// The list box: a model that keeps its lines as bytes, end to end in large blocks, and a
// view of its own that draws only the rows in sight. Neither keeps anything per line but
// the line's bytes and one 8-byte index entry, so the memory a line costs is known and
// every allocation it needs is checked: when memory runs short, the list refuses lines
// (a negative index) while enough is left for the window to go on working.
//
// Appended lines are announced to the view in batches (Commit), so that a search that
// lists a million lines does not lay the view out a million times.
#pragma once

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QFont>
#include <QFontMetrics>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

class QAccessibleInterface;
class QPainter;

namespace pm {

// A line as the list draws it, piece by piece from left to right: runs of its text, and
// between them marks for its control characters and for the characters that steer the
// direction of text, each mark a name ("HT", "CR", "RLO") drawn on a tinted box. Every run
// is laid out left to right, so the characters stand in the order of the bytes.
struct ShownPiece {
  QString text;  // a run of the line's characters, or the name of a mark
  bool mark;
};
std::vector<ShownPiece> ShownPieces(std::string_view bytes);
// A run of text wrapped so that it is laid out left to right whatever it holds.
QString LeftToRight(const QString& run);

class ResultListModel final : public QAbstractListModel {
 public:
  // Whether the window is repainting just now at a pacing point of a long command; that
  // repaint decides how often the list is laid out anew, so lines appended meanwhile are
  // committed only once it has ended. The layer that paces the repaints answers it.
  using RepaintingNow = bool (*)();

  ResultListModel(const QFont& font, RepaintingNow repaintingNow, QObject* parent);

  // Appends a line; its index, or a negative LIT_ value when the line is refused.
  int Append(std::string_view bytes);
  void RemoveAll();
  // Lets the view know of every line appended since the last commit; false when there
  // were none.
  bool Commit();

  int Count() const { return count_; }
  std::string_view Line(int index) const;
  // The width of the widest line the view has been told of, in pixels, as drawn.
  int WidestPixels() const { return widestPixels_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  void CommitWhenIdle();
  bool Reserve(std::size_t bytes);
  int Exhausted();
  int CharacterAdvance(char32_t character);
  // How wide a line is drawn, in pixels.
  int LineWidth(std::string_view bytes);

  // Lines are kept end to end in blocks of a megabyte (a longer line has a block of its
  // own), so that the memory stays close to the text and growing never copies it.
  static constexpr std::size_t kBlockBytes = 1 << 20;
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size;
    std::size_t used;
  };
  std::vector<Block> blocks_;
  // Each line's block (high 32 bits) and offset in it, in chunks of a fixed size, so that
  // the index grows without ever copying itself.
  static constexpr std::size_t kChunkLines = 1 << 16;
  std::vector<std::unique_ptr<std::uint64_t[]>> starts_;
  int count_ = 0;
  int shown_ = 0;  // lines the view has been told of
  int widestPixels_ = 0;
  RepaintingNow repaintingNow_;
  bool commitPending_ = false;  // a commit waits for the event loop
  bool exhausted_ = false;      // the heap has refused a line since the list was emptied
  QFontMetrics metrics_;
  QFontMetrics markMetrics_;  // of the marks' names
  // The advance of each ASCII byte as drawn, the advances of the other characters met so
  // far, and the most any one byte can add to a line's width.
  std::array<int, 128> asciiAdvance_{};
  std::unordered_map<char32_t, int> advances_;
  int widestByte_ = 0;
};

// What a line is, as an assistive tool is told: a line of text or a separator, and what
// it belongs to (a result line's file and number), which its text does not say.
struct LineDescription {
  bool separator = false;
  QString text;
};

class ResultListView final : public QAbstractItemView {
 public:
  // `enter` is called for a double click on a line and for Enter in the list; `menu` for a
  // right click (after the line under the pointer is selected) and for the menu keys (after
  // the current line is selected), with where the menu should open and whether the
  // pointer asked for it; `describe` when an assistive tool asks what a line is.
  ResultListView(QWidget* parent, std::function<void()> enter,
                 std::function<void(const QPoint& global, bool byPointer)> menu,
                 std::function<LineDescription(int row)> describe);
  ~ResultListView() override;

  void setModel(QAbstractItemModel* model) override;

  // Takes in the lines committed so far and asks for the whole list to be painted: during a
  // search the next repaint is the only chance to show them.
  void LayOutNow();

  int RowHeight() const;
  int TopRow() const;
  int VisibleRows() const;

  QRect visualRect(const QModelIndex& index) const override;
  void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
  QModelIndex indexAt(const QPoint& point) const override;

  // The accessible stand-in of one row, made when an assistive tool first asks for it.
  QAccessibleInterface* AccessibleRow(int row);
  int AccessibleRowIndex(const QAccessibleInterface* row) const;
  LineDescription Describe(int row) const { return describe_(row); }

 protected:
  QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
  int horizontalOffset() const override;
  int verticalOffset() const override;
  bool isIndexHidden(const QModelIndex& index) const override;
  void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
  QRegion visualRegionForSelection(const QItemSelection& selection) const override;
  void updateGeometries() override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void reset() override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  void scrollContentsBy(int dx, int dy) override;

  void focusInEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ForgetAccessibleRows();
  // Tells an assistive tool that the focus stands on the current line.
  void AnnounceCurrentLine();
  // Draws a line's pieces from `baseline` on, as far as `right`.
  void DrawLine(QPainter& painter, std::string_view line, QPoint baseline, const QColor& ink,
                const QColor& ground, int right);

  ResultListModel* lines_ = nullptr;
  std::function<void()> enter_;
  std::function<void(const QPoint&, bool)> menu_;
  std::function<LineDescription(int)> describe_;
  std::unordered_map<int, unsigned> accessibleRows_;  // row to its interface's id
  QFont markFont_;                                    // of the marks' names
  QFontMetrics markMetrics_{markFont_};
};

}  // namespace pm
