// Inside the windowing layer: which of the toolkit's platforms can start here, found by
// really connecting before the toolkit tries (the toolkit ends the process, or crashes,
// where a connection fails).
#pragma once

#include <string>

namespace pm {

struct PlatformChoice {
  // The platform to start the toolkit on ("xcb", "wayland", or what the user chose); empty
  // when none can start.
  std::string platform;
  // Why none can start, in words for the user; empty when one can.
  std::string failure;
};

// Tries the platforms in the order the toolkit would (the user's QT_QPA_PLATFORM list, else
// Wayland first in a Wayland session, then X11), and Wayland last in any case, so that a
// Wayland session that does not say so still starts. X11 and Wayland are probed with a
// connection and a reply; any other platform is taken as chosen, unprobed.
PlatformChoice ChoosePlatform();

}  // namespace pm
