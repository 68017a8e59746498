#include "platform/pm/busy_mode.h"

#include "platform/pm/pm_window.h"

namespace pm {
namespace {
bool busy = false;
}  // namespace

bool Busy() {
  return busy;
}

void BusyMode::Begin() {
  if (on_)
    return;
  on_ = true;
  busy = true;
  WinSetPointer(HWND_DESKTOP, waitPointer_);
  DeferTexts(true);
}

void BusyMode::Pace() {
  if (on_)
    PacingPoint();
}

void BusyMode::End() {
  if (!on_)
    return;
  on_ = false;
  busy = false;
  DeferTexts(false);
  WinSetPointer(HWND_DESKTOP, arrowPointer_);
}

}  // namespace pm
