// Input that comes while a search repaints the window: keys wait for the end of the search
// and then reach the focused control in the order typed; clicks are dropped.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/os.h"
#include "platform/pm/paced_repaint.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

class HeldInput : public DialogTest {
 protected:
  void SetUp() override {
    tree_ = std::make_unique<TempTree>();
    tree_->File("notes.txt", "a needle here\n");
    DialogTest::SetUp();
  }
  void TearDown() override {
    DialogTest::TearDown();
    tree_.reset();
  }

  // At the first read of a file: two keys and a click on Clear reach the window system's
  // queue, then the window repaints, as it does while a search goes on.
  static inline HeldInput* self = nullptr;
  static inline std::string textDuringSearch;
  static ssize_t ReadWithInput(int fd, void* buffer, size_t count) {
    if (self != nullptr) {
      HeldInput& test = *std::exchange(self, nullptr);
      QWidget* field = test.Control(IDE_FILE_SPEC);
      for (const char* key : {"x", "y"}) {
        const Qt::Key code = key[0] == 'x' ? Qt::Key_X : Qt::Key_Y;
        QCoreApplication::postEvent(field,
                                    new QKeyEvent(QEvent::KeyPress, code, Qt::NoModifier, key));
        QCoreApplication::postEvent(field,
                                    new QKeyEvent(QEvent::KeyRelease, code, Qt::NoModifier, key));
      }
      QWidget* clear = test.Control(IDB_CLEAR);
      const QPointF centre = QRectF(clear->rect()).center();
      for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        QCoreApplication::postEvent(
            clear, new QMouseEvent(type, centre, clear->mapToGlobal(centre), Qt::LeftButton,
                                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                   Qt::NoModifier));
      // Past the least time between two repaints, so that this pacing point repaints.
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      pm::PacingPoint();
      textDuringSearch = test.Text(IDE_FILE_SPEC);
    }
    return os::SystemCalls().read(fd, buffer, count);
  }

  std::unique_ptr<TempTree> tree_;
};

TEST_F(HeldInput, KeysWaitForTheEndOfTheSearchAndClicksAreDropped) {
  os::Calls calls = os::SystemCalls();
  calls.read = ReadWithInput;
  self = this;
  {
    const os::ScopedCalls reading(calls);
    SearchFor("needle", "*.txt");
  }
  EXPECT_EQ(textDuringSearch, "*.txt");
  QTest::qWait(50);  // the held keys are handed on once the event loop runs again
  // They reach the control that has the focus now, as the toolkit would have given them.
  const auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(focused, nullptr);
  EXPECT_TRUE(focused->text().endsWith("xy")) << focused->text().toStdString();
  EXPECT_EQ(Text(IDE_STATUS), "### Search Completed ###") << "Clear ran";
}

}  // namespace
}  // namespace tessik::testing
