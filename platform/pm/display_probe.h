// Inside the windowing layer: which of the toolkit's platforms can start here, found by
// really connecting before the toolkit tries (the toolkit ends the process, or crashes,
// where a connection fails).
#pragma once

#include <chrono>
#include <string>

namespace pm {

struct PlatformChoice {
  // The platform to start the toolkit on ("xcb", "wayland", or what the user chose); empty
  // when none can start.
  std::string platform;
  // Why none can start, in words for the user; empty when one can.
  std::string failure;
  // What to say when the toolkit's own connection to the chosen display does not answer;
  // empty for a platform that is not probed.
  std::string stalled;
};

using ProbeClock = std::chrono::steady_clock;

// How long a display server may take to take a connection and answer its opening.
inline constexpr std::chrono::milliseconds kDisplayReplyTimeout{5000};

// Tries the platforms in the order the toolkit would (the user's QT_QPA_PLATFORM list, else
// Wayland first in a Wayland session, then X11), and Wayland last in any case, so that a
// Wayland session that does not say so still starts. X11 and Wayland are probed with a
// connection and a reply, each within kDisplayReplyTimeout and all by `end`, under the
// start-up watchdog; any other platform is taken as chosen, unprobed.
PlatformChoice ChoosePlatform(ProbeClock::time_point end);

// How the X server at a display answered the opening of a connection.
enum class XAnswer {
  kAnswered = 0,     // a whole answer (a refusal too), or it hung up: the library goes on
  kUnreachable = 1,  // nothing takes the connection: the library says so at once itself
  kSilent = 2,       // nothing came by the deadline
  kPartial = 3,      // part of an answer came, then nothing more by the deadline
  kGarbage = 4,      // what came is not an answer of the X protocol
};

// Connects to the X server at `display` where libxcb would, for every form of name it
// takes (":N", "host:N", "unix:N", "unix/:N", "tcp/host:N", a socket's path), sends the
// opening of the protocol without authorisation (any server that runs answers it at once,
// if only to refuse it) and reads the whole answer, all by `deadline`. A local server's
// queue of waiting connections that is full is tried again until then.
XAnswer ProbeX(const char* display, ProbeClock::time_point deadline);

}  // namespace pm
