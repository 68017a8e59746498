// The application (anchor block) and its queue, pointers, the switch list and the beep.
#include "platform/pm/pm_app.h"

#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pm/display_probe.h"
#include "platform/pm/end_at_once.h"
#include "platform/pm/pm.h"
#include "platform/pm/pm_resources.h"
#include "platform/pm/pm_trace.h"
#include "platform/pm/pm_window.h"
#include "platform/pm/text_conversion.h"

namespace pm {
namespace {

constexpr HAB kAnchorBlock = 1;
constexpr HMQ kMessageQueue = 1;
constexpr HPOINTER kArrowPointer = 1;
constexpr HPOINTER kWaitPointer = 2;
// The application's name, whatever the binary is called: the X11 window class (both its
// parts) that the desktop entry's StartupWMClass names.
constexpr char kApplicationName[] = "tessik";
// The desktop entry's base name, which is also the Wayland app id (the build's app id).
constexpr char kDesktopFileName[] = TESSIK_APP_ID;

// On X11 the toolkit drops a request of the window manager to close a window that a modal
// window blocks (a message box, the About box). PM still delivers WM_CLOSE to the frame,
// and the program may act on it at once (a close while a search waits in a message box
// ends the program), so such a request is handed to its frame here.
class CloseWhileBlocked final : public QAbstractNativeEventFilter {
 public:
  explicit CloseWhileBlocked(xcb_connection_t* connection)
      : protocols_(Atom(connection, "WM_PROTOCOLS")),
        deleteWindow_(Atom(connection, "WM_DELETE_WINDOW")) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || protocols_ == XCB_ATOM_NONE)
      return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
      return false;
    const auto* request = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (request->format != 32 || request->type != protocols_ ||
        request->data.data32[0] != deleteWindow_)
      return false;
    // A modal window's own close, and any close while none is up, the toolkit delivers.
    const QWidget* modal = QApplication::activeModalWidget();
    const HWND frame = FrameOfNativeWindow(request->window);
    const Window* record = FindWindow(frame);
    if (modal == nullptr || record == nullptr || record->widget == modal)
      return false;
    Dispatch(frame, WM_CLOSE, nullptr, nullptr);
    return false;  // the toolkit goes on as it would (and drops it)
  }

 private:
  static xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    if (connection == nullptr)
      return XCB_ATOM_NONE;
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
    std::free(reply);
    return atom;
  }

  xcb_atom_t protocols_;
  xcb_atom_t deleteWindow_;
};

std::unique_ptr<QApplication> application;
std::unique_ptr<CloseWhileBlocked> closeWhileBlocked;
bool queueExists = false;
std::map<HPOINTER, QPixmap> loadedPointers;
HPOINTER nextPointer = 0x1000;
std::map<HSWITCH, HWND> switchEntries;
HSWITCH nextSwitchEntry = 1;
QString switchTitle;

// The toolkit's messages while it starts: held back, so that a start that fails ends in
// the program's one line, and handed on once it has started.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};
std::vector<HeldMessage> heldMessages;
QtMessageHandler previousHandler = nullptr;
StartUpFailureHandler startUpFailureHandler = nullptr;
std::string startUpFailure;
std::string startingPlatform;

void HoldStartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    heldMessages.push_back({type, context.category == nullptr ? "" : context.category, text});
    return;
  }
  // The toolkit gives up (it would abort): say why in one line, naming the platform, with
  // the most telling thing it said before.
  std::string why = "the toolkit could not start on the platform \"" + startingPlatform + "\"";
  QString cause;
  for (const HeldMessage& held : heldMessages) {
    if (held.type == QtWarningMsg || held.type == QtCriticalMsg)
      cause = held.text;
  }
  if (cause.isEmpty())
    cause = text.section(u'\n', 0, 0);
  if (!cause.isEmpty())
    why += ": " + cause.simplified().toStdString();
  if (startUpFailureHandler != nullptr)
    startUpFailureHandler(why.c_str());
  if (previousHandler != nullptr)
    previousHandler(type, context, text);
  std::abort();
}

void HandOnHeldMessages() {
  for (const HeldMessage& held : heldMessages) {
    const QMessageLogContext context(nullptr, 0, nullptr, held.category.c_str());
    if (previousHandler != nullptr)
      previousHandler(held.type, context, held.text);
    else
      qt_message_output(held.type, context, held.text);
  }
  heldMessages.clear();
}

bool TerminalBell() {
  const int terminal = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0)
    return false;
  const ssize_t written = ::write(terminal, "\a", 1);
  ::close(terminal);
  return written == 1;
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

void EndProcessAtOnce(int exitCode) {
  static bool ending = false;  // hiding or flushing may deliver events, another close among them
  if (!ending && application != nullptr) {
    ending = true;
    for (QWidget* window : QApplication::topLevelWidgets())
      window->hide();
    // The display server takes the windows down as soon as it reads the requests, also
    // while the process waits in the kernel to end. A flush writes them without waiting
    // for an answer, which a server that stopped answering would never give.
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 != nullptr && x11->connection() != nullptr) {
      xcb_flush(x11->connection());
    } else {
      // Other platforms write their requests when the event loop wakes.
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
  }
  std::_Exit(exitCode);
}

}  // namespace pm

using pm::TraceCall;

HAB WinInitialize(ULONG) {
  TraceCall("WinInitialize");
  pm::startUpFailure.clear();
  if (pm::application != nullptr) {
    pm::startUpFailure = "the application already exists";
    return NULLHANDLE;
  }
  const pm::PlatformChoice choice = pm::ChoosePlatform();
  if (choice.platform.empty()) {
    pm::startUpFailure = choice.failure;
    return NULLHANDLE;
  }
  // The program reads no arguments of its own: the toolkit is given the application's name
  // (the X11 instance name) and the platform that answered.
  static char programName[] = "tessik";
  static char platformOption[] = "-platform";
  static char platformName[256];
  static char* arguments[] = {programName, platformOption, platformName, nullptr};
  static int argumentCount;
  argumentCount = 3;
  std::strncpy(platformName, choice.platform.c_str(), sizeof platformName - 1);
  pm::startingPlatform = choice.platform;
  QCoreApplication::setApplicationName(QString::fromLatin1(pm::kApplicationName));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(pm::kDesktopFileName));
  pm::previousHandler = qInstallMessageHandler(pm::HoldStartUpMessage);
  pm::application = std::make_unique<QApplication>(argumentCount, arguments);
  qInstallMessageHandler(pm::previousHandler);
  pm::HandOnHeldMessages();
  if (const auto* x11 = pm::application->nativeInterface<QNativeInterface::QX11Application>()) {
    pm::closeWhileBlocked = std::make_unique<pm::CloseWhileBlocked>(x11->connection());
    pm::application->installNativeEventFilter(pm::closeWhileBlocked.get());
  }
  return pm::kAnchorBlock;
}

namespace pm {

const char* StartUpFailure() {
  return startUpFailure.c_str();
}

void OnToolkitStartUpFailure(StartUpFailureHandler handler) {
  startUpFailureHandler = handler;
}

}  // namespace pm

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
  pm::closeWhileBlocked.reset();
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
    while (QApplication::overrideCursor() != nullptr)
      QApplication::restoreOverrideCursor();
    return TRUE;
  }
  QCursor cursor;
  if (pointer == pm::kWaitPointer) {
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
  const char* const* picture = pm::ProgramResources().findPointerPicture(module, pointerId);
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
  // Only a toolkit that has started can beep (it may be failing to start just now).
  if (pm::application != nullptr) {
    QApplication::beep();
    return NO_ERROR;
  }
  // No display: the bell of the terminal the program was started from, if there is one.
  pm::TerminalBell();
  return NO_ERROR;
}
