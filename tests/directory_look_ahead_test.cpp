// The directory look-ahead lists, below the start, the directories the walk will come to:
// every one once, never one outside the tree (through a link, or one swapped for a link
// after it was found), and never more than its bound ahead of the walk. It is driven here
// by hand on a real ring until nothing is left to do.
#include "search/directory_look_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/os.h"
#include "temp_tree.h"

namespace tessik {
namespace {

using Names = std::vector<std::string>;

// Records what the look-ahead lists, and can make a listing call a link a directory.
struct Recorder {
  static inline Names listed;          // directories opened for a listing
  static inline Names refused;         // and those whose open failed
  static inline std::string linkName;  // an entry of this name is reported as a directory

  static void Reset() {
    listed.clear();
    refused.clear();
    linkName.clear();
  }
  static int OpenatBeneath(int directoryFd, const char* path, int flags) {
    const int fd = os::SystemCalls().openatBeneath(directoryFd, path, flags);
    (fd >= 0 ? listed : refused).emplace_back(path);
    return fd;
  }
  static ssize_t Getdents(int fd, void* buffer, size_t size) {
    const ssize_t filled = os::SystemCalls().getdents(fd, buffer, size);
    for (ssize_t at = 0; at < filled && !linkName.empty();) {
      auto* entry = reinterpret_cast<dirent64*>(static_cast<char*>(buffer) + at);
      if (linkName == entry->d_name)
        entry->d_type = DT_DIR;
      at += entry->d_reclen;
    }
    return filled;
  }
  static os::Calls Calls() {
    os::Calls calls = os::SystemCalls();
    calls.openatBeneath = OpenatBeneath;
    calls.getdents = Getdents;
    return calls;
  }
};

// Hands every completion to the look-ahead and lets it go on, until nothing is in flight.
void RunToQuiet(DirectoryLookAhead& ahead, os::IoRing& ring) {
  ahead.Step(ring);
  os::RingCompletion completion;
  while (ring.Wait(completion)) {
    ASSERT_NE(completion.tag & DirectoryLookAhead::kTagBit, 0u);
    ahead.Handle(completion);
    ahead.Step(ring);
  }
}

class DirectoryLookAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder::Reset();
    ring_ = os::IoRing::Open(DirectoryLookAhead::kLookups, 4);
    if (ring_ == nullptr)
      GTEST_SKIP() << "this kernel offers no submission rings";
    start_ = ::open(tree_.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(start_, 0);
  }
  void TearDown() override {
    if (start_ >= 0)
      ::close(start_);
  }

  testing::TempTree tree_;
  std::unique_ptr<os::IoRing> ring_;
  int start_ = -1;
  const os::Calls calls_ = Recorder::Calls();
};

TEST_F(DirectoryLookAheadTest, ListsEveryDirectoryBelowTheStartOnce) {
  for (const char* dir : {"a/b/c", "a/d", "e", "e/f g"})
    tree_.Directory(dir);
  tree_.File("a/file.txt", "text\n");
  os::ScopedCalls scoped(calls_);
  DirectoryLookAhead ahead;
  ASSERT_TRUE(ahead.Start(start_));
  RunToQuiet(ahead, *ring_);
  ahead.Stop();
  Names listed = Recorder::listed;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Names{".", "a", "a/b", "a/b/c", "a/d", "e", "e/f g"}));
  EXPECT_EQ(ahead.LookedUp(), 6u);
  EXPECT_TRUE(Recorder::refused.empty());
}

TEST_F(DirectoryLookAheadTest, NeverListsADirectoryOutsideTheTree) {
  testing::TempTree outside;  // made second, so the tree's own directory stays current
  outside.Directory("secret/deeper");
  tree_.Directory("in/x");
  tree_.Directory("early/y");
  tree_.Directory("late/y");
  ASSERT_EQ(::symlink(outside.root().c_str(), (tree_.root() / "link").c_str()), 0);
  Recorder::linkName = "link";  // a listing that calls the link a directory
  const auto swap = [&](const char* name) {
    const std::string path = (tree_.root() / name).string();
    ASSERT_EQ(std::rename(path.c_str(), (path + ".moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.root().c_str(), path.c_str()), 0);
  };
  os::ScopedCalls scoped(calls_);
  DirectoryLookAhead ahead;
  ASSERT_TRUE(ahead.Start(start_));
  // Found as directories, and replaced by links: "early" before its lookup, "late" after
  // its lookup and before its listing.
  swap("early");
  ahead.Step(*ring_);
  os::RingCompletion completion;
  while (ring_->Wait(completion))
    ahead.Handle(completion);
  swap("late");
  RunToQuiet(ahead, *ring_);
  ahead.Stop();
  for (const std::string& path : Recorder::listed)
    EXPECT_TRUE(path == "." || path.starts_with("in")) << path;
  EXPECT_NE(std::find(Recorder::listed.begin(), Recorder::listed.end(), "in/x"),
            Recorder::listed.end());
  EXPECT_EQ(Recorder::refused, Names{"late"});
}

TEST_F(DirectoryLookAheadTest, StaysItsBoundAheadOfTheWalk) {
  constexpr unsigned kDirectories = DirectoryLookAhead::kMaxAhead + 40;
  for (unsigned d = 0; d < kDirectories; ++d)
    ASSERT_EQ(::mkdirat(start_, ("d" + std::to_string(d)).c_str(), 0700), 0);
  os::ScopedCalls scoped(calls_);
  DirectoryLookAhead ahead;
  ASSERT_TRUE(ahead.Start(start_));
  RunToQuiet(ahead, *ring_);
  EXPECT_EQ(ahead.LookedUp(), DirectoryLookAhead::kMaxAhead);
  // As the walk opens directories, the look-ahead goes on.
  for (int entered = 0; entered < 25; ++entered)
    ahead.Entered();
  RunToQuiet(ahead, *ring_);
  EXPECT_EQ(ahead.LookedUp(), DirectoryLookAhead::kMaxAhead + 25);
  ahead.Stop();
}

TEST_F(DirectoryLookAheadTest, ADirectoryWithMoreSubdirectoriesThanRoomLooksUpWhatFits) {
  // Names of 200 bytes: the pending paths outgrow their room well before the last.
  constexpr unsigned kDirectories = 400;
  for (unsigned d = 0; d < kDirectories; ++d) {
    std::string name = std::to_string(d);
    name.resize(200, 'x');
    ASSERT_EQ(::mkdirat(start_, name.c_str(), 0700), 0);
  }
  os::ScopedCalls scoped(calls_);
  DirectoryLookAhead ahead;
  ASSERT_TRUE(ahead.Start(start_));
  RunToQuiet(ahead, *ring_);
  ahead.Stop();
  const unsigned fit = DirectoryLookAhead::kPendingBytes / (200 + 2);
  EXPECT_EQ(ahead.LookedUp(), fit);
  // Each one looked up was listed whole: its path came off the pending stack intact.
  EXPECT_EQ(Recorder::listed.size(), fit + 1);
  EXPECT_TRUE(Recorder::refused.empty());
}

}  // namespace
}  // namespace tessik
