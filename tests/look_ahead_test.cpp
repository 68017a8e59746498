// The look-ahead must change nothing a user sees: the same events, lines and file index as
// the plain scan, also when files vanish between the listing and their turn, and a silent
// return to the plain scan when the kernel refuses submission rings.
#include "search/look_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <liburing.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os.h"
#include "search_fixture.h"

namespace tessik {
namespace {

using Lines = std::vector<std::string>;
using testing::SearchFixture;

// Stand-ins that make every lookup look uncached, so that the look-ahead starts at the
// first file whatever the page cache holds.
struct ColdTree {
  static inline int probes = 0;
  static inline int duplicates = 0;
  static inline int setups = 0;
  static inline int ringError = 0;  // 0: the real ring; else what its set-up answers
  // As a kernel older than deferred completions does, a set-up that asks for them fails.
  static inline bool refuseDeferred = false;
  static inline bool vanish = false;  // at each directory's first file, remove "gone-*"
  static inline Lines gone;

  static void Reset() {
    probes = duplicates = setups = ringError = 0;
    vanish = refuseDeferred = false;
    gone.clear();
  }
  static int OpenatCached(int, const char*, int) {
    ++probes;
    // As the kernel does, the descriptor is found before the lookup is tried.
    const int spare = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (spare < 0)
      return -1;  // EMFILE
    close(spare);
    errno = EAGAIN;
    return -1;
  }
  static int RingSetup(unsigned entries, io_uring* ring, io_uring_params* params) {
    ++setups;
    if (refuseDeferred && (params->flags & IORING_SETUP_DEFER_TASKRUN) != 0)
      return -EINVAL;
    return ringError != 0 ? ringError : os::SystemCalls().ringSetup(entries, ring, params);
  }
  static int Duplicate(int fd) {
    ++duplicates;
    // The walk has already listed the directory, so the removed files still reach the
    // scan, which must find them missing at their turn.
    for (const std::string& name : gone) {
      if (vanish)
        unlinkat(fd, name.c_str(), 0);
    }
    return os::SystemCalls().duplicate(fd);
  }
  static os::Calls Calls() {
    os::Calls calls = os::SystemCalls();
    calls.openatCached = OpenatCached;
    calls.ringSetup = RingSetup;
    calls.duplicate = Duplicate;
    return calls;
  }
};

// A tree served from elsewhere: every file system answers as sshfs's does, and each
// cached-lookup probe is counted (none should be asked).
struct RemoteTree {
  static int Fstatfs(int fd, struct statfs* status) {
    const int result = os::SystemCalls().fstatfs(fd, status);
    if (result == 0)
      status->f_type = 0x65735546;  // FUSE
    return result;
  }
  static os::Calls Calls() {
    os::Calls calls = ColdTree::Calls();
    calls.fstatfs = Fstatfs;
    return calls;
  }
};

// Every name the plain open is asked for in `missing` fails as a removed file would.
struct MissingFiles {
  static inline Lines missing;
  static int Openat(int directoryFd, const char* path, int flags) {
    const std::string name(path);
    for (const std::string& gone : missing) {
      if (name == gone ||
          (name.size() > gone.size() &&
           name.compare(name.size() - gone.size() - 1, std::string::npos, "/" + gone) == 0)) {
        errno = ENOENT;
        return -1;
      }
    }
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
  static os::Calls Calls() {
    os::Calls calls = os::SystemCalls();
    calls.openat = Openat;
    return calls;
  }
};

// More files than the look-ahead holds, over several levels, some of them matching.
void FillTree(const testing::TempTree& tree) {
  for (int d = 0; d < 5; ++d) {
    const std::string dir = "d" + std::to_string(d) + (d % 2 == 0 ? "/sub/" : "/");
    for (int f = 0; f < 40; ++f) {
      std::string content = "line one\n";
      if ((d * 40 + f) % 7 == 0)
        content += "a hit here " + std::to_string(f) + "\n";
      tree.File(dir + "f" + std::to_string(f) + ".txt", content);
    }
  }
  tree.File("top.txt", "hit at the top\n");
  tree.File("d1/gone-a.txt", "hit that vanishes\n");
  tree.File("d1/gone-b.txt", "hit that vanishes\n");
}

struct Outcome {
  Lines events;
  Lines lines;
  std::vector<std::string> entries;
};

Outcome SearchAll(SearchFixture& f, const std::vector<int>& options) {
  f.Search("hit", "*.*", options);
  Outcome outcome{f.dialog.events, f.dialog.lines, {}};
  for (const FileEntry& entry : f.dialog.fileIndex.entries) {
    outcome.entries.push_back(entry.path + " " + std::to_string(entry.firstIndex) + "-" +
                              std::to_string(entry.lastIndex));
  }
  return outcome;
}

std::size_t OpenDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

class LookAheadTest : public ::testing::Test {
 protected:
  void SetUp() override { ColdTree::Reset(); }
};

TEST_F(LookAheadTest, AColdTreeListsWhatThePlainScanLists) {
  for (const std::vector<int>& options :
       {std::vector<int>{109}, std::vector<int>{109, 115}, std::vector<int>{109, 111}}) {
    SearchFixture f;
    FillTree(f.tree);
    const Outcome plain = SearchAll(f, options);
    f.dialog.events.clear();
    Outcome ahead;
    const std::size_t descriptors = OpenDescriptors();
    {
      const os::Calls calls = ColdTree::Calls();
      os::ScopedCalls scoped(calls);
      ahead = SearchAll(f, options);
    }
    // Every file opened ahead, and every directory duplicated for it, has been closed.
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(ColdTree::probes, 1);  // the first file started it; no file was probed again
    EXPECT_GT(ColdTree::duplicates, 5);
    // The five directories below the start were queued for a lookup as it began.
    EXPECT_GE(f.state->readAhead.directoriesLookedUp, 5u);
    EXPECT_TRUE(f.state->readAhead.engaged);  // it read ahead (and gave all back, above)
    EXPECT_EQ(ahead.events, plain.events);
    EXPECT_EQ(ahead.lines, plain.lines);
    EXPECT_EQ(ahead.entries, plain.entries);
    ColdTree::Reset();
  }
}

TEST_F(LookAheadTest, WithoutDeferredCompletionsAColdTreeIsReadAheadOnAPlainRing) {
  SearchFixture f;
  FillTree(f.tree);
  const Outcome plain = SearchAll(f, {109});
  f.dialog.events.clear();
  ColdTree::refuseDeferred = true;
  const os::Calls calls = ColdTree::Calls();
  os::ScopedCalls scoped(calls);
  const Outcome ahead = SearchAll(f, {109});
  EXPECT_EQ(ColdTree::setups, 2);  // the deferred set-up, then the plain one
  EXPECT_TRUE(f.state->readAhead.engaged);
  EXPECT_FALSE(f.state->readAhead.ringUnavailable);
  EXPECT_EQ(ahead.events, plain.events);
  EXPECT_EQ(ahead.lines, plain.lines);
  EXPECT_EQ(ahead.entries, plain.entries);
}

TEST_F(LookAheadTest, ATreeServedFromElsewhereReadsAheadFromItsFirstFile) {
  for (const std::vector<int>& options : {std::vector<int>{109}, std::vector<int>{}}) {
    SearchFixture f;
    FillTree(f.tree);
    // Longer than one read ahead, so that it is read ahead in several.
    f.tree.File("big.txt", std::string(3 * LookAhead::kWarmBytes + 5, 'x') + "\nhit at its end\n");
    const Outcome plain = SearchAll(f, options);
    f.dialog.events.clear();
    Outcome ahead;
    const std::size_t descriptors = OpenDescriptors();
    {
      const os::Calls calls = RemoteTree::Calls();
      os::ScopedCalls scoped(calls);
      ahead = SearchAll(f, options);
    }
    EXPECT_EQ(OpenDescriptors(), descriptors);
    // Started without a probe, and without looking directories up ahead of the walk.
    EXPECT_TRUE(f.state->readAhead.engaged);
    EXPECT_EQ(ColdTree::probes, 0);
    // The read-ahead's ring, and the one the search's own calls go through.
    EXPECT_EQ(ColdTree::setups, 2);
    EXPECT_GT(ColdTree::duplicates, 0);
    EXPECT_EQ(f.state->readAhead.directoriesLookedUp, 0u);
    EXPECT_EQ(ahead.events, plain.events);
    EXPECT_EQ(ahead.lines, plain.lines);
    EXPECT_EQ(ahead.entries, plain.entries);
    ColdTree::Reset();
  }
}

TEST_F(LookAheadTest, AFileGoneBeforeItsTurnIsReportedAtItsTurn) {
  const Lines gone = {"gone-a.txt", "gone-b.txt"};
  Outcome plain;
  {
    SearchFixture f;
    FillTree(f.tree);
    MissingFiles::missing = gone;
    const os::Calls calls = MissingFiles::Calls();
    os::ScopedCalls scoped(calls);
    plain = SearchAll(f, {109});
  }
  SearchFixture f;
  FillTree(f.tree);
  ColdTree::gone = gone;
  ColdTree::vanish = true;
  const os::Calls calls = ColdTree::Calls();
  os::ScopedCalls scoped(calls);
  const Outcome ahead = SearchAll(f, {109});
  EXPECT_EQ(f.dialog.messages,
            (Lines{"Error Opening File\n./d1/" + gone[0], "Error Opening File\n./d1/" + gone[1]}));
  EXPECT_EQ(ahead.events, plain.events);
  EXPECT_EQ(ahead.lines, plain.lines);
  EXPECT_EQ(ahead.entries, plain.entries);
}

TEST_F(LookAheadTest, ARefusedRingLeavesThePlainScan) {
  for (const int refusal : {-ENOSYS, -EPERM}) {
    SearchFixture f;
    FillTree(f.tree);
    const Outcome plain = SearchAll(f, {109});
    f.dialog.events.clear();
    ColdTree::ringError = refusal;
    const os::Calls calls = ColdTree::Calls();
    os::ScopedCalls scoped(calls);
    const Outcome fallback = SearchAll(f, {109});
    EXPECT_EQ(ColdTree::duplicates, 0) << refusal;
    EXPECT_TRUE(f.dialog.messages.empty()) << refusal;
    EXPECT_EQ(fallback.events, plain.events) << refusal;
    EXPECT_EQ(fallback.entries, plain.entries) << refusal;
    // Refused once, not asked again: the next search goes the plain way at once.
    const int setups = ColdTree::setups;
    EXPECT_GT(setups, 0) << refusal;
    f.dialog.events.clear();
    EXPECT_EQ(SearchAll(f, {109}).events, plain.events) << refusal;
    EXPECT_EQ(ColdTree::setups, setups) << refusal;
    ColdTree::Reset();
  }
}

// Under a low limit on open files the walk runs out of descriptors deep in a tree; what
// the look-ahead holds must never make it run out sooner. A tree of 60 levels with 3
// files a level, searched warm and cold under the same limits: the same files read, the
// same messages, the same lines.
TEST_F(LookAheadTest, UnderALowDescriptorLimitColdListsWhatWarmLists) {
  SearchFixture f;
  std::string level;
  for (int depth = 0; depth < 60; ++depth) {
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      f.tree.File(level + name, "hit\n");
    level += "d/";
  }
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  for (const rlim_t limit : {24, 32, 40, 48, 56, 64}) {
    if (limit > original.rlim_max)
      continue;
    f.state = std::make_unique<SearchState>();  // nothing learnt under another limit
    const rlimit lowered{limit, original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    f.dialog.events.clear();
    f.dialog.messages.clear();
    const Outcome warm = SearchAll(f, {109});
    const Lines warmMessages = f.dialog.messages;
    f.dialog.events.clear();
    f.dialog.messages.clear();
    Outcome cold;
    {
      const os::Calls calls = ColdTree::Calls();
      os::ScopedCalls scoped(calls);
      cold = SearchAll(f, {109});
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_GT(ColdTree::probes, 0) << limit;
    EXPECT_FALSE(warmMessages.empty()) << limit;  // the limit did bite
    EXPECT_EQ(f.dialog.messages, warmMessages) << limit;
    EXPECT_EQ(cold.events, warm.events) << limit;
    EXPECT_EQ(cold.lines, warm.lines) << limit;
    ColdTree::Reset();
  }
}

// A file whose early open failed (it was away then) is opened again at its turn, and so is
// searched as the plain scan searches it.
struct AwayAtTheEarlyOpen {
  static inline bool away = false;
  static int Duplicate(int fd) {
    if (!away && renameat(fd, "late.txt", fd, ".late-away") == 0)
      away = true;
    return os::SystemCalls().duplicate(fd);
  }
  static int Openat(int directoryFd, const char* path, int flags) {
    if (away && std::string_view(path).ends_with("late.txt")) {
      rename("d1/.late-away", "d1/late.txt");
      away = false;
    }
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
};

TEST_F(LookAheadTest, AFileWhoseEarlyOpenFailedIsOpenedAgainAtItsTurn) {
  SearchFixture f;
  FillTree(f.tree);
  f.tree.File("d1/late.txt", "a hit that was away\n");
  const Outcome plain = SearchAll(f, {109});
  f.dialog.events.clear();
  os::Calls calls = ColdTree::Calls();
  calls.duplicate = AwayAtTheEarlyOpen::Duplicate;
  calls.openat = AwayAtTheEarlyOpen::Openat;
  Outcome ahead;
  {
    os::ScopedCalls scoped(calls);
    ahead = SearchAll(f, {109});
  }
  EXPECT_FALSE(AwayAtTheEarlyOpen::away);  // it was away, and came back at its turn
  EXPECT_TRUE(f.dialog.messages.empty());
  EXPECT_EQ(ahead.lines, plain.lines);
  EXPECT_EQ(ahead.events, plain.events);
}

// Each copy of a directory that files held ahead need is given back once they are
// scanned: over far more listings than files are held, the descriptors in use stay within
// what the window allows.
struct DescriptorPeak {
  static inline std::size_t peak = 0;
  static int Duplicate(int fd) {
    peak = std::max(peak, OpenDescriptors());
    return os::SystemCalls().duplicate(fd);
  }
};

TEST_F(LookAheadTest, EachDirectoryCopyIsGivenBackAfterItsFilesAreScanned) {
  SearchFixture f;
  constexpr int kDirectories = 600;
  for (int d = 0; d < kDirectories; ++d)
    f.tree.File("d" + std::to_string(d) + "/f.txt", "hit\n");
  const std::size_t before = OpenDescriptors();
  os::Calls calls = ColdTree::Calls();
  calls.duplicate = DescriptorPeak::Duplicate;
  DescriptorPeak::peak = 0;
  {
    os::ScopedCalls scoped(calls);
    SearchAll(f, {109, 111});
  }
  EXPECT_EQ(f.dialog.lines.size(), static_cast<std::size_t>(kDirectories));
  // Per file held: its descriptor, its directory's copy, and a scanned one being closed;
  // and the directory look-ahead's few.
  EXPECT_LT(DescriptorPeak::peak, before + std::size_t{3} * LookAhead::kMaxFiles + 40);
  EXPECT_EQ(OpenDescriptors(), before);
}

// Under a hard limit on descriptors below 48 the read-ahead holds one file at a time: each
// file is still opened ahead and scanned at its turn, and the search lists what the plain
// scan lists.
TEST_F(LookAheadTest, AWindowOfOneFileListsWhatThePlainScanLists) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  for (const rlim_t limit : {24, 47}) {
    if (limit > original.rlim_max)
      continue;
    SearchFixture f;
    FillTree(f.tree);
    const Outcome plain = SearchAll(f, {109});
    f.dialog.events.clear();
    const std::size_t descriptors = OpenDescriptors();
    const rlimit lowered{limit, original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Outcome ahead;
    {
      const os::Calls calls = ColdTree::Calls();
      os::ScopedCalls scoped(calls);
      ahead = SearchAll(f, {109});
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(f.state->readAhead.engaged) << limit;
    EXPECT_GT(ColdTree::duplicates, 5) << limit;  // files were held, directory by directory
    EXPECT_TRUE(f.dialog.messages.empty()) << limit;
    EXPECT_EQ(ahead.events, plain.events) << limit;
    EXPECT_EQ(ahead.lines, plain.lines) << limit;
    EXPECT_EQ(ahead.entries, plain.entries) << limit;
    EXPECT_EQ(OpenDescriptors(), descriptors) << limit;
    ColdTree::Reset();
  }
}

// The open of a directory that finds no descriptor left, while files are held ahead: the
// read-ahead gives back the files it opened, and the open is tried again. The tree: two
// directories A and B of kFiles files each and a subdirectory S. As the walk opens the
// second of them, the first one's files are held: the open waits until their opens ahead
// have landed, so that the read-ahead has them (it collects them as the walk enters the
// directory); then the open of its S finds no descriptor left. The descriptors in use are
// counted as that open is tried again.
struct NoDescriptorLeft {
  static constexpr std::size_t kFiles = 60;  // within the window: all held at once
  static inline std::size_t before = 0;
  static inline bool landed = false;
  static inline bool failed = false;
  static inline std::size_t atRetry = 0;
  static int Openat(int directoryFd, const char* path, int flags) {
    const std::string_view name(path);
    if ((name == "A" || name == "B") && ColdTree::duplicates > 0 && !landed) {
      for (int wait = 0; wait < 1000 && OpenDescriptors() < before + kFiles; ++wait)
        usleep(10'000);
      landed = true;
    } else if (name == "S" && landed && !failed) {
      failed = true;
      errno = EMFILE;
      return -1;
    } else if (name == "S" && failed && atRetry == 0) {
      atRetry = OpenDescriptors();
    }
    return os::SystemCalls().openat(directoryFd, path, flags);
  }
};

TEST_F(LookAheadTest, AfterADescriptorReclaimTheFilesOpenedAheadAreClosed) {
  SearchFixture f;
  for (const char* directory : {"A", "B"}) {
    for (std::size_t file = 0; file < NoDescriptorLeft::kFiles; ++file)
      f.tree.File(std::string(directory) + "/f" + std::to_string(file) + ".txt", "hit\n");
    f.tree.File(std::string(directory) + "/S/s.txt", "hit\n");
  }
  const Outcome plain = SearchAll(f, {109});
  f.dialog.events.clear();
  NoDescriptorLeft::before = OpenDescriptors();
  os::Calls calls = ColdTree::Calls();
  calls.openat = NoDescriptorLeft::Openat;
  Outcome ahead;
  {
    os::ScopedCalls scoped(calls);
    ahead = SearchAll(f, {109});
  }
  ASSERT_TRUE(NoDescriptorLeft::failed);
  // Only the walk's own descriptors and the held files' directory were left.
  EXPECT_LT(NoDescriptorLeft::atRetry, NoDescriptorLeft::before + 8);
  EXPECT_TRUE(f.dialog.messages.empty());
  EXPECT_EQ(ahead.events, plain.events);
  EXPECT_EQ(ahead.lines, plain.lines);
  EXPECT_EQ(OpenDescriptors(), NoDescriptorLeft::before);
}

}  // namespace
}  // namespace tessik
