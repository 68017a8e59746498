#include "platform/pm/held_input.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <memory>

namespace pm {
namespace {

class InputHolder final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
        keys_.emplace_back(static_cast<QKeyEvent*>(event)->clone());
        return true;
      case QEvent::ShortcutOverride:
        // Taken as the control's own key, so that no shortcut acts on it now; the key
        // itself follows and is held.
        event->accept();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TouchCancel:
      case QEvent::TabletPress:
      case QEvent::TabletMove:
      case QEvent::TabletRelease:
      case QEvent::Shortcut:
        return true;
      default:
        return false;
    }
  }

  // Sends the held keys, oldest first, each to the control that has the focus when it is
  // sent, as the toolkit would have delivered them then.
  void Replay() {
    while (!keys_.empty()) {
      std::unique_ptr<QKeyEvent> key = std::move(keys_.front());
      keys_.pop_front();
      QWidget* target = QApplication::focusWidget();
      if (target == nullptr)
        target = QApplication::activeWindow();
      if (target != nullptr)
        QApplication::sendEvent(target, key.get());
    }
  }

  bool HasKeys() const { return !keys_.empty(); }

 private:
  std::deque<std::unique_ptr<QKeyEvent>> keys_;
};

InputHolder& Holder() {
  static InputHolder holder;
  return holder;
}

int holding = 0;

}  // namespace

HoldInput::HoldInput() {
  if (qApp != nullptr && holding++ == 0)
    qApp->installEventFilter(&Holder());
}

HoldInput::~HoldInput() {
  if (qApp != nullptr && --holding == 0)
    qApp->removeEventFilter(&Holder());
}

void ReplayHeldKeys() {
  if (qApp == nullptr || !Holder().HasKeys())
    return;
  QTimer::singleShot(0, qApp, [] { Holder().Replay(); });
}

}  // namespace pm
