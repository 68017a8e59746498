// Finding a platform the toolkit can start on: a real connection to the X server or the
// Wayland compositor, with a reply, before the toolkit makes its own.
#include "platform/pm/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/file_descriptor.h"

namespace pm {
namespace {

// How long a compositor may take to answer the probe's round trip.
constexpr std::chrono::milliseconds kWaylandReplyTimeout{5000};
// How long an X server may take to take a connection and answer its opening.
constexpr std::chrono::milliseconds kXReplyTimeout{5000};
// How often a local socket whose queue of waiting connections is full is tried again.
constexpr std::chrono::milliseconds kLocalRetryInterval{50};
// Where a local X server listens: the display number follows.
constexpr char kXSocketBase[] = "/tmp/.X11-unix/X";
// An X server on display N takes TCP connections on this port plus N.
constexpr int kXTcpPortBase = 6000;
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

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// How a connection to the X server went, as far as the probe takes it.
enum class XOpening {
  kAnswered = 0,     // the server answered the opening (with anything, even by hanging up)
  kUnreachable = 1,  // nothing takes the connection: the library says so at once itself
  kSilent = 2,       // the deadline passed before the server took it or answered
};

// Connects a local socket at `path` (a leading '@' names an abstract one) by the deadline.
// A server's queue of waiting connections that is full (EAGAIN) is tried again until then;
// a blocking connect would wait for the server.
XOpening ConnectLocal(const std::string& path, Clock::time_point deadline,
                      tessik::os::FileDescriptor& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return XOpening::kUnreachable;
  std::memcpy(address.sun_path, path.data(), path.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (path.front() == '@')
    address.sun_path[0] = '\0';
  else
    ++length;  // the path's terminating zero
  for (;;) {
    socket = tessik::os::FileDescriptor(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
      return XOpening::kUnreachable;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
      return XOpening::kAnswered;
    if (errno != EAGAIN && errno != EINTR)
      return XOpening::kUnreachable;
    if (MillisecondsLeft(deadline) == 0)
      return XOpening::kSilent;
    std::this_thread::sleep_for(kLocalRetryInterval);
  }
}

// Connects over TCP to `host` on `port` by the deadline, trying its addresses in turn.
XOpening ConnectTcp(const std::string& host, int port, Clock::time_point deadline,
                    tessik::os::FileDescriptor& socket) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0)
    return XOpening::kUnreachable;
  XOpening result = XOpening::kUnreachable;
  for (const addrinfo* at = addresses; at != nullptr; at = at->ai_next) {
    socket = tessik::os::FileDescriptor(
        ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
    if (socket.get() < 0)
      continue;
    if (::connect(socket.get(), at->ai_addr, at->ai_addrlen) == 0) {
      result = XOpening::kAnswered;
      break;
    }
    if (errno != EINPROGRESS)
      continue;
    pollfd wait{socket.get(), POLLOUT, 0};
    const int ready = ::poll(&wait, 1, MillisecondsLeft(deadline));
    int error = 0;
    socklen_t size = sizeof error;
    if (ready == 1 && ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
        error == 0) {
      result = XOpening::kAnswered;
      break;
    }
    if (ready == 0) {
      result = XOpening::kSilent;
      break;
    }
  }
  ::freeaddrinfo(addresses);
  return result;
}

// Opens a connection to the X server at `display` where libxcb would (a local server's
// abstract socket, then its socket file, then TCP on this machine; a named host over TCP)
// and sends the opening of the protocol, without authorisation: any server that runs
// answers it at once, if only to refuse it. Whether it answered by the deadline tells a
// server that takes connections and never answers (stopped, or a stale forwarded display)
// from one that works; libxcb would wait for it for ever.
XOpening OpenX(const char* display, Clock::time_point deadline) {
  char* host = nullptr;
  int number = 0;
  int screen = 0;
  // A name the probe does not follow (a protocol or a path) is left to the library.
  if (std::strchr(display, '/') != nullptr ||
      xcb_parse_display(display, &host, &number, &screen) == 0)
    return XOpening::kAnswered;
  const std::string hostName = host;
  std::free(host);
  tessik::os::FileDescriptor socket;
  XOpening opened = XOpening::kUnreachable;
  if (hostName.empty() || hostName == "unix") {
    const std::string path = kXSocketBase + std::to_string(number);
    opened = ConnectLocal("@" + path, deadline, socket);
    if (opened == XOpening::kUnreachable)
      opened = ConnectLocal(path, deadline, socket);
    if (opened == XOpening::kUnreachable && hostName.empty())
      opened = ConnectTcp("localhost", kXTcpPortBase + number, deadline, socket);
  } else {
    opened = ConnectTcp(hostName, kXTcpPortBase + number, deadline, socket);
  }
  if (opened != XOpening::kAnswered)
    return opened;
  // Little-endian, protocol 11.0, no authorisation.
  static const unsigned char kOpening[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (::send(socket.get(), kOpening, sizeof kOpening, MSG_NOSIGNAL) !=
      static_cast<ssize_t>(sizeof kOpening))
    return XOpening::kAnswered;  // a server that hung up: the library finds that out itself
  pollfd wait{socket.get(), POLLIN, 0};
  int ready;
  while ((ready = ::poll(&wait, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
  }
  return ready == 0 ? XOpening::kSilent : XOpening::kAnswered;
}

// Why no X connection can be made, or empty when one can.
std::string XFailure() {
  const char* display = Environment("DISPLAY");
  if (display == nullptr)
    return "DISPLAY is not set";
  const std::string name = display;
  if (OpenX(display, Clock::now() + kXReplyTimeout) == XOpening::kSilent)
    return "the X server at " + name + " did not answer";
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
