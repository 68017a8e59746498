// The result list: how far it scrolls, how it draws what it holds, how it behaves when
// memory runs out, how the keyboard moves in it, and how assistive tools see it.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QScrollBar>
#include <QThreadPool>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/dos_session.h"
#include "platform/pm/announcement.h"
#include "platform/pm/pm_resources.h"
#include "platform/pm/result_list.h"
#include "resources/module_resources.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/start_recorder.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

class ResultListTest : public DialogTest {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    DialogTest::SetUp();
  }
  void TearDown() override {
    DialogTest::TearDown();
    tree_.reset();
  }

  pm::ResultListView* View() const { return dynamic_cast<pm::ResultListView*>(List()); }
  const pm::ResultListModel* Model() const {
    return dynamic_cast<const pm::ResultListModel*>(List()->model());
  }
  int Current() const { return List()->currentIndex().row(); }
  LONG Selected() const {
    return LONGFROMMR(WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_QUERYSELECTION,
                                        MPFROMSHORT(LIT_FIRST), nullptr));
  }

  std::unique_ptr<TempTree> tree_;
};

TEST_F(ResultListTest, TheScrollRangeReachesTheEndOfTheWidestLineInPixels) {
  // The line of "i" has the most bytes; the line of "W" is the widest on screen.
  const std::string wide = "needle" + std::string(150, 'W');
  const std::string wideUtf8 = "needle" + std::string(40, ' ') + [] {
    std::string cyrillic;
    for (int i = 0; i < 60; ++i)
      cyrillic += "\xd0\xa8";  // U+0428, two bytes each
    return cyrillic;
  }();
  tree_->File("lines.txt", "needle" + std::string(230, 'i') + "\n" + wide + "\n");
  tree_->File("other.txt", wideUtf8 + "\n");
  SearchFor("needle", "lines.txt");
  Lines();
  const QFontMetrics metrics(List()->font());
  const auto reach = [&] {
    return List()->horizontalScrollBar()->maximum() + List()->viewport()->width();
  };
  EXPECT_GE(reach(), metrics.horizontalAdvance(QString::fromStdString(wide)));
  EXPECT_GT(metrics.horizontalAdvance(QString::fromStdString(wide)),
            metrics.horizontalAdvance(QString::fromStdString("needle" + std::string(230, 'i'))));

  SearchFor("needle", "other.txt");
  Lines();
  EXPECT_GE(reach(), metrics.horizontalAdvance(QString::fromUtf8(wideUtf8.c_str())));
  // A new search starts from its own lines: the range shrinks again.
  tree_->File("short.txt", "needle\n");
  SearchFor("needle", "short.txt");
  Lines();
  EXPECT_EQ(List()->horizontalScrollBar()->maximum(), 0);
}

// A line's pieces as the list draws them, each mark written as its name in brackets.
std::string Shown(std::string_view bytes) {
  std::string shown;
  for (const pm::ShownPiece& piece : pm::ShownPieces(bytes)) {
    const QString text = piece.mark ? QLatin1Char('[') + piece.text + QLatin1Char(']') : piece.text;
    shown.append(text.toStdString());
  }
  return shown;
}

TEST(ShownPieces, MarkControlsAndDirectionCharactersAndKeepTheOrderOfTheBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"a\rb\tc\x1b", "a[CR]b[HT]c[ESC]"},
      {"\x01\x1f\x7f", "[SOH][US][DEL]"},
      {"new\nline.txt", "new[LF]line.txt"},
      {"abc\xe2\x80\xaetxt.exe", "abc[RLO]txt.exe"},
      {"\xe2\x81\xa6x\xe2\x81\xa9\xd8\x9c\xe2\x80\x8f", "[LRI]x[PDI][ALM][RLM]"},
      {"caf\xe9\x85", "caf\xc3\xa9\xc2\x85"},  // not UTF-8: read as Latin-1
  };
  for (const auto& [bytes, shown] : cases)
    EXPECT_EQ(Shown(bytes), shown) << bytes;
}

// The darkest ink in a column range of a picture, and how many rows it spans.
struct Ink {
  int darkest = 255;
  int rows = 0;
};

Ink InkIn(const QImage& image, int left, int right, int threshold) {
  Ink ink;
  int top = image.height();
  int bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = std::max(0, left); x < std::min(image.width(), right); ++x) {
      const int grey = qGray(image.pixel(x, y));
      ink.darkest = std::min(ink.darkest, grey);
      if (grey <= threshold) {
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  ink.rows = bottom < 0 ? 0 : bottom - top + 1;
  return ink;
}

// A mark reads as easily as the text: its letters are as dark as the text's, and as tall as
// its lower-case letters.
TEST_F(ResultListTest, MarksAreDrawnAsDarkAndAsTallAsTheText) {
  tree_->File("marks.txt", "x\t\r\x7f\xe2\x80\xae\n");
  SearchFor("x", "marks.txt");
  ASSERT_EQ(Lines().size(), 2u);
  const QRect row = List()->visualRect(List()->model()->index(1, 0));
  const QImage line = List()->viewport()->grab(row).toImage();
  const int left = 4;  // the line's margin
  const int letter = QFontMetrics(List()->font()).horizontalAdvance(u'x');
  const Ink text = InkIn(line, left, left + letter, 128);
  ASSERT_GT(text.rows, 3);
  // After the letter, only the marks for HT, CR, DEL and RLO.
  const Ink marks = InkIn(line, left + letter, line.width(), 128);
  EXPECT_LE(marks.darkest, text.darkest + 40);
  EXPECT_GE(marks.rows, text.rows);
}

TEST_F(ResultListTest, ANameWithControlsAndDirectionCharactersKeepsItsBytes) {
  const std::string name = "new\nline\xe2\x80\xaetxt.exe";
  tree_->File(name, "needle\n");
  StartRecorder recorder;
  ScopedSessionStarter seam(&StartRecorder::Record, &recorder);
  SearchFor("needle", "*.exe");
  ASSERT_EQ(Lines().size(), 2u);
  EXPECT_EQ(Model()->Line(0), "*** File: ./" + name);
  EXPECT_EQ(Lines()[0], "*** File: ./" + name);
  ASSERT_EQ(resultFiles.entries.size(), 1u);
  EXPECT_EQ(resultFiles.entries[0].path, "./" + name);
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Down);
  QTest::keyClick(List(), Qt::Key_Home);
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_EQ(recorder.Inputs(), std::vector<std::string>{"./" + name});
}

TEST_F(ResultListTest, KeysMoveTheSelectionThroughAMillionLines) {
  std::string text;
  text.reserve(12'000'000);
  for (int line = 0; line < 1'000'000; ++line)
    text += "needle\n";
  tree_->File("many.txt", text);
  SearchFor("needle", "many.txt");
  ASSERT_EQ(Lines().size(), 1'000'001u);
  List()->setFocus();  // the first line becomes the current one, not yet selected
  const int page = View()->VisibleRows();
  const struct {
    Qt::Key key;
    int row;
  } steps[] = {{Qt::Key_Down, 1},      {Qt::Key_Down, 2},        {Qt::Key_PageDown, 2 + page},
               {Qt::Key_Up, 1 + page}, {Qt::Key_End, 1'000'000}, {Qt::Key_PageUp, 1'000'000 - page},
               {Qt::Key_Home, 0},      {Qt::Key_Down, 1}};
  for (const auto& step : steps) {
    QTest::keyClick(List(), step.key);
    EXPECT_EQ(Current(), step.row) << "after key " << step.key;
    EXPECT_EQ(Selected(), step.row);
    // The current line is always in sight.
    EXPECT_TRUE(List()->viewport()->rect().contains(
        List()->visualRect(List()->model()->index(step.row, 0)).center()));
  }
  // The program's own selection scrolls the line into sight too.
  WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_SELECTITEM, MPFROMLONG(765'432), MPFROMLONG(TRUE));
  EXPECT_EQ(Selected(), 765'432);
  EXPECT_EQ(List()->indexAt(List()->visualRect(List()->model()->index(765'432, 0)).center()).row(),
            765'432);
  // A click picks the line under the pointer.
  const QModelIndex below = List()->model()->index(View()->TopRow() + 2, 0);
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier,
                    List()->visualRect(below).center());
  EXPECT_EQ(Selected(), below.row());
}

TEST_F(ResultListTest, AssistiveToolsSeeAListOfItemsNamedByTheirText) {
  tree_->File("alpha.txt", "one needle\ntwo needle\n");
  SearchFor("needle", "alpha.txt");
  Lines();
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name).toStdString(), "Search Results");
  ASSERT_EQ(list->childCount(), 3);
  QAccessibleInterface* second = list->child(1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->role(), QAccessible::ListItem);
  EXPECT_EQ(second->text(QAccessible::Name).toStdString(), "one needle");
  EXPECT_EQ(list->indexOfChild(second), 1);
  EXPECT_EQ(second->parent(), list);
  EXPECT_EQ(list->child(1), second);  // asked again, the same item
  EXPECT_FALSE(second->state().selected);
  WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_SELECTITEM, MPFROMLONG(1), MPFROMLONG(TRUE));
  EXPECT_TRUE(second->state().selected);
  EXPECT_EQ(list->childAt(second->rect().center().x(), second->rect().center().y()), second);
  // A new search makes new items; the old ones are gone.
  SearchFor("two", "alpha.txt");
  Lines();
  ASSERT_EQ(list->childCount(), 2);
  EXPECT_EQ(list->child(1)->text(QAccessible::Name).toStdString(), "two needle");
}

// What an assistive tool hears of each line beyond its text: a result line's file and,
// when numbers are shown, its number; the separator as a separator; nothing more for a
// header, whose text names its file, or for the "No Matches" line.
TEST_F(ResultListTest, AssistiveToolsHearEachLineWithItsFileAndNumber) {
  tree_->File("sub/a.txt", "alpha\none needle\n");
  tree_->File("b.txt", "needle\n");
  struct Heard {
    QAccessible::Role role;
    std::string name;
    std::string description;
    bool operator==(const Heard&) const = default;
  };
  const auto heard = [this] {
    Lines();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(List());
    std::vector<Heard> lines;
    for (int row = 0; row < list->childCount(); ++row) {
      QAccessibleInterface* line = list->child(row);
      lines.push_back({line->role(), line->text(QAccessible::Name).toStdString(),
                       line->text(QAccessible::Description).toStdString()});
    }
    return lines;
  };
  // Subdirectories first: the group of sub/a.txt, then that of b.txt.
  WinSendDlgItemMsg(dialog_, IDC_SUBDIRECTORIES, BM_SETCHECK, MPFROMSHORT(1), nullptr);
  WinSendDlgItemMsg(dialog_, IDC_LINE_NUMBERS, BM_SETCHECK, MPFROMSHORT(1), nullptr);
  SearchFor("needle", "*.txt");
  EXPECT_EQ(heard(), (std::vector<Heard>{
                         {QAccessible::ListItem, "*** File: ./sub/a.txt", ""},
                         {QAccessible::ListItem, "00002 one needle", "line 2 of ./sub/a.txt"},
                         {QAccessible::Separator, " ", ""},
                         {QAccessible::ListItem, "*** File: ./b.txt", ""},
                         {QAccessible::ListItem, "00001 needle", "line 1 of ./b.txt"},
                     }));
  // Without numbers the list cannot say which line it is, only where it is from.
  WinSendDlgItemMsg(dialog_, IDC_LINE_NUMBERS, BM_SETCHECK, MPFROMSHORT(0), nullptr);
  SearchFor("needle", "*.txt");
  EXPECT_EQ(heard(), (std::vector<Heard>{
                         {QAccessible::ListItem, "*** File: ./sub/a.txt", ""},
                         {QAccessible::ListItem, "one needle", "in ./sub/a.txt"},
                         {QAccessible::Separator, " ", ""},
                         {QAccessible::ListItem, "*** File: ./b.txt", ""},
                         {QAccessible::ListItem, "needle", "in ./b.txt"},
                     }));
  // A line of a file that reads like the separator or the "No Matches" line is the file's.
  tree_->File("sub/a.txt", " \n***** No Matches Found *****\n");
  WinSendDlgItemMsg(dialog_, IDC_SUBDIRECTORIES, BM_SETCHECK, MPFROMSHORT(0), nullptr);
  SearchFor("?", "sub/*.txt");
  EXPECT_EQ(heard(), (std::vector<Heard>{
                         {QAccessible::ListItem, "*** File: sub/a.txt", ""},
                         {QAccessible::ListItem, " ", "in sub/a.txt"},
                         {QAccessible::ListItem, "***** No Matches Found *****", "in sub/a.txt"},
                     }));
  SearchFor("nowhere", "*.txt");
  EXPECT_EQ(heard(), (std::vector<Heard>{
                         {QAccessible::ListItem, "***** No Matches Found *****", ""},
                     }));
}

// The end of a search is told as a notification, with the "No Matches" line when nothing
// matched, and the focus stays where the search was started from. A search that its
// inputs stop tells nothing.
TEST_F(ResultListTest, TheEndOfASearchIsAnnouncedWithoutMovingTheFocus) {
  QWidget* status = Control(IDE_STATUS);
  using Said = std::pair<std::string, std::string>;  // what a notification says, and after it
  const auto announced = [status]() -> Said {
    QAccessibleInterface* notification = pm::LastAnnouncement(*status);
    if (notification == nullptr)
      return {};
    EXPECT_EQ(notification->role(), QAccessible::Notification);
    return {notification->text(QAccessible::Name).toStdString(),
            notification->text(QAccessible::Description).toStdString()};
  };
  {
    ModalAnswerer answer([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); });
    SearchFor("", "*.txt");
  }
  EXPECT_EQ(pm::LastAnnouncement(*status), nullptr);
  tree_->File("alpha.txt", "one needle\n");
  Frame()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame(), kActivationMs));
  Control(IDE_FILE_SPEC)->setFocus();
  SearchFor("needle", "*.txt");
  EXPECT_EQ(announced(), Said("### Search Completed ###", ""));
  EXPECT_EQ(QApplication::focusWidget(), Control(IDE_FILE_SPEC));
  SearchFor("nowhere", "*.txt");
  EXPECT_EQ(announced(), Said("### Search Completed ###", "***** No Matches Found *****"));
  EXPECT_EQ(QApplication::focusWidget(), Control(IDE_FILE_SPEC));
}

// The list has no tab stop: F6 leads the keyboard into it and back out.
TEST_F(ResultListTest, F6LeadsTheFocusIntoTheListAndBack) {
  // An empty list takes the focus all the same, and gives it back.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), List());
  QTest::keyClick(List(), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), Control(IDE_SEARCH_STRING));

  tree_->File("alpha.txt", "one needle\ntwo needle\n");
  SearchFor("needle", "alpha.txt");
  Lines();
  // Without a selected line, the first becomes the selected one, and Enter opens it.
  Control(IDB_CLEAR)->setFocus();
  QTest::keyClick(Control(IDB_CLEAR), Qt::Key_F6);
  EXPECT_EQ(QApplication::focusWidget(), List());
  EXPECT_EQ(Current(), 0);
  EXPECT_EQ(Selected(), 0);
  StartRecorder starts;
  {
    ScopedSessionStarter seam(&StartRecorder::Record, &starts);
    QTest::keyClick(List(), Qt::Key_Return);
  }
  EXPECT_EQ(starts.Inputs(), std::vector<std::string>{"./alpha.txt"});
  // Shift+F6 goes back to the control that had the focus, and F6 returns to the selected line.
  QTest::keyClick(List(), Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), Control(IDB_CLEAR));
  WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_SELECTITEM, MPFROMLONG(2), MPFROMLONG(TRUE));
  QTest::keyClick(Control(IDB_CLEAR), Qt::Key_F6);
  EXPECT_EQ(Current(), 2);
  EXPECT_EQ(Selected(), 2);
  // The Tab order stays the template's: Tab leaves the list for the tab stop after it,
  // Shift+Tab for the one before it.
  QTest::keyClick(List(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Control(IDB_SEARCH));
  QTest::keyClick(Control(IDB_SEARCH), Qt::Key_F6);
  QTest::keyClick(List(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget(), Control(IDC_LINE_NUMBERS));
}

// Runs a search for "needle" in `fileSpec` in a child process whose address space is
// limited to what it uses already plus `headroom`; the child's wait status.
[[maybe_unused]] int SearchUnderMemoryLimit(const std::string& fileSpec, std::size_t headroom) {
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }
  // The toolkit paints large areas on the threads of its global pool and waits for them; a
  // pool thread that cannot be started under the limit would be waited for for ever. So the
  // pool gets one thread, started now while there is room for its stack, and kept.
  QThreadPool* const pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(1);
  pool->setExpiryTimeout(-1);
  pool->start([] {});
  pool->waitForDone();
  long pages = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1)
      pages = 0;
    std::fclose(statm);
  }
  const rlimit limit{
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom,
      RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  SearchState state;
  searchState = &state;
  pm::RegisterModuleResources(kTessikResources);
  const HAB anchorBlock = WinInitialize(0);
  WinCreateMsgQueue(anchorBlock, 0);
  const HWND dialog =
      WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, MainDialogProc, NULLHANDLE, IDD_MAIN, nullptr);
  if (dialog == NULLHANDLE)
    _exit(3);
  WinSetDlgItemText(dialog, IDE_SEARCH_STRING, "needle");
  WinSetDlgItemText(dialog, IDE_FILE_SPEC, fileSpec.c_str());
  WinSendMsg(dialog, WM_COMMAND, MPFROMSHORT(IDB_SEARCH), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
  // The window goes on working: it lays the list out, scrolls to the end and paints.
  auto* view =
      static_cast<pm::ResultListView*>(pm::WidgetFromWindow(WinWindowFromID(dialog, IDL_RESULTS)));
  view->LayOutNow();
  view->scrollToBottom();
  view->viewport()->repaint();
  QApplication::processEvents();
  char status[256];
  WinQueryDlgItemText(dialog, IDE_STATUS, sizeof status, status);
  const int count = static_cast<int>(
      LONGFROMMR(WinSendDlgItemMsg(dialog, IDL_RESULTS, LM_QUERYITEMCOUNT, nullptr, nullptr)));
  // 0: completed with lines refused; 1: completed with every line; 2: not completed.
  _exit(std::string(status) != "### Search Completed ###" ? 2 : count < 1'000'001 ? 0 : 1);
}

TEST(ResultListMemory, AMillionLinesInTooLittleMemoryAreRefusedWithoutACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limit";
#else
  TempTree tree;
  {
    std::ofstream out(tree.root() / "long.txt", std::ios::binary);
    const std::string line = "needle " + std::string(140, 'x') + "\n";
    for (int i = 0; i < 1'000'000; ++i)
      out << line;
  }
  // Room for the toolkit but not for the 147 MB of lines.
  const int status = SearchUnderMemoryLimit("long.txt", std::size_t{120} << 20);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace tessik::testing
