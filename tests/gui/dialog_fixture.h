// The real main dialog on Qt's offscreen platform, with helpers to reach its widgets, read
// its list and answer the modal boxes it opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pm/pm.h"
#include "platform/pm/pm_qt.h"
#include "platform/pm/pm_trace.h"
#include "resources/tessik.h"
#include "search/search_state.h"
#include "shell/main_dialog.h"
#include "shell/program.h"

namespace tessik::testing {

// Runs `answer` on every modal box (message box or About box) as soon as it is open; the
// answer must close it.
class ModalAnswerer {
 public:
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible() || modal == busy_)
        return;
      // A box is shown before the platform makes it the active window and moves the focus
      // into it; on a loaded machine a tick can fall in between. A user answers a box they
      // can type into, so the answer waits for that (a while at most, then it goes ahead).
      if (!modal->isActiveWindow() && waitedFor_ != modal) {
        waitedFor_ = modal;
        waitSince_.start();
      }
      if (!modal->isActiveWindow() && waitSince_.elapsed() < kActivationWaitMs)
        return;
      busy_ = modal;
      answer_(modal);
      busy_ = nullptr;
    });
    timer_.start();
  }

 private:
  static constexpr qint64 kActivationWaitMs = 10'000;

  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  QWidget* busy_ = nullptr;
  QWidget* waitedFor_ = nullptr;
  QElapsedTimer waitSince_;
};

// Counts the beeps, while a pm::ScopedCallTrace with Beeps::Trace is in force.
struct Beeps {
  int count = 0;
  static void Trace(const char* call, void* context) {
    if (std::strcmp(call, "WinAlarm") == 0)
      ++static_cast<Beeps*>(context)->count;
  }
};

class DialogTest : public ::testing::Test {
 protected:
  // How long the dialog may take to become active: the sanitizer build on a machine busy
  // with the rest of the suite is slow to show it.
  static constexpr int kActivationMs = 60'000;

  // The program's own start-up and teardown, without its message loop.
  void SetUp() override {
    ASSERT_TRUE(StartProgram(program_));
    dialog_ = program_.dialog;
    ASSERT_TRUE(QTest::qWaitForWindowActive(Frame(), kActivationMs));
  }

  void TearDown() override {
    if (program_.dialog != NULLHANDLE)
      EndProgram(program_);
  }

  QWidget* Frame() const { return pm::WidgetFromWindow(dialog_); }

  template <typename Widget = QWidget>
  Widget* Control(int id) const {
    return qobject_cast<Widget*>(pm::WidgetFromWindow(WinWindowFromID(dialog_, id)));
  }

  QAbstractItemView* List() const { return Control<QAbstractItemView>(IDL_RESULTS); }

  // The result list as the user sees it.
  std::vector<std::string> Lines() const {
    WinSendDlgItemMsg(dialog_, IDL_RESULTS, LM_QUERYITEMCOUNT, nullptr, nullptr);  // commits
    const QAbstractItemModel* model = List()->model();
    std::vector<std::string> lines;
    for (int row = 0; row < model->rowCount(); ++row)
      lines.push_back(model->index(row, 0).data().toString().toStdString());
    return lines;
  }

  std::string Text(int id) const { return Control<QLineEdit>(id)->text().toStdString(); }

  // Types the two inputs as a user would and presses Enter in the file-spec field.
  void SearchFor(const QString& searchString, const QString& fileSpec) {
    Control<QLineEdit>(IDE_SEARCH_STRING)->clear();
    Control<QLineEdit>(IDE_FILE_SPEC)->clear();
    QTest::keyClicks(Control(IDE_SEARCH_STRING), searchString);
    QTest::keyClicks(Control(IDE_FILE_SPEC), fileSpec);
    QTest::keyClick(Control(IDE_FILE_SPEC), Qt::Key_Return);
  }

  // Whether the dialog has been dismissed, and with what result.
  bool Dismissed() const { return !Frame()->isVisible(); }
  ULONG DismissResult() const { return WinProcessDlg(dialog_); }  // returns at once once dismissed

  ProgramParts program_;
  HWND dialog_ = NULLHANDLE;
};

// The text of a message box, or of the five lines of an About box.
inline std::string BoxText(QWidget* box) {
  if (auto* message = qobject_cast<QMessageBox*>(box))
    return message->text().toStdString();
  return box->windowTitle().toStdString();
}

}  // namespace tessik::testing
