#include "platform/pm/paced_repaint.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>

#include "platform/pm/held_input.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/result_list.h"

namespace pm {
namespace {

// The least time between two repaints during a long command: often enough to follow, and a
// change shown at the next pacing point after it is on screen within 100 ms.
constexpr qint64 kRepaintIntervalMs = 50;

// Whether a long command runs, whether the window is repainting at one of its pacing
// points, and when it last did. The time of the last repaint outlives a command, so that a
// command that follows at once waits for the interval like any other.
class PacedRepaints {
 public:
  void Begin() { on_ = true; }

  void End() {
    ShowPendingTexts();
    on_ = false;
    ReplayHeldKeys();
  }

  bool On() const { return on_; }
  bool Repainting() const { return repainting_; }

  void PacingPoint() {
    if (qApp == nullptr || !on_)
      return;  // outside a long command the event loop repaints as it goes
    if (sinceRepaint_.isValid() && sinceRepaint_.elapsed() < kRepaintIntervalMs)
      return;
    // New lines are laid out at every repaint: the view lays out only the rows in sight and
    // the scroll range, so that costs the same however long the list has grown.
    CommitLists(true);
    ShowPendingTexts();
    // Paints, a request to close and other window-system work: keys wait until the program
    // is ready for them again and clicks are dropped, so no command can start in the
    // middle of another.
    repainting_ = true;
    {
      const HoldInput holding;
      QCoreApplication::processEvents();
    }
    repainting_ = false;
    sinceRepaint_.start();
  }

 private:
  bool on_ = false;
  bool repainting_ = false;
  QElapsedTimer sinceRepaint_;
};

PacedRepaints paced;

}  // namespace

void BeginPacedRepaints() {
  paced.Begin();
}

void EndPacedRepaints() {
  paced.End();
}

bool TextsDeferred() {
  return paced.On();
}

void ShowPendingTexts() {
  for (const auto& [handle, window] : AllWindows()) {
    if (!window->textPending)
      continue;
    window->textPending = false;
    if (window->widget != nullptr)
      static_cast<QLineEdit*>(window->widget.data())->setText(window->pendingText);
  }
}

bool CommitLists(bool layOut) {
  bool any = false;
  for (const auto& [handle, window] : AllWindows()) {
    if (window->model == nullptr || !window->model->Commit())
      continue;
    any = true;
    if (auto* view = dynamic_cast<ResultListView*>(window->widget.data()); view && layOut)
      view->LayOutNow();
  }
  return any;
}

void PacingPoint() {
  paced.PacingPoint();
}

void ScreenChanged() {
  paced.PacingPoint();
}

bool InPacedRepaint() {
  return paced.Repainting();
}

}  // namespace pm
