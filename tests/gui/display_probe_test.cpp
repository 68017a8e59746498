// The probe of an X server before the toolkit connects: what it makes of each way a server
// can answer, and a local server whose queue of waiting connections is full.
#include "platform/pm/display_probe.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "tests/gui/fake_x_server.h"
#include "tests/temp_tree.h"

namespace tessik::testing {
namespace {

using namespace std::chrono_literals;

// How long a probe of a server that does not answer waits here.
constexpr auto kShortDeadline = 300ms;
// How long a server with a full queue takes to take the connection waiting in it.
constexpr auto kServerTakesAfter = 500ms;

struct ProbeCase {
  const char* name;
  FakeX behaviour;
  pm::XAnswer answer;
};

void PrintTo(const ProbeCase& row, std::ostream* out) {
  *out << row.name;
}

class XProbeAnswers : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(XProbeAnswers, AsTheServerDid) {
  TempTree tree;
  const std::string path = (tree.root() / "X0").string();
  FakeXServer server(path, GetParam().behaviour);
  ASSERT_TRUE(server.ready());
  EXPECT_EQ(pm::ProbeX(path.c_str(), pm::ProbeClock::now() + kShortDeadline), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Servers, XProbeAnswers,
    ::testing::Values(ProbeCase{"Stalled", FakeX::kStall, pm::XAnswer::kSilent},
                      ProbeCase{"OneByte", FakeX::kOneByte, pm::XAnswer::kPartial},
                      ProbeCase{"Garbage", FakeX::kGarbage, pm::XAnswer::kGarbage},
                      ProbeCase{"Whole", FakeX::kAnswerOnce, pm::XAnswer::kAnswered}),
    [](const auto& info) { return std::string(info.param.name); });

// A local server's queue of waiting connections is full (a connect gives EAGAIN): the
// probe tries again within its deadline and has its answer once the server takes it.
TEST(XProbe, WaitsWhileTheServersQueueIsFullAndIsAnsweredOnceTheServerTakesIt) {
  TempTree tree;
  const std::string path = (tree.root() / "X0").string();
  FakeXServer server(path, FakeX::kAnswerTwice, /*backlog=*/0, /*serve=*/false);
  ASSERT_TRUE(server.ready());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const auto connect = [&address] {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int error = errno;
    return std::pair{fd, result == 0 ? 0 : error};
  };
  // One connection not yet taken fills the queue; the next is refused for now.
  const auto [filler, fillerError] = connect();
  ASSERT_EQ(fillerError, 0);
  const auto [refused, refusedError] = connect();
  close(refused);
  ASSERT_EQ(refusedError, EAGAIN) << "the queue is not full";

  std::thread takes([&server] {
    std::this_thread::sleep_for(kServerTakesAfter);
    server.Serve();
  });
  // The server answers only once it has taken the filler: an answer means the probe waited.
  const pm::XAnswer answer =
      pm::ProbeX(path.c_str(), pm::ProbeClock::now() + pm::kDisplayReplyTimeout);
  takes.join();
  close(filler);
  EXPECT_EQ(answer, pm::XAnswer::kAnswered);
}

}  // namespace
}  // namespace tessik::testing
