// The application (anchor block) and its queue, pointers, the switch list and the beep.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pm/pm.h"
#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_window.h"

namespace pm {
namespace {

constexpr HAB kAnchorBlock = 1;
constexpr HMQ kMessageQueue = 1;
constexpr HPOINTER kArrowPointer = 1;
constexpr HPOINTER kWaitPointer = 2;

std::unique_ptr<QApplication> application;
bool queueExists = false;
std::map<HPOINTER, QPixmap> loadedPointers;
HPOINTER nextPointer = 0x1000;
std::map<HSWITCH, HWND> switchEntries;
HSWITCH nextSwitchEntry = 1;
QString switchTitle;

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool Connects(const sockaddr_un& address, socklen_t length) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  int result;
  do {
    result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length);
  } while (result != 0 && errno == EINTR);
  ::close(fd);
  return result == 0;
}

bool UnixSocketAnswers(std::string_view path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset + 1 > sizeof address.sun_path)
    return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  // An abstract name is as long as it is; a path name ends at its zero.
  const std::size_t length =
      abstract ? offsetof(sockaddr_un, sun_path) + 1 + path.size() : sizeof address;
  return Connects(address, static_cast<socklen_t>(length));
}

// Whether the X server that DISPLAY names takes connections. A display on another host is
// left to the toolkit: probing it would wait on the network.
bool XDisplayAnswers(std::string_view display) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string_view::npos)
    return false;
  const std::string_view host = display.substr(0, colon);
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  if (!host.empty() && host != "unix")
    return true;
  const std::string socket = "/tmp/.X11-unix/X" + std::string(number);
  return UnixSocketAnswers(socket, true) || UnixSocketAnswers(socket, false);
}

bool WaylandDisplayAnswers(std::string_view display) {
  if (display.front() == '/')
    return UnixSocketAnswers(display, false);
  const char* runtime = Environment("XDG_RUNTIME_DIR");
  return runtime != nullptr &&
         UnixSocketAnswers(std::string(runtime) + "/" + std::string(display), false);
}

// The toolkit ends the process when it finds no display, so the layer looks first.
bool DisplayReachable() {
  if (Environment("QT_QPA_PLATFORM") != nullptr)
    return true;  // the user chose a platform (offscreen, vnc, ...) and takes what it does
  if (const char* display = Environment("DISPLAY"); display != nullptr && XDisplayAnswers(display))
    return true;
  const char* wayland = Environment("WAYLAND_DISPLAY");
  return wayland != nullptr && WaylandDisplayAnswers(wayland);
}

}  // namespace

bool PointerToIcon(HPOINTER pointer, QIcon& icon) {
  const auto found = loadedPointers.find(pointer);
  if (found == loadedPointers.end())
    return false;
  icon = QIcon(found->second);
  return true;
}

QString ApplicationTitle() {
  return switchTitle.isEmpty() ? QCoreApplication::applicationName() : switchTitle;
}

}  // namespace pm

using pm::TraceCall;

HAB WinInitialize(ULONG) {
  TraceCall("WinInitialize");
  if (pm::application != nullptr || !pm::DisplayReachable())
    return NULLHANDLE;
  // The program reads no arguments of its own: the toolkit is given its name only.
  static char programName[256];
  static char* arguments[] = {programName, nullptr};
  static int argumentCount = 1;
  std::strncpy(programName, program_invocation_name, sizeof programName - 1);
  QGuiApplication::setDesktopFileName(QStringLiteral("tessik"));
  pm::application = std::make_unique<QApplication>(argumentCount, arguments);
  return pm::kAnchorBlock;
}

BOOL WinTerminate(HAB anchorBlock) {
  TraceCall("WinTerminate");
  if (anchorBlock != pm::kAnchorBlock || pm::application == nullptr)
    return FALSE;
  pm::DestroyAllWindows();
  pm::loadedPointers.clear();
  pm::switchEntries.clear();
  pm::switchTitle.clear();
  pm::queueExists = false;
  while (QApplication::overrideCursor() != nullptr)
    QApplication::restoreOverrideCursor();
  pm::application.reset();
  return TRUE;
}

HMQ WinCreateMsgQueue(HAB anchorBlock, LONG) {
  TraceCall("WinCreateMsgQueue");
  if (anchorBlock != pm::kAnchorBlock || pm::application == nullptr || pm::queueExists)
    return NULLHANDLE;
  pm::queueExists = true;
  return pm::kMessageQueue;
}

BOOL WinDestroyMsgQueue(HMQ queue) {
  TraceCall("WinDestroyMsgQueue");
  if (queue != pm::kMessageQueue || !pm::queueExists)
    return FALSE;
  pm::queueExists = false;
  return TRUE;
}

BOOL WinSetPointer(HWND desktop, HPOINTER pointer) {
  TraceCall("WinSetPointer");
  if (desktop != HWND_DESKTOP || qApp == nullptr)
    return FALSE;
  if (pointer == pm::kArrowPointer) {
    pm::DeferTexts(false);
    while (QApplication::overrideCursor() != nullptr)
      QApplication::restoreOverrideCursor();
    return TRUE;
  }
  QCursor cursor;
  if (pointer == pm::kWaitPointer) {
    pm::DeferTexts(true);  // a search runs: texts show at the paced repaints
    cursor = QCursor(Qt::WaitCursor);
  } else if (const auto found = pm::loadedPointers.find(pointer);
             found != pm::loadedPointers.end()) {
    cursor = QCursor(found->second);
  } else {
    return FALSE;
  }
  if (QApplication::overrideCursor() != nullptr)
    QApplication::changeOverrideCursor(cursor);
  else
    QApplication::setOverrideCursor(cursor);
  return TRUE;
}

HPOINTER WinQuerySysPointer(HWND desktop, LONG pointerId, BOOL) {
  TraceCall("WinQuerySysPointer");
  if (desktop != HWND_DESKTOP)
    return NULLHANDLE;
  switch (pointerId) {
    case SPTR_ARROW:
      return pm::kArrowPointer;
    case SPTR_WAIT:
      return pm::kWaitPointer;
    default:
      return NULLHANDLE;
  }
}

HPOINTER WinLoadPointer(HWND, HMODULE module, ULONG pointerId) {
  TraceCall("WinLoadPointer");
  const char* const* picture = FindPointerPicture(module, pointerId);
  if (qApp == nullptr || picture == nullptr)
    return NULLHANDLE;
  QPixmap pixmap(picture);
  if (pixmap.isNull())
    return NULLHANDLE;
  const HPOINTER pointer = pm::nextPointer++;
  pm::loadedPointers.emplace(pointer, std::move(pixmap));
  return pointer;
}

BOOL WinDestroyPointer(HPOINTER pointer) {
  TraceCall("WinDestroyPointer");
  return pm::loadedPointers.erase(pointer) == 1 ? TRUE : FALSE;
}

HSWITCH WinAddSwitchEntry(const SWCNTRL* entry) {
  TraceCall("WinAddSwitchEntry");
  if (entry == nullptr)
    return NULLHANDLE;
  const pm::Window* window = pm::FindWindow(entry->hwnd);
  if (window == nullptr || window->widget == nullptr)
    return NULLHANDLE;
  const std::size_t length = strnlen(entry->szSwtitle, sizeof entry->szSwtitle);
  pm::switchTitle = pm::TextFromBytes(std::string_view(entry->szSwtitle, length));
  // The task bar names a window, once minimised, by its icon text.
  window->widget->setWindowIconText(pm::switchTitle);
  const HSWITCH handle = pm::nextSwitchEntry++;
  pm::switchEntries.emplace(handle, entry->hwnd);
  return handle;
}

ULONG WinRemoveSwitchEntry(HSWITCH entry) {
  TraceCall("WinRemoveSwitchEntry");
  const auto found = pm::switchEntries.find(entry);
  if (found == pm::switchEntries.end())
    return ERROR_INVALID_HANDLE;
  if (const pm::Window* window = pm::FindWindow(found->second); window && window->widget)
    window->widget->setWindowIconText(QString());
  pm::switchEntries.erase(found);
  if (pm::switchEntries.empty())
    pm::switchTitle.clear();
  return NO_ERROR;
}

APIRET DosBeep(ULONG, ULONG) {
  TraceCall("DosBeep");
  if (qApp != nullptr) {
    QApplication::beep();
    return NO_ERROR;
  }
  // No display: the bell of the terminal the program was started from, if there is one.
  const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal >= 0) {
    const ssize_t written = ::write(terminal, "\a", 1);
    static_cast<void>(written);
    ::close(terminal);
  }
  return NO_ERROR;
}
