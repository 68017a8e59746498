// The status text of a search that waits for a server, and the ring's turns given to the
// window while it waits.
#include "search/wait_watch.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/io_ring.h"
#include "quiet_sink.h"

namespace tessik {
namespace {

using std::chrono::milliseconds;

// Records the status texts and counts the window's turns.
struct StatusSink final : testing::QuietSink {
  std::vector<std::string> texts;
  int turns = 0;
  void SetStatusText(std::string_view text) override { texts.emplace_back(text); }
  void ReadingGoesOn() override { ++turns; }
};

// Quiet up to 5 s, then named once a second with the whole seconds waited, and the path
// alone once the answer came; a wait that was never named changes nothing when it ends.
TEST(WaitWatch, NamesAWaitPastFiveSecondsEachSecondAndThePathOnceAnswered) {
  StatusSink sink;
  WaitWatch watch(sink);
  NoteWaitSubject("./dir/slow.txt");
  for (const int ms : {25, 4'000, 5'000, 5'010, 5'900, 6'000, 6'500, 7'100})
    watch.StillWaiting(milliseconds(ms));
  watch.Answered();
  EXPECT_EQ(sink.texts, (std::vector<std::string>{
                            "Waiting for ./dir/slow.txt: no answer for 5 s",
                            "Waiting for ./dir/slow.txt: no answer for 6 s",
                            "Waiting for ./dir/slow.txt: no answer for 7 s",
                            "./dir/slow.txt",
                        }));
  EXPECT_EQ(sink.turns, 8);
  sink.texts.clear();
  NoteWaitSubject("./next");
  watch.StillWaiting(milliseconds(300));
  watch.Answered();
  watch.StillWaiting(milliseconds(5'500));  // a new wait starts unnamed
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"Waiting for ./next: no answer for 5 s"}));
}

// Records what a wait told it.
struct Watcher final : os::RingWaitWatcher {
  std::vector<milliseconds> waited;
  int answered = 0;
  void StillWaiting(milliseconds soFar) override { waited.push_back(soFar); }
  void Answered() override { ++answered; }
};

// A request that takes its time (a read of a pipe written to later) is waited for in ticks
// told to the watcher in force, and its result arrives as without one.
TEST(RingWait, TellsTheWatcherEveryTickUntilTheAnswer) {
  std::unique_ptr<os::IoRing> ring = os::IoRing::Open(4, 2, os::RingMode::kOneAtATime);
  if (ring == nullptr)
    GTEST_SKIP() << "the kernel offers no submission ring here";
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  Watcher watcher;
  const os::ScopedRingWaitWatcher inForce(watcher);
  char byte = 0;
  ASSERT_TRUE(ring->QueueRead(ends[0], &byte, 1, 7, os::IoRing::kAtPosition));
  ring->Submit();
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(write(ends[1], "x", 1), 1);
  });
  os::RingCompletion completion;
  ASSERT_TRUE(ring->Wait(completion));
  writer.join();
  EXPECT_EQ(completion.tag, 7u);
  EXPECT_EQ(completion.result, 1);
  EXPECT_EQ(byte, 'x');
  ASSERT_GE(watcher.waited.size(), 2u);
  EXPECT_LT(watcher.waited.front(), milliseconds(200));
  EXPECT_GE(watcher.waited.back(), watcher.waited.front());
  EXPECT_EQ(watcher.answered, 1);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
}  // namespace tessik
