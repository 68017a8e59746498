// Inside the windowing layer: the user's input while the window repaints in the middle of a
// long command. The toolkit's own way of leaving input for later also leaves the window
// manager's request to close the window for later (on X11 it counts as input), and a close
// must get through at once; so the repaint takes every event, and this holds back the
// input itself: keys wait and reach the focused control, in the order typed, once the
// command is over; pointer input (clicks, wheel, menus) is dropped, as it was aimed at a
// window that could not take it.
#pragma once

namespace pm {

// Holds input back while it lives (for the events processed meanwhile).
class HoldInput {
 public:
  HoldInput();
  ~HoldInput();
  HoldInput(const HoldInput&) = delete;
  HoldInput& operator=(const HoldInput&) = delete;
};

// Hands the keys held so far on to the focused control, once the event loop runs again (so
// that a key that starts a command starts it after the current one has ended).
void ReplayHeldKeys();

}  // namespace pm
