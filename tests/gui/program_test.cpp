// The program's whole life: the start-up and teardown order, a start-up without a display,
// and one run of the real tessik under an X server, typed into with xdotool.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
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

// The environment without any display, plus `extra`.
std::vector<std::string> EnvironmentWithout(std::vector<std::string> extra) {
  extra.push_back("LSAN_OPTIONS=suppressions=" TESSIK_TOOLKIT_LEAKS ":print_suppressions=0");
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("LSAN_OPTIONS=", 0) == 0)
      continue;
    extra.push_back(entry);
  }
  return extra;
}

struct Child {
  pid_t pid = -1;
  int errorOutput = -1;  // the read end of its standard error, when captured
};

Child Start(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            bool captureErrors) {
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

class StartUpWithoutDisplay : public ::testing::TestWithParam<const char*> {};

TEST_P(StartUpWithoutDisplay, BeepsWritesOneLineAndEndsWithTwo) {
  std::vector<std::string> extra;
  if (GetParam()[0] != '\0')
    extra.push_back(GetParam());
  const Child child = Start({TESSIK_BINARY}, EnvironmentWithout(extra), true);
  const std::string errors = ReadAll(child.errorOutput);
  EXPECT_EQ(Wait(child.pid, 20), 2);
  EXPECT_EQ(errors.rfind("tessik: cannot start: no display can be reached", 0), 0u) << errors;
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

INSTANTIATE_TEST_SUITE_P(Displays, StartUpWithoutDisplay,
                         ::testing::Values("", "DISPLAY=:87", "WAYLAND_DISPLAY=no-such-socket"),
                         [](const auto& info) {
                           const std::string value = info.param;
                           return value.empty() ? std::string("None")
                                                : value.substr(0, value.find('='));
                         });

bool HaveProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// An X server of its own on a free display, for the length of one test.
class XServer {
 public:
  XServer() {
    int report[2];
    if (pipe(report) != 0)
      return;
    const std::string fd = std::to_string(report[1]);
    std::vector<std::string> environment = EnvironmentWithout({});
    child_ = Start({"/usr/bin/env", "Xvfb", "-displayfd", fd, "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp"},
                   environment, false);
    close(report[1]);
    pollfd wait{report[0], POLLIN, 0};
    std::string number;
    if (poll(&wait, 1, 10000) == 1) {
      char buffer[32] = {};
      const ssize_t got = read(report[0], buffer, sizeof buffer - 1);
      if (got > 0)
        number.assign(buffer, static_cast<std::size_t>(got));
    }
    close(report[0]);
    while (!number.empty() && (number.back() == '\n'))
      number.pop_back();
    if (!number.empty())
      display_ = ":" + number;
  }
  ~XServer() {
    if (child_.pid > 0) {
      kill(child_.pid, SIGTERM);
      Wait(child_.pid, 10);
    }
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }

  // Runs xdotool on this display; its exit status.
  int Xdotool(const std::string& arguments) const {
    return std::system(("DISPLAY=" + display_ + " timeout 15 xdotool " + arguments).c_str());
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
    ASSERT_EQ(Xdotool("search --sync --onlyvisible --name 'Tessik Text Search Utility' "
                      "windowfocus"),
              0);
  }

  int Xdotool(const std::string& arguments) const { return server_.Xdotool(arguments); }

  // Types a search for "needle" in *.txt, starting in the search string field, and lets it
  // run.
  void Search() const {
    EXPECT_EQ(Xdotool("type --delay 20 needle"), 0);
    EXPECT_EQ(Xdotool("key Tab"), 0);
    EXPECT_EQ(Xdotool("type --delay 20 '*.txt'"), 0);
    EXPECT_EQ(Xdotool("key Return"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }

  TempTree tree_;
  XServer server_;
  Child tessik_;
};

TEST_F(EndToEnd, TypeEnterEscapeEndsTheRealProgramWithOne) {
  Search();
  EXPECT_EQ(Xdotool("key Escape"), 0);
  EXPECT_EQ(Wait(tessik_.pid, 20), 1);
}

// A whole session as a person would have it: search, Clear, search again, About (from the
// dialog's menu) closed with Escape, then Escape to quit. Under the sanitizer build the
// leak checker runs at the program's exit, so a leak of ours fails this test too.
TEST_F(EndToEnd, AWholeSessionEndsWithOne) {
  Search();
  // From the file spec: the five check boxes, Search, then Clear.
  EXPECT_EQ(Xdotool("key --delay 30 Tab Tab Tab Tab Tab Tab Tab space"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Search();  // Clear left the focus in the search string field
  EXPECT_EQ(Xdotool("key shift+F10"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Xdotool("key b"), 0);  // A~bout...
  EXPECT_EQ(Xdotool("search --sync --onlyvisible --name 'TESSIK - About'"), 0);
  EXPECT_EQ(Xdotool("key Escape"), 0);  // closes the About box
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Had the box not opened, that Escape would have ended the program.
  int status = 0;
  ASSERT_EQ(waitpid(tessik_.pid, &status, WNOHANG), 0) << "ended before its last Escape";
  EXPECT_EQ(Xdotool("key Escape"), 0);  // ends the program
  EXPECT_EQ(Wait(tessik_.pid, 20), 1);
}

}  // namespace
}  // namespace tessik::testing
