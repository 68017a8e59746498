// Finding a platform the toolkit can start on: a real connection to the X server or the
// Wayland compositor, with a reply, before the toolkit makes its own.
#include "platform/pm/display_probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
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
#include "platform/pm/start_up_watchdog.h"

namespace pm {
namespace {

// How often a local socket whose queue of waiting connections is full is tried again.
constexpr std::chrono::milliseconds kLocalRetryInterval{50};
// Where a local X server listens: the display number follows.
constexpr char kXSocketBase[] = "/tmp/.X11-unix/X";
// An X server on display N takes TCP connections on this port plus N.
constexpr int kXTcpPortBase = 6000;
// What the probe keeps of what a library wrote on standard error while connecting.
constexpr std::size_t kMaxReportedBytes = 200;
// An X server's answer to the opening: an 8-byte head, whose last two bytes count the
// 4-byte units that follow. Its first byte is 0 (refused), 1 (taken) or 2 (authenticate);
// a refusal and a success name the protocol's major version, 11, in bytes 2 and 3.
constexpr std::size_t kXAnswerHeadBytes = 8;
constexpr unsigned char kXMajorVersion = 11;
// A blocking call of the probe that does not come back is caught by the start-up watchdog
// this long after the probe's own deadline, which its waits keep by themselves.
constexpr std::chrono::milliseconds kProbeWatchdogMargin{250};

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

using Clock = ProbeClock;

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` by the deadline; false when it passed first.
bool AwaitReady(int fd, short events, Clock::time_point deadline) {
  pollfd wait{fd, events, 0};
  int ready;
  while ((ready = ::poll(&wait, 1, MillisecondsLeft(deadline))) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

// Connects a local socket at `path` (a leading '@' names an abstract one) by the deadline.
// A server's queue of waiting connections that is full (EAGAIN) is tried again until then;
// a blocking connect would wait for the server.
XAnswer ConnectLocal(const std::string& path, Clock::time_point deadline,
                     tessik::os::FileDescriptor& socket) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return XAnswer::kUnreachable;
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
      return XAnswer::kUnreachable;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0)
      return XAnswer::kAnswered;
    if (errno != EAGAIN && errno != EINTR)
      return XAnswer::kUnreachable;
    if (MillisecondsLeft(deadline) == 0)
      return XAnswer::kSilent;
    std::this_thread::sleep_for(
        std::min<Clock::duration>(kLocalRetryInterval, deadline - Clock::now()));
  }
}

// Connects over TCP to `host` on `port` by the deadline, trying its addresses in turn.
XAnswer ConnectTcp(std::string host, int port, Clock::time_point deadline,
                   tessik::os::FileDescriptor& socket) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  // An IPv6 address may stand in brackets, as in "[::1]:0".
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    hints.ai_family = AF_INET6;
    hints.ai_flags |= AI_NUMERICHOST;
  }
  if (host.empty())
    host = "localhost";
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses) != 0)
    return XAnswer::kUnreachable;
  XAnswer result = XAnswer::kUnreachable;
  for (const addrinfo* at = addresses; at != nullptr; at = at->ai_next) {
    socket = tessik::os::FileDescriptor(
        ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
    if (socket.get() < 0)
      continue;
    if (::connect(socket.get(), at->ai_addr, at->ai_addrlen) == 0) {
      result = XAnswer::kAnswered;
      break;
    }
    if (errno != EINPROGRESS)
      continue;
    if (!AwaitReady(socket.get(), POLLOUT, deadline)) {
      result = XAnswer::kSilent;
      break;
    }
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
      result = XAnswer::kAnswered;
      break;
    }
  }
  ::freeaddrinfo(addresses);
  return result;
}

// Where libxcb connects for a display name.
struct XAddress {
  std::string socketPath;  // a socket named by its path, else empty
  std::string protocol;    // what stands before the last '/', if anything ("unix", "tcp")
  bool hasProtocol = false;
  std::string host;
  int number = 0;
};

// A socket's path with an optional ".screen" after it, as libxcb reads one: the path must
// exist (with the screen taken off, when it does not as it stands).
bool ParseSocketPath(const std::string& name, std::string& path) {
  struct stat status {};
  if (::stat(name.c_str(), &status) == 0) {
    path = name;
    return true;
  }
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size() || name[dot + 1] < '1' ||
      name[dot + 1] > '9' || name.find_first_not_of("0123456789", dot + 1) != std::string::npos)
    return false;
  path = name.substr(0, dot);
  return ::stat(path.c_str(), &status) == 0;
}

// False for a name libxcb cannot parse: it then fails at once by itself.
bool ParseXDisplay(const char* display, XAddress& address) {
  const std::string name = display;
  if (name.front() == '/' && ParseSocketPath(name, address.socketPath))
    return true;
  if (name.starts_with("unix:") && ParseSocketPath(name.substr(5), address.socketPath))
    return true;
  char* host = nullptr;
  int screen = 0;
  if (xcb_parse_display(display, &host, &address.number, &screen) == 0)
    return false;
  address.host = host;
  std::free(host);
  const std::size_t slash = name.rfind('/');
  address.hasProtocol = slash != std::string::npos;
  if (address.hasProtocol)
    address.protocol = name.substr(0, slash);
  return true;
}

// Opens the connection that libxcb would open for `address`: a socket's path; a named host
// over TCP; else the local server's abstract socket, then its socket file, then (with
// neither protocol nor host) TCP on this machine.
XAnswer ConnectX(const XAddress& address, Clock::time_point deadline,
                 tessik::os::FileDescriptor& socket) {
  if (!address.socketPath.empty())
    return ConnectLocal(address.socketPath, deadline, socket);
  const bool unixProtocol = address.hasProtocol && address.protocol == "unix";
  if (!unixProtocol && !address.host.empty() && address.host != "unix") {
    const bool tcpProtocol = !address.hasProtocol || address.protocol == "tcp" ||
                             address.protocol == "inet" || address.protocol == "inet6";
    return tcpProtocol ? ConnectTcp(address.host, kXTcpPortBase + address.number, deadline, socket)
                       : XAnswer::kUnreachable;
  }
  if (address.hasProtocol && !unixProtocol)
    return XAnswer::kUnreachable;
  const std::string path = kXSocketBase + std::to_string(address.number);
  XAnswer opened = ConnectLocal("@" + path, deadline, socket);
  if (opened == XAnswer::kUnreachable)
    opened = ConnectLocal(path, deadline, socket);
  if (opened == XAnswer::kUnreachable && !address.hasProtocol && address.host.empty())
    opened = ConnectTcp("", kXTcpPortBase + address.number, deadline, socket);
  return opened;
}

// Reads the server's whole answer to the opening by the deadline, and judges it.
XAnswer ReadXAnswer(int socket, Clock::time_point deadline) {
  unsigned char head[kXAnswerHeadBytes];
  std::size_t got = 0;
  std::size_t expected = sizeof head;
  char rest[4096];
  while (got < expected) {
    if (!AwaitReady(socket, POLLIN, deadline))
      return got == 0 ? XAnswer::kSilent : XAnswer::kPartial;
    const std::size_t want = expected - got;
    const ssize_t read = got < sizeof head ? ::recv(socket, head + got, sizeof head - got, 0)
                                           : ::recv(socket, rest, std::min(want, sizeof rest), 0);
    if (read == 0)
      return XAnswer::kAnswered;  // a server that hung up: the library finds that out itself
    if (read < 0) {
      if (errno == EINTR || errno == EAGAIN)
        continue;
      return XAnswer::kAnswered;
    }
    got += static_cast<std::size_t>(read);
    if (got == sizeof head && expected == sizeof head) {
      const unsigned char status = head[0];
      if (status > 2 || (status != 2 && (head[2] != kXMajorVersion || head[3] != 0)))
        return XAnswer::kGarbage;
      expected += 4 * (static_cast<std::size_t>(head[6]) | static_cast<std::size_t>(head[7]) << 8);
    }
  }
  return XAnswer::kAnswered;
}

// Why no X connection can be made, or empty when one can. The probe's own connection tells
// a server that takes connections and never answers, or answers in part (stopped, a stale
// forwarded display, not an X server at all) from one that works; libxcb's connection,
// made next under the watchdog, learns whether this program is let in.
std::string XFailure(Clock::time_point deadline) {
  const char* display = Environment("DISPLAY");
  if (display == nullptr)
    return "DISPLAY is not set";
  const std::string name = display;
  StartUpWatchdog::Watch("X11: the X server at " + name + " did not answer",
                         deadline + kProbeWatchdogMargin);
  switch (ProbeX(display, deadline)) {
    case XAnswer::kSilent:
      return "the X server at " + name + " did not answer";
    case XAnswer::kPartial:
      return "the X server at " + name + " sent part of an answer and then nothing";
    case XAnswer::kGarbage:
      return "what answers at " + name + " is not an X server";
    case XAnswer::kAnswered:
    case XAnswer::kUnreachable:
      break;
  }
  StartUpWatchdog::Watch(
      "X11: the X server at " + name + " answered one connection but not the next",
      deadline + kProbeWatchdogMargin);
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

// A round trip that gives up at the deadline: a compositor that takes the connection and
// never answers must not hang the start.
bool RoundTrip(wl_display* display, Clock::time_point deadline) {
  static const wl_callback_listener listener = {OnDone};
  bool done = false;
  wl_callback* callback = wl_display_sync(display);
  if (callback == nullptr)
    return false;
  wl_callback_add_listener(callback, &listener, &done);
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
    pollfd wait{wl_display_get_fd(display), POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    const int ready = left > 0 ? ::poll(&wait, 1, left) : 0;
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

// The compositor's name, as the Wayland library takes it.
std::string WaylandName() {
  const char* named = Environment("WAYLAND_DISPLAY");
  return named == nullptr ? "wayland-0" : named;
}

// Why no usable Wayland connection can be made, or empty when one can.
std::string WaylandFailure(Clock::time_point deadline) {
  if (Environment("WAYLAND_SOCKET") != nullptr)
    return {};  // a socket handed down by the compositor can be connected to only once
  const std::string name = WaylandName();
  // The library's connect waits while the compositor's queue of connections is full.
  StartUpWatchdog::Watch("Wayland: the compositor at " + name + " did not answer",
                         deadline + kProbeWatchdogMargin);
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
    answered = RoundTrip(display, deadline);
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

XAnswer ProbeX(const char* display, Clock::time_point deadline) {
  XAddress address;
  if (!ParseXDisplay(display, address))
    return XAnswer::kAnswered;  // the library refuses the name at once
  tessik::os::FileDescriptor socket;
  const XAnswer opened = ConnectX(address, deadline, socket);
  if (opened != XAnswer::kAnswered)
    return opened;
  // Little-endian, protocol 11.0, no authorisation.
  static const unsigned char kOpening[12] = {'l', 0, kXMajorVersion, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t sent = 0;
  while (sent < sizeof kOpening) {
    if (!AwaitReady(socket.get(), POLLOUT, deadline))
      return XAnswer::kSilent;  // a TCP connection still being made, or a full window
    const ssize_t wrote =
        ::send(socket.get(), kOpening + sent, sizeof kOpening - sent, MSG_NOSIGNAL);
    if (wrote < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (wrote <= 0)
      return XAnswer::kAnswered;  // a server that hung up: the library finds that out itself
    sent += static_cast<std::size_t>(wrote);
  }
  return ReadXAnswer(socket.get(), deadline);
}

PlatformChoice ChoosePlatform(Clock::time_point end) {
  std::string failures;
  for (const std::string& candidate : Candidates()) {
    const Kind kind = KindOf(candidate);
    const Clock::time_point deadline = std::min(Clock::now() + kDisplayReplyTimeout, end);
    const std::string why = kind == Kind::kX11       ? XFailure(deadline)
                            : kind == Kind::kWayland ? WaylandFailure(deadline)
                                                     : std::string();
    if (why.empty()) {
      std::string stalled;
      if (kind == Kind::kX11)
        stalled = "X11: the X server at " + std::string(Environment("DISPLAY"));
      else if (kind == Kind::kWayland && Environment("WAYLAND_SOCKET") == nullptr)
        stalled = "Wayland: the compositor at " + WaylandName();
      if (!stalled.empty())
        stalled += " answered one connection but not the next";
      return PlatformChoice{candidate, {}, stalled};
    }
    if (!failures.empty())
      failures += "; ";
    failures += (kind == Kind::kX11 ? "X11: " : "Wayland: ") + why;
  }
  return PlatformChoice{{}, "no display can be reached (" + failures + ")", {}};
}

}  // namespace pm
