/*
 * Switches paced repainting and the wait pointer on and off together, behind one flag, so repeated
 * Begin or End calls do nothing.
 */
#include "platform/pm/busy_mode.h"

#include "platform/pm/paced_repaint.h"

namespace pm {

void BusyMode::Begin() {
  if (on_)
    return;
  on_ = true;
  BeginPacedRepaints();
  WinSetPointer(HWND_DESKTOP, waitPointer_);
}

void BusyMode::Pace() {
  if (on_)
    PacingPoint();
}

void BusyMode::End() {
  if (!on_)
    return;
  on_ = false;
  EndPacedRepaints();
  WinSetPointer(HWND_DESKTOP, arrowPointer_);
}

}  // namespace pm
