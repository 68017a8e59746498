// Starting a program: its one argument arrives exactly as given, never through a shell; a
// failed start says why and leaves nothing behind; a watch tells how the program ended and
// reaps it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/dos_session.h"
#include "platform/os.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

// Watches the program until it ends, asking as the message loop would once its descriptor
// is readable; how it ended.
SessionEnd AwaitEnd(PID process) {
  SessionWatch watch(process);
  EXPECT_GE(watch.Descriptor(), 0);
  pollfd ended{watch.Descriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 10'000), 1);
  return watch.Poll();
}

struct ArgumentCase {
  const char* name;
  const char* inputs;
  const char* recorded;  // what the program was given: its argument count, then each one
};

void PrintTo(const ArgumentCase& row, std::ostream* out) {
  *out << row.name;
}

class SessionArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(SessionArguments, ArriveAsExactlyOneArgument) {
  TempTree tree;
  const std::filesystem::path output = tree.root() / "arguments";
  const std::filesystem::path script = tree.root() / "record-arguments";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n{ echo \"$#\"; for a; do echo \"[$a]\"; done; } > '" << output.string()
        << ".part' && mv '" << output.string() << ".part' '" << output.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string program = script.string();
  STARTDATA start{};
  start.Length = 60;
  start.PgmName = program.c_str();
  start.PgmInputs = GetParam().inputs;

  ULONG session = 0;
  PID process = 0;
  ASSERT_EQ(DosStartSession(&start, &session, &process), NO_ERROR);
  EXPECT_NE(process, 0u);

  ASSERT_TRUE(AwaitFile(output)) << "the program left no record";
  std::ifstream in(output);
  std::stringstream recorded;
  recorded << in.rdbuf();
  EXPECT_EQ(recorded.str(), GetParam().recorded);
  // The watch reaps it: nothing is left to wait for.
  EXPECT_EQ(AwaitEnd(process), SessionEnd::kSucceeded);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, SessionArguments,
    ::testing::Values(ArgumentCase{"Plain", "./notes.txt", "1\n[./notes.txt]\n"},
                      ArgumentCase{"BlanksAndQuotes", "./it's a \"b\" c.txt",
                                   "1\n[./it's a \"b\" c.txt]\n"},
                      ArgumentCase{"ShellCharacters", "$(touch x); rm -rf y `z` | w",
                                   "1\n[$(touch x); rm -rf y `z` | w]\n"},
                      ArgumentCase{"LeadingDash", "-n file.txt", "1\n[./-n file.txt]\n"},
                      ArgumentCase{"Empty", "", "0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Session, AMissingProgramFailsAtOnceAndNamesItself) {
  char object[129] = {};
  STARTDATA start{};
  start.Length = 60;
  start.PgmName = "/nonexistent/editor";
  start.PgmInputs = "./a.txt";
  start.ObjectBuffer = object;
  start.ObjectBuffLen = sizeof object;
  ULONG session = 0;
  PID process = 0;
  EXPECT_EQ(DosStartSession(&start, &session, &process), ERROR_FILE_NOT_FOUND);
  EXPECT_STREQ(object, "/nonexistent/editor");
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

// The program lifts its soft limit on open files for deep walks; an editor it starts gets
// back the limit the program started with, since programs that select() or close every
// descriptor up to the limit suffer from a larger one.
TEST(Session, TheProgramGetsTheSoftFileLimitTessikStartedWith) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  constexpr rlim_t kUsersLimit = 256;
  if (original.rlim_max != RLIM_INFINITY && original.rlim_max <= kUsersLimit)
    GTEST_SKIP() << "the hard limit leaves no room to raise the soft one";
  rlimit started = original;
  started.rlim_cur = kUsersLimit;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &started), 0);
  os::RaiseOpenFileLimit();
  rlimit raised{};
  getrlimit(RLIMIT_NOFILE, &raised);
  EXPECT_GT(raised.rlim_cur, kUsersLimit);

  TempTree tree;
  const std::filesystem::path output = tree.root() / "limit";
  const std::filesystem::path script = tree.root() / "record-limit";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\nulimit -Sn > '" << output.string() << ".part' && mv '" << output.string()
        << ".part' '" << output.string() << "'\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string program = script.string();
  STARTDATA start{};
  start.Length = 60;
  start.PgmName = program.c_str();
  start.PgmInputs = "./a.txt";
  ULONG session = 0;
  PID process = 0;
  ASSERT_EQ(DosStartSession(&start, &session, &process), NO_ERROR);
  ASSERT_TRUE(AwaitFile(output)) << "the program left no record";
  std::ifstream in(output);
  std::string recorded;
  in >> recorded;
  EXPECT_EQ(recorded, std::to_string(kUsersLimit));
  EXPECT_EQ(AwaitEnd(process), SessionEnd::kSucceeded);
  // This process keeps its raised limit.
  getrlimit(RLIMIT_NOFILE, &raised);
  EXPECT_GT(raised.rlim_cur, kUsersLimit);
  setrlimit(RLIMIT_NOFILE, &original);
}

// The children of this process, by their state ("zombie" for those ended but never
// reaped), read from /proc.
int Children(bool zombiesOnly) {
  int zombies = 0;
  const std::string parent = std::to_string(getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line, state, parentPid;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0)
        state = line;
      if (line.rfind("PPid:", 0) == 0)
        parentPid = line.substr(line.find_first_not_of(" \t", 5));
    }
    zombies += parentPid == parent && (!zombiesOnly || state.find("zombie") != std::string::npos);
  }
  return zombies;
}

int Zombies() {
  return Children(true);
}

// Two hundred launches of an editor that ends at once (failing, half of them): none is left
// behind as a zombie.
TEST(Session, TwoHundredLaunchesLeaveNoZombie) {
  for (int launch = 0; launch < 200; ++launch) {
    STARTDATA start{};
    start.Length = 60;
    start.PgmName = launch % 2 == 0 ? "/bin/true" : "/bin/false";
    start.PgmInputs = "./a.txt";
    ULONG session = 0;
    PID process = 0;
    ASSERT_EQ(DosStartSession(&start, &session, &process), NO_ERROR);
    EXPECT_EQ(AwaitEnd(process), launch % 2 == 0 ? SessionEnd::kSucceeded : SessionEnd::kFailed);
  }
  EXPECT_EQ(Zombies(), 0);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);  // no child left at all
}

// How a program ends, as the watch tells it: any failure status or a signal is a failure;
// while it runs, asking never waits; a program that cannot be executed fails to start.
TEST(Session, TheWatchTellsHowTheProgramEndedAndNeverWaits) {
  TempTree tree;
  struct Case {
    const char* body;
    SessionEnd end;
  };
  for (const Case& row :
       {Case{"exit 0", SessionEnd::kSucceeded}, Case{"exit 3", SessionEnd::kFailed},
        Case{"exit 4", SessionEnd::kFailed}, Case{"kill -KILL $$", SessionEnd::kFailed}}) {
    const std::filesystem::path script = tree.root() / "editor";
    std::ofstream(script) << "#!/bin/sh\n" << row.body << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string program = script.string();
    STARTDATA start{};
    start.Length = 60;
    start.PgmName = program.c_str();
    ULONG session = 0;
    PID process = 0;
    ASSERT_EQ(DosStartSession(&start, &session, &process), NO_ERROR) << row.body;
    EXPECT_EQ(AwaitEnd(process), row.end) << row.body;
  }

  STARTDATA start{};
  start.Length = 60;
  start.PgmName = "/bin/sleep";
  start.PgmInputs = "60";
  ULONG session = 0;
  PID process = 0;
  ASSERT_EQ(DosStartSession(&start, &session, &process), NO_ERROR);
  SessionWatch watch(process);
  EXPECT_EQ(watch.Poll(), SessionEnd::kRunning);
  kill(static_cast<pid_t>(process), SIGTERM);
  pollfd ended{watch.Descriptor(), POLLIN, 0};
  EXPECT_EQ(poll(&ended, 1, 10'000), 1);
  EXPECT_EQ(watch.Poll(), SessionEnd::kFailed);
  EXPECT_EQ(watch.Poll(), SessionEnd::kFailed);  // kept once reaped
  EXPECT_EQ(watch.Descriptor(), -1);

  const std::filesystem::path plain = tree.root() / "not-executable";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  const std::string name = plain.string();
  start.PgmName = name.c_str();
  start.PgmInputs = "./a.txt";
  EXPECT_EQ(DosStartSession(&start, &session, &process), ERROR_ACCESS_DENIED);
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace tessik::testing
