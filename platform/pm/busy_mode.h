// A long command in progress (a search), as a mode of the windowing layer. While it is on:
//   - the wait pointer shows;
//   - texts set on entry fields reach the screen only at the paced repaints, so that a
//     status text that changes for every file read costs no repaint of its own;
//   - the window repaints at most every ~50 ms when a text or a list changes and at the
//     command's pacing points, taking no user input meanwhile, so the user sees the search
//     go on (also while one long file is read) and no command can start.
// When it ends, every deferred text shows and the arrow pointer comes back.
#pragma once

#include "platform/pm/pm.h"

namespace pm {

class BusyMode {
 public:
  BusyMode(HPOINTER waitPointer, HPOINTER arrowPointer)
      : waitPointer_(waitPointer), arrowPointer_(arrowPointer) {}
  ~BusyMode() { End(); }
  BusyMode(const BusyMode&) = delete;
  BusyMode& operator=(const BusyMode&) = delete;

  // Turns the mode on (it may be opened before the command knows that it will be long).
  void Begin();
  // Turns it off; nothing happens when it is not on.
  void End();

  // A moment at which the window may catch up with what the command has changed (see
  // above), also when nothing has changed for a while: the command calls it as it goes.
  void Pace();

 private:
  HPOINTER waitPointer_;
  HPOINTER arrowPointer_;
  bool on_ = false;
};

}  // namespace pm
