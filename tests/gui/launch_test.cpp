// A double click or Enter on a result line opens that line's file; other lines open nothing.
// An editor that fails to open it is said.
#include <signal.h>
#include <sys/wait.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "platform/dos_session.h"
#include "results/editor_launch.h"
#include "search/messages.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/start_recorder.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

// Searches a small file tree through the dialog once per test, then clicks or keys lines of the
// result list and checks which editor starts follow. SetUp leaves the list filled and a copy of
// its lines in the fixture; Row turns a line's text into its index, Centre turns that index into a
// point, and DoubleClick sends the mouse there. A session starter installed by each test receives
// the starts, so it has to be in place before the first click.
class LaunchTest : public DialogTest {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    tree_->File("alpha.txt", "needle one\nneedle two\n");
    tree_->File("sub dir/gamma.txt", "a needle\n");
    DialogTest::SetUp();
    QTest::mouseClick(Control(IDC_SUBDIRECTORIES), Qt::LeftButton);
    SearchFor("needle", "*.txt");
    lines_ = Lines();
  }
  void TearDown() override {
    DialogTest::TearDown();
    tree_.reset();
  }

  // Matches the whole text and takes the first hit. An absent line fails the test without stopping
  // it, and the caller goes on with row 0.
  int Row(const std::string& text) const {
    for (std::size_t row = 0; row < lines_.size(); ++row) {
      if (lines_[row] == text)
        return static_cast<int>(row);
    }
    ADD_FAILURE() << "no line " << text;
    return 0;
  }

  // The row is scrolled into view first, since a click has to land inside the viewport. The point
  // is in viewport coordinates, which is why the mouse events go to the viewport and not to the
  // list.
  QPoint Centre(int row) const {
    const QModelIndex index = List()->model()->index(row, 0);
    List()->scrollTo(index);
    QApplication::processEvents();  // lets the view lay out the lines it was given
    return List()->visualRect(index).center();
  }

  // What the window system sends for a double click: press, release, double click, release.
  void DoubleClick(int row) const {
    const QPoint at = Centre(row);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(List()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }

  std::unique_ptr<TempTree> tree_;
  std::vector<std::string> lines_;
};

TEST_F(LaunchTest, HeaderAndResultLinesOpenTheirFileAndTheSeparatorNothing) {
  StartRecorder recorder;
  ScopedSessionStarter seam(&StartRecorder::Record, &recorder);

  DoubleClick(Row("*** File: ./alpha.txt"));
  // A result line doesn't name its file, so the path has to come from its group. The single click
  // only selects the line; Return opens it.
  QTest::mouseClick(List()->viewport(), Qt::LeftButton, Qt::NoModifier, Centre(Row("a needle")));
  QTest::keyClick(List(), Qt::Key_Return);
  DoubleClick(Row(" "));

  // One start from the double click and one from Return: the single click and the separator add
  // none.
  ASSERT_EQ(recorder.starts.size(), 2u);
  EXPECT_EQ(recorder.starts[0].inputs, "./alpha.txt");
  EXPECT_EQ(recorder.starts[1].inputs, "./sub dir/gamma.txt");
  EXPECT_FALSE(Dismissed());

  const STARTDATA& record = recorder.starts[0].record;
  EXPECT_EQ(record.Length, 60);
  EXPECT_EQ(record.Related, SSF_RELATED_CHILD);
  EXPECT_EQ(record.FgBg, SSF_FGBG_FORE);
  EXPECT_EQ(record.TraceOpt, SSF_TRACEOPT_NONE);
  EXPECT_STREQ(record.PgmName, editorProgram);
  EXPECT_STREQ(record.PgmTitle, std::filesystem::path(editorProgram).filename().c_str());
  EXPECT_EQ(record.TermQ, nullptr);
  EXPECT_EQ(record.Environment, nullptr);
  EXPECT_EQ(record.InheritOpt, SSF_INHERTOPT_PARENT);
  EXPECT_EQ(record.SessionType, SSF_TYPE_DEFAULT);
  EXPECT_EQ(record.IconFile, nullptr);
  EXPECT_EQ(record.PgmHandle, 0u);
  EXPECT_EQ(record.PgmControl, SSF_CONTROL_VISIBLE);
  EXPECT_EQ(record.InitXPos, 30);
  EXPECT_EQ(record.InitYPos, 150);
  EXPECT_EQ(record.InitXSize, 200);
  EXPECT_EQ(record.InitYSize, 0);
  EXPECT_EQ(record.Reserved, 0);
  EXPECT_EQ(record.ObjectBuffer, editorObjectBuffer);
  EXPECT_EQ(record.ObjectBuffLen, 129u);
}

TEST_F(LaunchTest, AResultLineStartsTheEditorWithItsPathAsOneArgument) {
  const std::filesystem::path output = tree_->root() / "arguments";
  const std::filesystem::path script = tree_->root() / "record-arguments";
  {
    std::ofstream out(script);
    // The record is written under another name and then renamed, so the awaited file is complete
    // once it exists.
    out << "#!/bin/sh\n{ echo \"$#\"; for a; do echo \"[$a]\"; done; } > '" << output.string()
        << ".part' && mv '" << output.string() << ".part' '" << output.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  StartRecorder recorder;
  recorder.script = script.string();
  ScopedSessionStarter seam(&StartRecorder::Record, &recorder);

  DoubleClick(Row("a needle"));

  ASSERT_TRUE(AwaitFile(output)) << "the program left no record";
  std::ifstream in(output);
  std::stringstream recorded;
  recorded << in.rdbuf();
  // A path split at its blank would give a count of 2 and two bracketed lines.
  EXPECT_EQ(recorded.str(), "1\n[./sub dir/gamma.txt]\n");
}

// An editor that cannot be started, or that ends at once with a failure status, is said
// in a box that names the file; one that keeps running is neither waited for nor said,
// also when it ends later with a failure.
class EditorFailureTest : public LaunchTest {
 protected:
  // A fake editor: a script with this body, executable or not.
  std::string FakeEditor(const std::string& body, bool executable = true) {
    const std::filesystem::path script = tree_->root() / ("editor" + std::to_string(++editors_));
    std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(script, executable ? std::filesystem::perms::owner_all
                                                    : std::filesystem::perms::owner_read);
    return script.string();
  }

  // Double-clicks a line with `editor` standing in; the boxes opened meanwhile, and after
  // it as long as the loop runs for `watchMs`, are recorded and closed.
  std::vector<std::string> Open(const std::string& editor, const std::string& line, int watchMs) {
    std::vector<std::string> boxes;
    ModalAnswerer answerer([&boxes](QWidget* box) {
      boxes.push_back(BoxText(box));
      box->close();
    });
    recorder_.script = editor;
    QElapsedTimer clicked;
    clicked.start();
    DoubleClick(Row(line));
    clickMs_ = clicked.elapsed();
    QTest::qWait(watchMs);
    return boxes;
  }

  StartRecorder recorder_;
  ScopedSessionStarter seam_{&StartRecorder::Record, &recorder_};
  qint64 clickMs_ = 0;
  int editors_ = 0;
};

// How long the tests watch for a box after the click: the failure window and a margin.
constexpr int kPastTheWindowMs =
    static_cast<int>(std::chrono::milliseconds(kEditorFailureWindow).count()) + 1000;

TEST_F(EditorFailureTest, AnEditorThatEndsAtOnceWithAFailureIsSaid) {
  EXPECT_EQ(Open(FakeEditor("exit 3"), "needle two", 1000),
            std::vector<std::string>{"Unable to Open File\n./alpha.txt"});
  EXPECT_EQ(Open(FakeEditor("kill -KILL $$"), "a needle", 1000),
            std::vector<std::string>{"Unable to Open File\n./sub dir/gamma.txt"});
  // Ended well, it says nothing.
  EXPECT_TRUE(Open(FakeEditor("exit 0"), "needle two", 1000).empty());
}

TEST_F(EditorFailureTest, AnEditorThatCannotBeStartedIsSaidAtOnce) {
  EXPECT_EQ(Open(FakeEditor("exit 0", false), "a needle", 0),
            std::vector<std::string>{"Unable to Open File\n./sub dir/gamma.txt"});
  EXPECT_EQ(recorder_.process, 0u);
}

TEST_F(EditorFailureTest, AnEditorStillRunningAfterTheWindowIsNeitherWaitedForNorSaid) {
  EXPECT_TRUE(Open(FakeEditor("exec sleep 60"), "needle one", kPastTheWindowMs).empty());
  EXPECT_LT(clickMs_, std::chrono::milliseconds(kEditorFailureWindow).count());
  const auto process = static_cast<pid_t>(recorder_.process);
  ASSERT_GT(process, 0);
  // Ended by a signal now, after the window: no failure to open the file.
  std::vector<std::string> boxes;
  ModalAnswerer answerer([&boxes](QWidget* box) {
    boxes.push_back(BoxText(box));
    box->close();
  });
  ASSERT_EQ(kill(process, SIGTERM), 0);
  // Reaped from the message loop: it is no longer this process's child.
  EXPECT_TRUE(QTest::qWaitFor([process] { return waitpid(process, nullptr, WNOHANG) < 0; }, 10000));
  EXPECT_EQ(errno, ECHILD);
  QTest::qWait(200);
  EXPECT_TRUE(boxes.empty());
}

// A failure that comes while a search runs (here, while its first message box waits) is
// said once the search is over, not in the middle of it.
TEST_F(EditorFailureTest, AFailureDuringASearchIsSaidWhenTheSearchIsOver) {
  std::vector<std::string> boxes;
  QElapsedTimer shown;
  ModalAnswerer answerer([&](QWidget* box) {
    const std::string text = BoxText(box);
    if (boxes.empty() || boxes.back() != text) {
      boxes.push_back(text);
      shown.start();
    }
    // The search's box waits until the editor has surely ended.
    if (text == kSearchStringRequired && shown.elapsed() < 1500)
      return;
    box->close();
  });
  recorder_.script = FakeEditor("sleep 0.2; exit 3");
  DoubleClick(Row("needle one"));
  Control<QLineEdit>(IDE_SEARCH_STRING)->clear();
  QTest::mouseClick(Control(IDB_SEARCH), Qt::LeftButton);
  EXPECT_TRUE(QTest::qWaitFor([&boxes] { return boxes.size() >= 2; }, 10000));
  QTest::qWait(100);
  EXPECT_EQ(boxes, (std::vector<std::string>{std::string(kSearchStringRequired),
                                             "Unable to Open File\n./alpha.txt"}));
}

}  // namespace
}  // namespace tessik::testing
