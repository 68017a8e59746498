// The program's whole life: the start-up and teardown order, a start-up without a display,
// and one run of the real tessik under an X server, typed into with xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/pm/pm_trace.h"
#include "shell/program.h"
#include "tests/temp_tree.h"

extern char** environ;

namespace tessik::testing {
namespace {

// The calls whose order start-up and teardown fix.
const std::set<std::string> kLifeCycleCalls = {
    "WinInitialize",      "WinCreateMsgQueue",    "WinLoadDlg",       "WinQuerySysPointer",
    "WinProcessDlg",      "WinRemoveSwitchEntry", "WinDestroyWindow", "WinDestroyPointer",
    "WinDestroyMsgQueue", "WinTerminate"};

struct LifeCycle {
  bool byEscape = false;
  std::vector<std::string> calls;

  static void Trace(const char* call, void* context) {
    auto& self = *static_cast<LifeCycle*>(context);
    if (kLifeCycleCalls.count(call) != 0)
      self.calls.push_back(call);
    if (std::strcmp(call, "WinProcessDlg") != 0)
      return;
    // The dialog is up: end it as a user would, once its loop runs.
    const bool byEscape = self.byEscape;
    QTimer::singleShot(0, [byEscape] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(window) == nullptr || !window->isVisible())
          continue;
        if (byEscape) {
          QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
          return;
        }
        for (QPushButton* button : window->findChildren<QPushButton*>()) {
          if (button->text() == "Quit")
            QTest::mouseClick(button, Qt::LeftButton);
        }
      }
    });
  }
};

class ProgramLifeCycle : public ::testing::TestWithParam<bool> {};

TEST_P(ProgramLifeCycle, StartsAndEndsInItsFixedOrderWithExitCodeOne) {
  LifeCycle life;
  life.byEscape = GetParam();
  pm::ScopedCallTrace trace(&LifeCycle::Trace, &life);
  EXPECT_EQ(RunTessik(), 1);
  const std::vector<std::string> expected = {
      "WinInitialize",      "WinCreateMsgQueue",  "WinLoadDlg",           "WinQuerySysPointer",
      "WinQuerySysPointer", "WinProcessDlg",      "WinRemoveSwitchEntry", "WinDestroyWindow",
      "WinDestroyPointer",  "WinDestroyMsgQueue", "WinTerminate"};
  EXPECT_EQ(life.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, ProgramLifeCycle, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Escape" : "Quit"; });

// The environment without any display or session of the caller's, plus `extra`.
std::vector<std::string> EnvironmentWithout(std::vector<std::string> extra) {
  extra.push_back("LSAN_OPTIONS=suppressions=" TESSIK_TOOLKIT_LEAKS ":print_suppressions=0");
  static const char* const kDropped[] = {
      "DISPLAY=",      "WAYLAND_DISPLAY=",  "WAYLAND_SOCKET=", "QT_QPA_PLATFORM=",
      "LSAN_OPTIONS=", "XDG_SESSION_TYPE=", "XDG_RUNTIME_DIR="};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    if (std::none_of(std::begin(kDropped), std::end(kDropped),
                     [&entry](const char* name) { return entry.rfind(name, 0) == 0; }))
      extra.push_back(entry);
  }
  return extra;
}

struct Child {
  pid_t pid = -1;
  int errorOutput = -1;  // the read end of its standard error, when captured
};

// Starts a program; its standard error goes into a pipe (`captureErrors`), into the file
// `errorFile`, or stays the test's own.
Child Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            bool captureErrors, const std::string& errorFile = {}) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (captureErrors) {
    EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  } else if (!errorFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
  }
  Child child;
  EXPECT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  if (captureErrors) {
    close(pipeFds[1]);
    child.errorOutput = pipeFds[0];
  }
  return child;
}

// The child's exit status, or -1 when it has not ended within `seconds` (it is then killed).
int Wait(pid_t pid, int seconds) {
  int status = 0;
  for (int tick = 0; tick < seconds * 100; ++tick) {
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[512];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  return text;
}

// How long a step of a test that runs real programs may take: the sanitizer build on a
// machine busy with the rest of the suite starts the program and its X server slowly.
constexpr int kLoadedSeconds = 60;

// Asks `done` every 50 ms until it holds or `seconds` have passed; whether it held.
template <typename Condition>
bool WaitUntil(Condition done, int seconds = kLoadedSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// What a command printed on its standard output.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    text += buffer;
  pclose(pipe);
  return text;
}

// Whether the child has ended, without reaping it.
bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid;
}

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of its own on a free display, for the length of one test. It does not reset
// when its last client leaves: the program's start-up probe connects and leaves just before
// the toolkit connects, and a server resetting drops a client that connects meanwhile.
class XServer {
 public:
  explicit XServer(const std::vector<std::string>& options = {}) {
    int report[2];
    if (pipe(report) != 0)
      return;
    const std::string fd = std::to_string(report[1]);
    std::vector<std::string> environment = EnvironmentWithout({});
    std::vector<std::string> arguments = {"/usr/bin/env", "Xvfb",    "-displayfd",  fd,
                                          "-screen",      "0",       "1024x768x24", "-nolisten",
                                          "tcp",          "-noreset"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    child_ = Start(arguments, environment, false, "/dev/null");
    close(report[1]);
    pollfd wait{report[0], POLLIN, 0};
    std::string number;
    if (poll(&wait, 1, kLoadedSeconds * 1000) == 1) {
      char buffer[32] = {};
      const ssize_t got = read(report[0], buffer, sizeof buffer - 1);
      if (got > 0)
        number.assign(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    while (!number.empty() && (number.back() == '\n'))
      number.pop_back();
    if (number.empty())
      return;
    // The number is written once the server listens; it is taken as started once it
    // answers a client's opening.
    const std::string socket = "/tmp/.X11-unix/X" + number;
    if (WaitUntil([&socket] { return Answers(socket); }))
      display_ = ":" + number;
  }
  ~XServer() {
    if (child_.pid > 0) {
      kill(child_.pid, SIGCONT);
      kill(child_.pid, SIGTERM);
      Wait(child_.pid, 10);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }

  // Stops the server: it still takes connections (the kernel queues them) but answers
  // none, as a server stopped in a debugger or a stale forwarded display does.
  void Stop() const { kill(child_.pid, SIGSTOP); }

  // Whether an X server listens at `path` and answers the opening of a connection (with
  // success, a refusal or a demand for authentication alike).
  static bool Answers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
      return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Little-endian, protocol 11.0, no authorisation.
    const unsigned char opening[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char status = 0xff;
    pollfd wait{fd, POLLIN, 0};
    const bool answered =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        write(fd, opening, sizeof opening) == static_cast<ssize_t>(sizeof opening) &&
        poll(&wait, 1, kLoadedSeconds * 1000) == 1 && read(fd, &status, 1) == 1 && status <= 2;
    close(fd);
    return answered;
  }

  // Runs xdotool on this display; its exit status.
  int Xdotool(const std::string& arguments) const {
    return std::system(("DISPLAY=" + display_ + " timeout " + std::to_string(kLoadedSeconds) +
                        " xdotool " + arguments)
                           .c_str());
  }

  // The title of the window that has the keyboard focus, empty when none has.
  std::string FocusedTitle() const {
    std::string title =
        Output("DISPLAY=" + display_ + " xdotool getwindowfocus -f getwindowname 2>/dev/null");
    while (!title.empty() && title.back() == '\n')
      title.pop_back();
    return title;
  }

 private:
  Child child_;
  std::string display_;
};

// The real tessik on an X server of its own, in a directory holding notes.txt, its main
// window found and focused.
class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool"))
      GTEST_SKIP() << "Xvfb or xdotool is not installed";
    tree_.File("notes.txt", "a needle here\n");
    ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start";
    tessik_ = Start({TESSIK_BINARY}, EnvironmentWithout({"DISPLAY=" + server_.display()}), false);
    // A window found may go before it is focused while the toolkit sets the dialog up;
    // the search is then made anew.
    ASSERT_TRUE(WaitUntil([this] {
      return Xdotool("search --sync --onlyvisible --name '" + std::string(kTitle) +
                     "' windowfocus --sync") == 0;
    })) << "the dialog did not open";
  }

  static constexpr char kTitle[] = "Tessik Text Search Utility";

  // Waits until the window titled `title` has the keyboard focus (the toolkit gives it to a
  // window it has shown only once the server says it is mapped), or the program has ended.
  bool FocusReaches(const std::string& title) const {
    return WaitUntil([&] {
             return server_.FocusedTitle().find(title) != std::string::npos || Ended(tessik_.pid);
           }) &&
           !Ended(tessik_.pid);
  }

  int Xdotool(const std::string& arguments) const { return server_.Xdotool(arguments); }

  // The X window of the dialog.
  xcb_window_t MainWindow() const {
    const std::string found = Output("DISPLAY=" + server_.display() +
                                     " xdotool search --onlyvisible --name '" + kTitle + "'");
    return static_cast<xcb_window_t>(std::strtoul(found.c_str(), nullptr, 10));
  }

  // Types a search for "needle" in *.txt, starting in the search string field. What is
  // typed while the search runs waits for its end, in the order typed, as a user's keys do:
  // the dialog takes no input while it is busy, and the toolkit keeps that input queued.
  void Search() const {
    EXPECT_EQ(Xdotool("type --delay 20 needle"), 0);
    EXPECT_EQ(Xdotool("key Tab"), 0);
    EXPECT_EQ(Xdotool("type --delay 20 '*.txt'"), 0);
    EXPECT_EQ(Xdotool("key Return"), 0);
  }

  // A sparse file in the tree: it takes the reader seconds and the disk nothing.
  void SparseFile(const std::string& relative, off_t bytes) const {
    const int fd = open((tree_.root() / relative).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, bytes), 0);
    close(fd);
  }

  // Types a search for "needle" in `fileSpec` with Search Subdirectories, and starts it by the
  // keyboard: the focus leaves the entry fields, whose cursor would blink.
  void SearchSubdirectories(const std::string& fileSpec) const {
    EXPECT_EQ(Xdotool("type --delay 20 needle"), 0);
    EXPECT_EQ(Xdotool("key Tab"), 0);
    EXPECT_EQ(Xdotool("type --delay 20 '" + fileSpec + "'"), 0);
    EXPECT_EQ(Xdotool("key --delay 30 Tab Tab space Tab Tab Tab Tab space"), 0);
  }

  TempTree tree_;
  XServer server_;
  Child tessik_;
};

// A client of the test's own on an X server, for what xdotool does not do: ask a window to
// close as a window manager does for its close button, and read back what a window shows.
class XClient {
 public:
  explicit XClient(const std::string& display)
      : connection_(xcb_connect(display.c_str(), nullptr)) {}
  ~XClient() { xcb_disconnect(connection_); }
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

  // Whether a window exists and is shown on the screen.
  bool Shown(xcb_window_t window) const {
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool shown = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    return shown;
  }

  // Sends the window WM_DELETE_WINDOW.
  void RequestClose(xcb_window_t window) const {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = window;
    request.type = Atom("WM_PROTOCOLS");
    request.data.data32[0] = Atom("WM_DELETE_WINDOW");
    request.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection_);
  }

  // What a window shows: one 32-bit pixel per point, row by row.
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
  };
  Picture Capture(xcb_window_t window) const {
    Picture picture;
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (geometry == nullptr)
      return picture;
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          geometry->width, geometry->height, ~0u),
                            nullptr);
    if (image != nullptr && image->depth >= 24 &&
        xcb_get_image_data_length(image) >= geometry->width * geometry->height * 4) {
      picture.width = geometry->width;
      picture.height = geometry->height;
      const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
      picture.pixels.assign(data, data + picture.width * picture.height);
    }
    std::free(image);
    std::free(geometry);
    return picture;
  }

 private:
  xcb_atom_t Atom(const char* name) const {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply == nullptr ? xcb_atom_t{XCB_ATOM_NONE} : reply->atom;
    std::free(reply);
    return atom;
  }

  xcb_connection_t* connection_;
};

// The rectangle in which two pictures of one window differ; empty when they do not.
struct Difference {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};
Difference Compare(const XClient::Picture& one, const XClient::Picture& other) {
  Difference difference{one.width, one.height, -1, -1};
  for (int y = 0; y < one.height; ++y) {
    for (int x = 0; x < one.width; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * one.width + x;
      if ((one.pixels[at] & 0xFFFFFF) == (other.pixels[at] & 0xFFFFFF))
        continue;
      difference.left = std::min(difference.left, x);
      difference.top = std::min(difference.top, y);
      difference.right = std::max(difference.right, x);
      difference.bottom = std::max(difference.bottom, y);
    }
  }
  return difference;
}

// Whether the process holds a file of this name open.
bool HoldsOpen(pid_t pid, const std::string& name) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.filename() == name)
      return true;
  }
  return false;
}

TEST_F(EndToEnd, TypeEnterEscapeEndsTheRealProgramWithOne) {
  Search();
  EXPECT_EQ(Xdotool("key Escape"), 0);
  EXPECT_EQ(Wait(tessik_.pid, kLoadedSeconds), 1);
}

// A whole session as a person would have it: search, Clear, search again, About (from the
// dialog's menu) closed with Escape, then Escape to quit. Under the sanitizer build the
// leak checker runs at the program's exit, so a leak of ours fails this test too.
TEST_F(EndToEnd, AWholeSessionEndsWithOne) {
  Search();
  // From the file spec: the five check boxes, Search, then Clear.
  EXPECT_EQ(Xdotool("key --delay 30 Tab Tab Tab Tab Tab Tab Tab space"), 0);
  Search();  // Clear left the focus in the search string field
  // The menu takes the keys that follow the one that opened it, however soon they come.
  EXPECT_EQ(Xdotool("key shift+F10"), 0);
  EXPECT_EQ(Xdotool("key b"), 0);  // A~bout...
  ASSERT_TRUE(FocusReaches("TESSIK - About")) << "the About box did not open";
  EXPECT_EQ(Xdotool("key Escape"), 0);  // closes the About box
  // Had the box not opened, that Escape would have ended the program.
  ASSERT_TRUE(FocusReaches(kTitle)) << "ended or lost the focus before its last Escape";
  EXPECT_EQ(Xdotool("key Escape"), 0);  // ends the program
  EXPECT_EQ(Wait(tessik_.pid, kLoadedSeconds), 1);
}

// Waits for the window to leave the screen (unmapped or destroyed) after a close request;
// whether it did within the second a close may take.
bool GoneWithinASecond(const XClient& client, xcb_window_t window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (client.Shown(window)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The window manager asks the window to close while a search waits in a message box for
// OK: the window goes at once and the program ends with a normal run's code, the box
// never answered.
TEST_F(EndToEnd, ACloseRequestWhileASearchShowsAMessageEndsTheProgramAtOnce) {
  XClient client(server_.display());
  ASSERT_TRUE(client.Connected());
  const xcb_window_t window = MainWindow();
  ASSERT_NE(window, 0u);
  // An invalid search string: the search shows a message, then reads the files all the same.
  EXPECT_EQ(Xdotool("type --delay 20 '*'"), 0);
  EXPECT_EQ(Xdotool("key Tab"), 0);
  EXPECT_EQ(Xdotool("type --delay 20 '*.txt'"), 0);
  EXPECT_EQ(Xdotool("key Return"), 0);
  ASSERT_TRUE(WaitUntil([this] {
    return server_.FocusedTitle() == "Tessik" || Ended(tessik_.pid);
  })) << "no message box";
  ASSERT_TRUE(client.Shown(window));
  client.RequestClose(window);
  EXPECT_TRUE(GoneWithinASecond(client, window));
  EXPECT_EQ(Wait(tessik_.pid, kLoadedSeconds), 1);
}

// A close request in the middle of a long search of a big tree (sparse files, which take
// the reader many seconds and the disk nothing) ends the program at once, not at the end
// of the search.
TEST_F(EndToEnd, ACloseRequestDuringALongSearchEndsTheProgramAtOnce) {
  constexpr int kDirectories = 8;
  constexpr off_t kFileBytes = off_t{4} << 30;
  for (int directory = 0; directory < kDirectories; ++directory) {
    const std::string part = "part" + std::to_string(directory);
    tree_.File(part + "/small.log", "a needle here\n");
    SparseFile(part + "/big.log", kFileBytes);
  }
  XClient client(server_.display());
  ASSERT_TRUE(client.Connected());
  const xcb_window_t window = MainWindow();
  ASSERT_NE(window, 0u);
  SearchSubdirectories("*.log");
  ASSERT_TRUE(WaitUntil([&] { return HoldsOpen(tessik_.pid, "big.log"); }))
      << "the search did not start";
  client.RequestClose(window);
  EXPECT_TRUE(GoneWithinASecond(client, window));
  EXPECT_EQ(Wait(tessik_.pid, kLoadedSeconds), 1);
}

// While one long file is read, the window shows what the search has come to: the group of
// the file found before it in the list, the long file's path in the status field. So the
// window then looks as at the end of the search but for the status text.
TEST_F(EndToEnd, WhileOneLongFileIsReadTheWindowShowsTheSearchSoFar) {
  // A sparse file whose long name fills the status field, where "Searching" and the end's
  // text take less than half of it.
  const std::string longName = std::string(60, 'W') + ".log";
  constexpr off_t kLongFileBytes = off_t{3} << 30;
  tree_.File("sub/found.log", "a needle here\n");
  SparseFile(longName, kLongFileBytes);
  XClient client(server_.display());
  ASSERT_TRUE(client.Connected());
  const xcb_window_t window = MainWindow();
  ASSERT_NE(window, 0u);
  SearchSubdirectories("*.log");  // found.log is read first
  ASSERT_TRUE(WaitUntil([&] { return HoldsOpen(tessik_.pid, longName); }))
      << "the long file was not read";
  // Every change is on screen within 100 ms; this leaves the test some room.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const XClient::Picture during = client.Capture(window);
  ASSERT_TRUE(HoldsOpen(tessik_.pid, longName)) << "the long file was read before it was looked at";
  ASSERT_TRUE(WaitUntil([&] { return !HoldsOpen(tessik_.pid, longName); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const XClient::Picture after = client.Capture(window);
  ASSERT_FALSE(during.pixels.empty());
  ASSERT_EQ(during.width, after.width);
  ASSERT_EQ(during.height, after.height);

  const Difference difference = Compare(during, after);
  EXPECT_GT(difference.Width(), during.width * 45 / 100) << "the status field showed no long path";
  EXPECT_LT(difference.Height(), during.height / 10) << "more than the status text differs";
  EXPECT_EQ(Xdotool("key Escape"), 0);
  EXPECT_EQ(Wait(tessik_.pid, kLoadedSeconds), 1);
}

// What a screen reader learns of the real dialog through AT-SPI, on an X server and a D-Bus
// session of the test's own: the labels of the fields and the list, and where F6 and
// Shift+F6 put the focus.
TEST(Accessibility, AScreenReaderSeesTheLabelsAndFollowsF6) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("dbus-run-session") ||
      access("/usr/libexec/at-spi-bus-launcher", X_OK) != 0 ||
      std::system("/usr/bin/python3 -c 'import dbus' 2>/dev/null") != 0)
    GTEST_SKIP() << "Xvfb, xdotool, D-Bus, AT-SPI or python3-dbus is not installed";
  const XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const std::string output = Output(
      "env -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u XDG_SESSION_TYPE DISPLAY=" + server.display() +
      " QT_QPA_PLATFORM=xcb timeout 300 dbus-run-session -- /usr/bin/python3 " TESSIK_ATSPI_PROBE
      " " TESSIK_BINARY " 2>/dev/null");
  // The probe's own facts; the accessibility daemons write lines of their own besides.
  std::vector<std::string> facts;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" labelled by ") != std::string::npos || line.rfind("after ", 0) == 0 ||
        line.rfind("no dialog", 0) == 0)
      facts.push_back(line);
  }
  EXPECT_EQ(facts, (std::vector<std::string>{
                       "text 'Search String' labelled by 'Search String:'",
                       "text 'File Spec' labelled by 'File Spec:'",
                       "list 'Search Results' labelled by 'Search Results:'",
                       "after F6 the focus is on list 'Search Results'",
                       "after shift+F6 the focus is on text 'Search String'",
                   }));
}

// A Wayland compositor of weston's for the length of one test, in a runtime directory of
// its own: on its headless back end (which offers no input seat), or in a window on an X
// server.
class Compositor {
 public:
  static constexpr char kSocket[] = "tessik-test";

  Compositor(const std::string& runtimeDirectory, const std::string& backend,
             const std::string& display = {}) {
    std::vector<std::string> extra = {"XDG_RUNTIME_DIR=" + runtimeDirectory};
    if (!display.empty())
      extra.push_back("DISPLAY=" + display);
    child_ = Start({"/usr/bin/env", "weston", "--backend=" + backend,
                    std::string("--socket=") + kSocket, "--idle-time=0", "--no-config"},
                   EnvironmentWithout(extra), false, "/dev/null");
    const std::string socket = runtimeDirectory + "/" + kSocket;
    ready_ = WaitUntil([&socket] { return access(socket.c_str(), F_OK) == 0; });
  }
  ~Compositor() {
    kill(child_.pid, SIGTERM);
    Wait(child_.pid, 10);
  }
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  bool ready() const { return ready_; }

 private:
  Child child_;
  bool ready_ = false;
};

// A socket where a compositor's would be: left behind by one that is gone (nothing
// listens), or taken by one that hangs up at once.
class DeadCompositorSocket {
 public:
  DeadCompositorSocket(const std::string& path, bool hangsUp) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    if (!hangsUp) {
      close(listener_);
      listener_ = -1;
      return;
    }
    hangingUp_ = std::thread([fd = listener_] {
      const int connection = accept(fd, nullptr, nullptr);
      if (connection >= 0)
        close(connection);
    });
  }
  ~DeadCompositorSocket() {
    if (hangingUp_.joinable()) {
      shutdown(listener_, SHUT_RDWR);  // ends an accept still waiting
      hangingUp_.join();
    }
    if (listener_ >= 0)
      close(listener_);
  }
  DeadCompositorSocket(const DeadCompositorSocket&) = delete;
  DeadCompositorSocket& operator=(const DeadCompositorSocket&) = delete;

 private:
  int listener_ = -1;
  std::thread hangingUp_;
};

// A display number that no X server takes while this lives: a lock file in the form the
// servers leave theirs, naming this process, holds it.
class ReservedDisplay {
 public:
  ReservedDisplay() {
    constexpr int kFirst = 1000;
    constexpr int kTries = 1000;
    for (int tried = 0; tried < kTries && number_.empty(); ++tried) {
      const std::string number = std::to_string(kFirst + (getpid() + tried) % kTries);
      const std::string lock = "/tmp/.X" + number + "-lock";
      const int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
      if (fd < 0)
        continue;
      char owner[16];
      const int length = std::snprintf(owner, sizeof owner, "%10d\n", static_cast<int>(getpid()));
      const bool written = write(fd, owner, static_cast<std::size_t>(length)) == length;
      close(fd);
      // A socket without a lock is a server's that took no lock: the number is not free.
      if (!written || access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0) {
        unlink(lock.c_str());
        continue;
      }
      number_ = number;
      lock_ = lock;
    }
  }
  ~ReservedDisplay() {
    if (!lock_.empty())
      unlink(lock_.c_str());
  }
  ReservedDisplay(const ReservedDisplay&) = delete;
  ReservedDisplay& operator=(const ReservedDisplay&) = delete;

  // Empty when no number could be held.
  std::string display() const { return number_.empty() ? "" : ":" + number_; }

 private:
  std::string number_;
  std::string lock_;
};

enum class Display {
  kNone = 0,
  kStaleWaylandSocket = 1,
  kWaylandHangsUp = 2,
  kSeatlessWayland = 3,
  kRefusingXServer = 4,
  kNoXServer = 5,
  kStoppedXServer = 6,
};

struct FailedStart {
  const char* name;
  Display display;
  std::vector<std::string> environment;
  const char* says;  // what the one line says after "tessik: cannot start: "; "%s" stands
                     // for the display when the test chooses it
};

void PrintTo(const FailedStart& start, std::ostream* out) {
  *out << start.name;
}

class StartUpFails : public ::testing::TestWithParam<FailedStart> {};

// However the toolkit cannot start, the program beeps, writes one line naming what failed
// and ends with 2 (never the toolkit's abort or crash).
TEST_P(StartUpFails, WithOneLineNamingWhatFailedAndTwo) {
  const FailedStart& start = GetParam();
  TempTree tree;
  const std::string runtime = (tree.root() / "runtime").string();
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  std::vector<std::string> environment = start.environment;
  environment.push_back("XDG_RUNTIME_DIR=" + runtime);
  const std::string socket = runtime + "/" + Compositor::kSocket;
  std::unique_ptr<DeadCompositorSocket> deadSocket;
  std::unique_ptr<XServer> server;
  std::unique_ptr<Compositor> compositor;
  std::unique_ptr<ReservedDisplay> reserved;
  std::string says = start.says;
  switch (start.display) {
    case Display::kNone:
      break;
    case Display::kStaleWaylandSocket:
    case Display::kWaylandHangsUp:
      deadSocket =
          std::make_unique<DeadCompositorSocket>(socket, start.display == Display::kWaylandHangsUp);
      break;
    case Display::kSeatlessWayland:
      if (!HaveProgram("weston"))
        GTEST_SKIP() << "weston is not installed";
      compositor = std::make_unique<Compositor>(runtime, "headless-backend.so");
      ASSERT_TRUE(compositor->ready()) << "weston did not start";
      break;
    case Display::kRefusingXServer: {
      if (!HaveProgram("Xvfb") || !HaveProgram("xauth"))
        GTEST_SKIP() << "Xvfb or xauth is not installed";
      // The server takes only clients that show this cookie; the program has none.
      const std::string cookies = (tree.root() / "cookies").string();
      ASSERT_EQ(std::system(("xauth -q -f '" + cookies +
                             "' add :0 . 0123456789abcdef0123456789abcdef 2>/dev/null")
                                .c_str()),
                0);
      server = std::make_unique<XServer>(std::vector<std::string>{"-auth", cookies});
      ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
      environment.push_back("DISPLAY=" + server->display());
      environment.push_back("XAUTHORITY=" + (tree.root() / "no-cookies").string());
      break;
    }
    case Display::kStoppedXServer:
      if (!HaveProgram("Xvfb"))
        GTEST_SKIP() << "Xvfb is not installed";
      server = std::make_unique<XServer>();
      ASSERT_FALSE(server->display().empty()) << "Xvfb did not start";
      server->Stop();
      environment.push_back("DISPLAY=" + server->display());
      says.replace(says.find("%s"), 2, server->display());
      break;
    case Display::kNoXServer:
      reserved = std::make_unique<ReservedDisplay>();
      ASSERT_FALSE(reserved->display().empty()) << "no display number could be held";
      environment.push_back("DISPLAY=" + reserved->display());
      says.replace(says.find("%s"), 2, reserved->display());
      break;
  }
  const Child child = Start({TESSIK_BINARY}, EnvironmentWithout(environment), true);
  const std::string errors = ReadAll(child.errorOutput);
  EXPECT_EQ(Wait(child.pid, kLoadedSeconds), 2) << errors;
  EXPECT_EQ(errors.rfind("tessik: cannot start: ", 0), 0u) << errors;
  EXPECT_NE(errors.find(says), std::string::npos) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, StartUpFails,
    ::testing::Values(
        FailedStart{"NoDisplayAtAll",
                    Display::kNone,
                    {},
                    "no display can be reached (X11: DISPLAY is not set; Wayland: no compositor "
                    "answers at wayland-0)"},
        FailedStart{"NoXServer", Display::kNoXServer, {}, "no X server answers at %s"},
        FailedStart{"NoSuchScreen",
                    Display::kNone,
                    {"DISPLAY=nonsense"},
                    "DISPLAY=nonsense names no X display"},
        FailedStart{"ChosenPlatformUnreachable",
                    Display::kNone,
                    {"QT_QPA_PLATFORM=xcb"},
                    "no display can be reached (X11: DISPLAY is not set)\n"},
        FailedStart{"UnknownPlatform",
                    Display::kNone,
                    {"QT_QPA_PLATFORM=nonsense"},
                    "the toolkit could not start on the platform \"nonsense\""},
        FailedStart{"WaylandSessionWithoutCompositor",
                    Display::kNone,
                    {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=no-such-socket"},
                    "(Wayland: no compositor answers at no-such-socket; X11: DISPLAY is not set)"},
        FailedStart{"StaleWaylandSocket",
                    Display::kStaleWaylandSocket,
                    {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=tessik-test"},
                    "Wayland: no compositor answers at tessik-test"},
        FailedStart{"WaylandHangsUp",
                    Display::kWaylandHangsUp,
                    {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=tessik-test"},
                    "Wayland: the compositor at tessik-test did not answer"},
        FailedStart{"WaylandWithoutSeat",
                    Display::kSeatlessWayland,
                    {"XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=tessik-test"},
                    "Wayland: the compositor at tessik-test offers no input seat"},
        FailedStart{"XServerNeverAnswers",
                    Display::kStoppedXServer,
                    {},
                    "X11: the X server at %s did not answer"},
        FailedStart{"XServerRefuses",
                    Display::kRefusingXServer,
                    {},
                    "refused the connection: Authorization required"}),
    [](const auto& info) { return std::string(info.param.name); });

// Started through a link of another name, the window still has the class the desktop entry
// groups it by.
TEST(StartUp, TheWindowClassIsTessikWhateverTheBinaryIsCalled) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("xprop"))
    GTEST_SKIP() << "Xvfb, xdotool or xprop is not installed";
  TempTree tree;
  const std::string link = (tree.root() / "renamed-search").string();
  ASSERT_EQ(symlink(TESSIK_BINARY, link.c_str()), 0);
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const Child tessik = Start({link}, EnvironmentWithout({"DISPLAY=" + server.display()}), false);
  // The class of every visible window titled as the dialog (a window found may go before
  // it is looked at while the toolkit sets the dialog up, so the search is made anew until
  // one answers).
  const std::string classes =
      "DISPLAY=" + server.display() + " sh -c 'for window in $(timeout " +
      std::to_string(kLoadedSeconds) +
      " xdotool search --sync --onlyvisible --name \"Tessik Text Search Utility\"); do xprop "
      "-id $window WM_CLASS; done' 2>/dev/null";
  std::string windowClass;
  EXPECT_TRUE(WaitUntil([&] { return !(windowClass = Output(classes)).empty(); }))
      << "no window titled as the dialog";
  EXPECT_EQ(windowClass, "WM_CLASS(STRING) = \"tessik\", \"tessik\"\n");
  kill(tessik.pid, SIGTERM);
  Wait(tessik.pid, 20);
}

// In a Wayland session the dialog opens on the compositor itself (here weston in a window
// on an X server the program is not told of), titled and with the desktop entry's app id.
TEST(StartUp, OpensNativelyOnWayland) {
  if (!HaveProgram("Xvfb") || !HaveProgram("weston"))
    GTEST_SKIP() << "Xvfb or weston is not installed";
  TempTree tree;
  const std::string runtime = (tree.root() / "runtime").string();
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  Compositor compositor(runtime, "x11-backend.so", server.display());
  ASSERT_TRUE(compositor.ready()) << "weston did not start";
  // The client's side of the protocol, as the Wayland library logs it.
  const std::string log = (tree.root() / "protocol.log").string();
  const Child tessik =
      Start({TESSIK_BINARY},
            EnvironmentWithout({"XDG_RUNTIME_DIR=" + runtime, "XDG_SESSION_TYPE=wayland",
                                std::string("WAYLAND_DISPLAY=") + Compositor::kSocket,
                                "WAYLAND_DEBUG=client"}),
            false, log);
  const std::string appId = "set_app_id(\"org.tessik.Tessik\")";
  const std::string title = "set_title(\"  Tessik Text Search Utility\")";
  std::string protocol;
  WaitUntil([&] {
    protocol = Output("cat '" + log + "'");
    return protocol.find(appId) != std::string::npos && protocol.find(title) != std::string::npos;
  });
  EXPECT_NE(protocol.find(appId), std::string::npos);
  EXPECT_NE(protocol.find(title), std::string::npos);
  int status = 0;
  EXPECT_EQ(waitpid(tessik.pid, &status, WNOHANG), 0) << "ended: " << status;
  kill(tessik.pid, SIGTERM);
  Wait(tessik.pid, 10);
}

// Given a directory (here a relative one), the program runs in it as if started there, so
// that a relative file spec is searched there: its dialog opens with that directory as the
// current one, and it ends as a normal run does.
TEST(StartUp, RunsInTheDirectoryItIsGiven) {
  if (!HaveProgram("Xvfb") || !HaveProgram("xdotool"))
    GTEST_SKIP() << "Xvfb or xdotool is not installed";
  TempTree tree;
  tree.File("a folder/notes.txt", "a needle here\n");
  XServer server;
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  const Child tessik = Start({TESSIK_BINARY, "a folder"},
                             EnvironmentWithout({"DISPLAY=" + server.display()}), false);
  EXPECT_TRUE(WaitUntil([&] {
    return server.Xdotool(
               "search --sync --onlyvisible --name 'Tessik Text Search Utility' "
               "windowfocus --sync") == 0;
  })) << "the dialog did not open";
  std::error_code error;
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(tessik.pid) + "/cwd", error),
            tree.root() / "a folder");
  EXPECT_EQ(server.Xdotool("key Escape"), 0);
  EXPECT_EQ(Wait(tessik.pid, kLoadedSeconds), 1);
}

struct BadOperands {
  const char* name;
  std::vector<std::string> operands;
  const char* says;  // the whole line on standard error
};

void PrintTo(const BadOperands& bad, std::ostream* out) {
  *out << bad.name;
}

class StartUpRefuses : public ::testing::TestWithParam<BadOperands> {};

// A directory that cannot be entered ends the program before it looks for a display, with
// one line that names it, and 2.
TEST_P(StartUpRefuses, WithOneLineAndTwo) {
  const BadOperands& bad = GetParam();
  TempTree tree;
  tree.File("plain.txt", "not a directory\n");
  std::vector<std::string> arguments = {TESSIK_BINARY};
  arguments.insert(arguments.end(), bad.operands.begin(), bad.operands.end());
  const Child child = Start(arguments, EnvironmentWithout({}), true);
  const std::string errors = ReadAll(child.errorOutput);
  EXPECT_EQ(Wait(child.pid, kLoadedSeconds), 2) << errors;
  EXPECT_EQ(errors, std::string(bad.says) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Operands, StartUpRefuses,
    ::testing::Values(
        BadOperands{
            "NoSuchDirectory",
            {"/no-such-folder"},
            "tessik: cannot enter the directory /no-such-folder: No such file or directory"},
        BadOperands{"AFile",
                    {"plain.txt"},
                    "tessik: cannot enter the directory plain.txt: Not a directory"},
        BadOperands{
            "Empty", {""}, "tessik: cannot enter the directory : No such file or directory"},
        BadOperands{"ANewlineInTheName",
                    {"two\nlines"},
                    "tessik: cannot enter the directory two?lines: No such file or directory"},
        BadOperands{"TwoDirectories",
                    {".", "."},
                    "tessik: expected at most one operand, a directory (usage: tessik "
                    "[DIRECTORY])"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tessik::testing
