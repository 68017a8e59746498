// How the window is painted while a long command runs (a BusyMode is on): entry-field
// texts reach the screen only at repaints, and the window repaints at pacing points, at
// most every ~50 ms, taking no user input meanwhile. Outside a long command the event loop
// repaints as it goes, and all of this does nothing.
#pragma once

namespace pm {

// Turns the paced repaints on for a long command, and off again, which shows every
// deferred text.
void BeginPacedRepaints();
void EndPacedRepaints();

// Whether an entry-field text set now is deferred to the next repaint; reading a text
// through the layer sees the latest all the same.
bool TextsDeferred();

// Puts every deferred text on screen now.
void ShowPendingTexts();

// Announces the lines every list holds but has not yet shown; with `layOut`, lays each
// list out at once. False when no list had new lines.
bool CommitLists(bool layOut = false);

// A moment in a long command at which the window may catch up: when ~50 ms have passed
// since the last repaint, it shows every deferred text and new line and lets the window
// repaint, taking no user input meanwhile. Otherwise it does nothing.
void PacingPoint();

// Called whenever something a search shows has changed: a pacing point. A change that comes
// too soon after a repaint is shown at a later pacing point; the search makes one at every
// change and, while it reads a file, at least every ~25 ms of reading.
void ScreenChanged();

// Whether the window is repainting at a pacing point just now.
bool InPacedRepaint();

}  // namespace pm
