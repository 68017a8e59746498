// The result list's line menu, what its items copy and open, and what the entry fields take
// when something is dropped on them.
#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_session.h"
#include "platform/pm/pm_trace.h"
#include "tests/batch_runner.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/start_recorder.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

// In the order the menu shows them, with `~` before each mnemonic letter. Qt marks the letter with
// `&`, so a test swaps the mark before it compares.
const std::vector<std::string> kItems = {"~Open", "Copy ~Line", "Copy ~Path", "Copy ~All Results",
                                         "Open Containing ~Folder"};

// Each test starts from a finished search for "needle" through both folders. `lines_` is a copy of
// the list taken then: a test that searches again must take it anew before it calls Row().
class LineMenuTest : public DialogTest {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    tree_->File("alpha.txt", "one needle\ntwo needle\n");
    // The lone \xe9 before the space is what breaks UTF-8 here; the sequences on either side of it
    // are well formed. One such byte decides how the whole line is shown.
    tree_->File("sub dir/gamma.txt", "a needle\xe2\x80\x94\xe9 caf\xc3\xa9\n");  // not UTF-8
    tree_->File("sub dir/delta.txt", "needle \xc3\xa9t\xc3\xa9\n");
    DialogTest::SetUp();
    QTest::mouseClick(Control(IDC_SUBDIRECTORIES), Qt::LeftButton);
    SearchFor("needle", "*.txt");
    lines_ = Lines();
  }
  void TearDown() override {
    // A test may end with its menu still open, so the menu is closed while the dialog it belongs
    // to still exists.
    if (QWidget* popup = QApplication::activePopupWidget())
      popup->close();
    DialogTest::TearDown();
    tree_.reset();
  }

  // The first line that begins with `prefix`, so "a needle" finds gamma's line without its odd
  // bytes being spelled out. With no match the test is marked failed but goes on with row 0.
  int Row(const std::string& prefix) const {
    for (std::size_t row = 0; row < lines_.size(); ++row) {
      if (lines_[row].rfind(prefix, 0) == 0)
        return static_cast<int>(row);
    }
    ADD_FAILURE() << "no line " << prefix;
    return 0;
  }

  // A right click on a line (or, with a negative row, below the last one); the menu that
  // opened, or nullptr.
  QMenu* RightClick(int row) {
    // A menu left from an earlier click would otherwise be taken for the new one below if this
    // click opened nothing.
    if (QWidget* popup = QApplication::activePopupWidget())
      popup->close();
    // Two pixels above the lower edge: blank only as long as the list is too short to fill its
    // viewport.
    QPoint at(10, List()->viewport()->height() - 2);
    if (row >= 0) {
      const QModelIndex index = List()->model()->index(row, 0);
      // Scrolling comes before the rectangle is asked for, since visualRect() depends on the
      // scroll position and a line out of view has no usable centre.
      List()->scrollTo(index);
      at = List()->visualRect(index).center();
    }
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, List()->viewport()->mapToGlobal(at));
    // The event is handled before sendEvent() returns, so the popup can be looked up at once,
    // without running the event loop.
    QApplication::sendEvent(List()->viewport(), &event);
    return qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }

  // Which items are enabled, in order.
  static std::vector<bool> Enabled(QMenu* menu) {
    std::vector<bool> enabled;
    for (const QAction* action : menu->actions())
      enabled.push_back(action->isEnabled());
    return enabled;
  }

  // Chooses an item of the menu open on `row`.
  void Choose(int row, const std::string& item) {
    QMenu* menu = RightClick(row);
    // A failed ASSERT leaves only this function; the calling test goes on to its next check.
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      // text() returns a copy, so stripping the mark leaves the menu's own label alone. `item` is
      // therefore given without a mark, as "Copy Line".
      if (action->text().remove(u'&').toStdString() == item) {
        menu->close();
        action->trigger();
        return;
      }
    }
    ADD_FAILURE() << "no item " << item;
  }

  static std::string ClipboardText() {
    return QApplication::clipboard()->mimeData()->text().toStdString();
  }
  // The raw bytes of the URI list, not parsed URLs, so that the escapes and the line ending can be
  // checked as well.
  static std::string ClipboardUris() {
    return QApplication::clipboard()->mimeData()->data("text/uri-list").toStdString();
  }

  std::unique_ptr<TempTree> tree_;
  std::vector<std::string> lines_;
};

TEST_F(LineMenuTest, OffersItsFiveItemsAndEnablesThemByTheKindOfLine) {
  QMenu* menu = RightClick(Row("one needle"));
  ASSERT_NE(menu, nullptr);
  std::vector<std::string> texts;
  std::vector<std::string> names;
  // Assistive tools must get the names without any mnemonic mark, so these are read through the
  // accessibility interface and not derived from the action texts.
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(menu);
  names.reserve(static_cast<std::size_t>(accessible->childCount()));
  for (int item = 0; item < accessible->childCount(); ++item)
    names.push_back(accessible->child(item)->text(QAccessible::Name).toStdString());
  for (const QAction* action : menu->actions())
    texts.push_back(action->text().replace(u'&', u'~').toStdString());
  EXPECT_EQ(texts, kItems);
  EXPECT_EQ(names, (std::vector<std::string>{"Open", "Copy Line", "Copy Path", "Copy All Results",
                                             "Open Containing Folder"}));

  const std::vector<bool> all(5, true);
  // The fourth item, Copy All Results, needs no particular line; the other four need one that
  // belongs to a file.
  const std::vector<bool> onlyCopyAll = {false, false, false, true, false};
  EXPECT_EQ(Enabled(menu), all);
  // The right click selected the line.
  EXPECT_EQ(LONGFROMMR(WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_QUERYSELECTION,
                                         MPFROMSHORT(LIT_FIRST), nullptr)),
            Row("one needle"));
  EXPECT_EQ(Enabled(RightClick(Row("*** File: ./alpha.txt"))), all);
  EXPECT_EQ(Enabled(RightClick(Row(" "))), onlyCopyAll);
  EXPECT_EQ(Enabled(RightClick(-1)), onlyCopyAll);

  SearchFor("nothing like it", "*.txt");
  // Row() looks in `lines_`, which still holds the first search's lines until this.
  lines_ = Lines();
  EXPECT_EQ(Enabled(RightClick(Row("***** No Matches Found *****"))), onlyCopyAll);
  QTest::mouseClick(Control(IDB_CLEAR), Qt::LeftButton);
  // With the list emptied there is nothing left to copy, so even Copy All Results is off. Row -1
  // needs no line to click on.
  EXPECT_EQ(Enabled(RightClick(-1)), std::vector<bool>(5, false));
}

TEST_F(LineMenuTest, CopiesTheLineThePathAndEveryLineAsTessikBatchListsThem) {
  Choose(Row("needle \xc3\xa9"), "Copy Line");
  EXPECT_EQ(ClipboardText(), "needle \xc3\xa9t\xc3\xa9");
  Choose(Row("a needle"), "Copy Line");  // shown as Latin-1, copied as what is shown
  // Every byte from 80 up becomes a character of its own and takes two bytes in UTF-8: E2 gives C3
  // A2, 94 gives C2 94, and the pair C3 A9 gives C3 83 C2 A9.
  EXPECT_EQ(ClipboardText(), "a needle\xc3\xa2\xc2\x80\xc2\x94\xc3\xa9 caf\xc3\x83\xc2\xa9");

  const std::string directory = std::filesystem::current_path().string();
  Choose(Row("a needle"), "Copy Path");
  EXPECT_EQ(ClipboardText(), directory + "/sub dir/gamma.txt");
  // The temporary directory's name needs no escapes.
  EXPECT_EQ(ClipboardUris(), "file://" + directory + "/sub%20dir/gamma.txt\r\n");

  // The list holds one line that is not UTF-8; the other lines are as tessik-batch lists
  // them, byte for byte.
  Choose(Row(" "), "Copy All Results");
  // The option -s matches the subdirectories box that SetUp() clicked, so both searches cover the
  // same files. The output holds gamma's line in its raw bytes, which are then replaced by the
  // form the list shows.
  std::string expected = Batch({"-s", "--", "needle", "*.txt"}).out;
  const std::string latin1 = "a needle\xe2\x80\x94\xe9 caf\xc3\xa9";
  const std::size_t at = expected.find(latin1);
  ASSERT_NE(at, std::string::npos);
  expected.replace(at, latin1.size(),
                   "a needle\xc3\xa2\xc2\x80\xc2\x94\xc3\xa9 caf\xc3\x83\xc2\xa9");
  EXPECT_EQ(ClipboardText(), expected);
  // As many line ends as rows: the last line ends with one too, and no row is left out.
  EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), static_cast<long>(lines_.size()));
}

TEST_F(LineMenuTest, OpensTheFileAndItsFolderThroughTheEditorsLaunch) {
  StartRecorder starts;
  // Declared after the recorder it points to, so it is destroyed first and the starter never
  // refers to a recorder that is gone.
  ScopedSessionStarter seam(&StartRecorder::Record, &starts);
  Choose(Row("one needle"), "Open");
  Choose(Row("*** File: ./sub dir/delta.txt"), "Open Containing Folder");
  Choose(Row(" "), "Open");  // disabled: the action does nothing when triggered anyway
  const std::string directory = std::filesystem::current_path().string();
  // The file goes to the editor by the relative path the list shows, the folder by its absolute
  // path. Exactly two entries also prove that the disabled Open started nothing.
  EXPECT_EQ(starts.Inputs(), (std::vector<std::string>{"./alpha.txt", directory + "/sub dir"}));
}

TEST_F(LineMenuTest, MenuKeysOpenItInTheListAndTheSystemMenuElsewhere) {
  // Asks afresh on each call, because the active popup changes with every key below.
  const auto popup = [] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); };
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->actions().size(), 5);
  EXPECT_EQ(Enabled(popup()), std::vector<bool>(5, true));  // the second line is a result
  popup()->close();
  QTest::keyClick(List(), Qt::Key_Menu);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->actions().size(), 5);
  popup()->close();

  QTest::keyClick(Control(IDE_FILE_SPEC), Qt::Key_F10, Qt::ShiftModifier);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->accessibleName().toStdString(), "System menu");
  popup()->close();
  // Alt+Space is the system menu's also in the list.
  QTest::keyClick(List(), Qt::Key_Space, Qt::AltModifier);
  ASSERT_NE(popup(), nullptr);
  EXPECT_EQ(popup()->accessibleName().toStdString(), "System menu");
}

TEST_F(LineMenuTest, DoesNotOpenWhileASearchRuns) {
  // Starts as true, so the test also fails if no message box appears and the handler never runs.
  bool opened = true;
  ModalAnswerer answer([&](QWidget* box) {
    // Sent straight to the dialog, since the modal box keeps real clicks from reaching the list.
    WinSendMsg(dialog_, WM_CONTEXTMENU, MPFROM2SHORT(10, 10), MPFROM2SHORT(TRUE, 0));
    opened = QApplication::activePopupWidget() != nullptr;
    // Closes the box; until then the search, and with it SearchFor(), does not return.
    QTest::keyClick(box, Qt::Key_Return);
  });
  SearchFor("*", "*.txt");  // an invalid search string: a message during the search
  EXPECT_FALSE(opened);
}

// Drops `data` on a field at its left end, as a drag from another program would.
bool DropOn(QWidget* field, QMimeData* data) {
  const QPoint at(2, field->height() / 2);
  // Qt hands a drop to the widget that accepted the drag's entry, so the enter event has to be
  // sent first.
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &enter);
  QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(field, &drop);
  return enter.isAccepted() && drop.isAccepted();
}

// The caller owns the returned data; the drop events only point to it.
QMimeData* Urls(const std::string& url) {
  auto* data = new QMimeData;
  data->setUrls({QUrl(QString::fromStdString(url))});
  return data;
}

QMimeData* PlainText(const std::string& text) {
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  return data;
}

// One drop and its outcome. `after` is read only when `taken` is true, so the refused rows leave
// it empty.
struct DropCase {
  const char* name;
  int field;
  const char* before;
  const char* dropped;  // a path to make a file URL of (relative to the tree), or text
  bool isPath;
  const char* after;  // "@" stands for the tree's path; a refused drop leaves `before`
  bool taken;
  int beeps;
};

// Valid as a folder name, but with the tree's path before it and the pattern after it the text is
// longer than the file spec may be. The table below keeps bare pointers into this string and the
// next, so both must last as long as the tests.
const std::string kLongFolder(100, 'd');
// Fits an empty search string exactly; dropped on a field that holds "x" it would make 128
// characters, one too many.
const std::string kLongText(127, 'y');

void PrintTo(const DropCase& row, std::ostream* out) {
  *out << row.name;
}

class FieldDrop : public LineMenuTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(FieldDrop, TakesFoldersFilesAndTextWithinTheLimit) {
  const DropCase& row = GetParam();
  const std::string root = std::filesystem::current_path().string();
  // The folder has to exist, so that its drop is refused for its length and not for a missing
  // folder.
  tree_->Directory(kLongFolder);
  Beeps beeps;
  pm::ScopedCallTrace trace(&Beeps::Trace, &beeps);
  auto* field = Control<QLineEdit>(row.field);
  field->setText(QString::fromUtf8(row.before));
  // A name that begins with "http" is used as a URL unchanged, any other path becomes a file URL
  // under the tree, and the rest is dropped as plain text.
  std::unique_ptr<QMimeData> data(row.isPath ? Urls(std::string(row.dropped).rfind("http", 0) == 0
                                                        ? std::string(row.dropped)
                                                        : "file://" + root + "/" + row.dropped)
                                             : PlainText(row.dropped));
  EXPECT_EQ(DropOn(field, data.get()), row.taken);
  std::string after = row.taken ? row.after : row.before;
  if (const std::size_t at = after.find('@'); at != std::string::npos)
    after.replace(at, 1, root);
  EXPECT_EQ(field->text().toStdString(), after);
  // A drop refused for its length beeps; no other refusal does.
  EXPECT_EQ(beeps.count, row.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, FieldDrop,
    ::testing::Values(
        DropCase{"FolderKeepsThePattern", IDE_FILE_SPEC, "src/*.cpp", "sub dir", true,
                 "@/sub dir/*.cpp", true, 0},
        DropCase{"FolderOnAnEmptyField", IDE_FILE_SPEC, "", "sub dir", true, "@/sub dir/*.*", true,
                 0},
        DropCase{"FolderOnAFieldWithoutPattern", IDE_FILE_SPEC, "src/", "sub dir", true,
                 "@/sub dir/*.*", true, 0},
        DropCase{"File", IDE_FILE_SPEC, "*.cpp", "alpha.txt", true, "@/alpha.txt", true, 0},
        DropCase{"TextWhereItIsDropped", IDE_SEARCH_STRING, "needle", "big ", false, "big needle",
                 true, 0},
        DropCase{"TextOneLineOfIt", IDE_FILE_SPEC, "", "*.txt\nsecond line", false, "*.txt", true,
                 0},
        DropCase{"TooLongFolder", IDE_FILE_SPEC, "*.c", kLongFolder.c_str(), true, "", false, 1},
        DropCase{"TooLongText", IDE_SEARCH_STRING, "x", kLongText.c_str(), false, "", false, 1},
        DropCase{"TextOfExactlyTheLimit", IDE_SEARCH_STRING, "", kLongText.c_str(), false,
                 kLongText.c_str(), true, 0},
        DropCase{"NotLocal", IDE_FILE_SPEC, "*.c", "https://example.org/src/", true, "", false, 0},
        DropCase{"FileOnTheSearchString", IDE_SEARCH_STRING, "needle", "alpha.txt", true, "", false,
                 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessik::testing
