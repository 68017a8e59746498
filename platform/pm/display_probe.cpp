// Finding a platform the toolkit can start on: a real connection to the X server or the
// Wayland compositor, with a reply, before the toolkit makes its own.
#include "platform/pm/display_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace pm {
namespace {

// How long a compositor may take to answer the probe's round trip.
constexpr std::chrono::milliseconds kWaylandReplyTimeout{5000};
// What the probe keeps of what a library wrote on standard error while connecting.
constexpr std::size_t kMaxReportedBytes = 200;

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// While alive, standard error goes into a pipe instead of the terminal: the display
// libraries write their own diagnostics there (an X server's refusal, a missing runtime
// directory), and the program says in one line what failed. Said() gives what was written.
class QuietStandardError {
 public:
  QuietStandardError() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
      return;
    saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
      if (saved_ >= 0)
        ::close(saved_);
      saved_ = -1;
      ::close(fds[0]);
      ::close(fds[1]);
      return;
    }
    ::close(fds[1]);
    reader_ = fds[0];
  }
  ~QuietStandardError() {
    Restore();
    if (reader_ >= 0)
      ::close(reader_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

  // Puts standard error back and gives what was written meanwhile, on one line.
  std::string Said() {
    Restore();
    std::string said;
    char buffer[512];
    ssize_t got;
    while (reader_ >= 0 && (got = ::read(reader_, buffer, sizeof buffer)) > 0)
      said.append(buffer, static_cast<std::size_t>(got));
    for (char& c : said) {
      if (c == '\n' || c == '\r' || c == '\t')
        c = ' ';
    }
    const std::size_t first = said.find_first_not_of(' ');
    if (first == std::string::npos)
      return {};
    said = said.substr(first, said.find_last_not_of(' ') - first + 1);
    if (said.size() > kMaxReportedBytes)
      said.resize(kMaxReportedBytes);
    return said;
  }

 private:
  void Restore() {
    if (saved_ < 0)
      return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

  int saved_ = -1;
  int reader_ = -1;
};

// Why no X connection can be made, or empty when one can.
std::string XFailure() {
  const char* display = Environment("DISPLAY");
  if (display == nullptr)
    return "DISPLAY is not set";
  const std::string name = display;
  QuietStandardError quiet;
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(display, &screen);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  const std::string said = quiet.Said();
  switch (error) {
    case 0:
      return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
      return "DISPLAY=" + name + " names no X display";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      return "the X server at " + name + " has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      return "no memory to connect to the X server at " + name;
    default:
      // libxcb writes the server's reason for a refusal on standard error.
      return said.empty() ? "no X server answers at " + name
                          : "the X server at " + name + " refused the connection: " + said;
  }
}

struct WaylandGlobals {
  bool compositor = false;
  bool seat = false;
};

void OnGlobal(void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
  auto& globals = *static_cast<WaylandGlobals*>(data);
  if (std::strcmp(interface, "wl_compositor") == 0)
    globals.compositor = true;
  else if (std::strcmp(interface, "wl_seat") == 0)
    globals.seat = true;
}

void OnGlobalRemoved(void*, wl_registry*, uint32_t) {}

void OnDone(void* data, wl_callback*, uint32_t) {
  *static_cast<bool*>(data) = true;
}

// A round trip that gives up after kWaylandReplyTimeout: a compositor that takes the
// connection and never answers must not hang the start.
bool RoundTrip(wl_display* display) {
  static const wl_callback_listener listener = {OnDone};
  bool done = false;
  wl_callback* callback = wl_display_sync(display);
  if (callback == nullptr)
    return false;
  wl_callback_add_listener(callback, &listener, &done);
  const auto deadline = std::chrono::steady_clock::now() + kWaylandReplyTimeout;
  bool failed = false;
  while (!done && !failed) {
    if (wl_display_prepare_read(display) != 0) {
      failed = wl_display_dispatch_pending(display) < 0;
      continue;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      failed = true;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait{wl_display_get_fd(display), POLLIN, 0};
    const int ready = left.count() > 0 ? ::poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) {
      wl_display_cancel_read(display);
      continue;
    }
    if (ready <= 0) {
      wl_display_cancel_read(display);
      failed = true;
      break;
    }
    failed = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
  }
  wl_callback_destroy(callback);
  return done && !failed;
}

// Why no usable Wayland connection can be made, or empty when one can.
std::string WaylandFailure() {
  if (Environment("WAYLAND_SOCKET") != nullptr)
    return {};  // a socket handed down by the compositor can be connected to only once
  const char* named = Environment("WAYLAND_DISPLAY");
  const std::string name = named == nullptr ? "wayland-0" : named;
  QuietStandardError quiet;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr)
    return "no compositor answers at " + name;
  static const wl_registry_listener listener = {OnGlobal, OnGlobalRemoved};
  WaylandGlobals globals;
  wl_registry* registry = wl_display_get_registry(display);
  bool answered = false;
  if (registry != nullptr) {
    wl_registry_add_listener(registry, &listener, &globals);
    answered = RoundTrip(display);
    wl_registry_destroy(registry);
  }
  wl_display_disconnect(display);
  if (!answered)
    return "the compositor at " + name + " did not answer";
  if (!globals.compositor)
    return "the compositor at " + name + " offers no surfaces";
  // The toolkit cannot run without a seat (it crashes).
  if (!globals.seat)
    return "the compositor at " + name + " offers no input seat";
  return {};
}

enum class Kind { kX11 = 0, kWayland = 1, kOther = 2 };

Kind KindOf(std::string_view platform) {
  const std::string_view key = platform.substr(0, platform.find(':'));  // "vnc:size=..."
  if (key == "xcb")
    return Kind::kX11;
  if (key.starts_with("wayland"))
    return Kind::kWayland;
  return Kind::kOther;
}

std::vector<std::string> Candidates() {
  std::vector<std::string> candidates;
  if (const char* chosen = Environment("QT_QPA_PLATFORM")) {
    // The user's own list, tried as given and nothing else.
    std::string_view rest = chosen;
    while (!rest.empty()) {
      const std::size_t end = rest.find(';');
      if (end != 0)
        candidates.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (!candidates.empty())
      return candidates;
  }
  const char* session = Environment("XDG_SESSION_TYPE");
  if (session != nullptr && std::string_view(session) == "wayland")
    return {"wayland", "xcb"};
  return {"xcb", "wayland"};
}

}  // namespace

PlatformChoice ChoosePlatform() {
  std::string failures;
  for (const std::string& candidate : Candidates()) {
    const Kind kind = KindOf(candidate);
    const std::string why = kind == Kind::kX11       ? XFailure()
                            : kind == Kind::kWayland ? WaylandFailure()
                                                     : std::string();
    if (why.empty())
      return PlatformChoice{candidate, {}};
    if (!failures.empty())
      failures += "; ";
    failures += (kind == Kind::kX11 ? "X11: " : "Wayland: ") + why;
  }
  return PlatformChoice{{}, "no display can be reached (" + failures + ")"};
}

}  // namespace pm
