// A search whose compilation runs out of memory: one message, then the walk as usual over
// every file, with the empty pattern matching nothing. (The compiler's own handling of each
// site is in pattern_test.cpp, the file entry's in file_scanner_test.cpp.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch_runner.h"
#include "param_names.h"
#include "platform/allocation.h"
#include "platform/dos_find.h"
#include "platform/os.h"
#include "search/messages.h"
#include "search/search_run.h"
#include "search_fixture.h"
#include "tools/console_sink.h"

namespace tessik {
namespace {

using Lines = std::vector<std::string>;
using testing::SearchFixture;

struct RefuseSite {
  AllocationSite site;
  static bool Allow(AllocationSite site, void* context) {
    return site != static_cast<RefuseSite*>(context)->site;
  }
};

class PatternOutOfMemory : public ::testing::TestWithParam<AllocationSite> {};

TEST_P(PatternOutOfMemory, TheSearchReadsEveryFileAndFindsNothing) {
  SearchFixture f;
  f.tree.File("a.txt", "hit\n");
  f.tree.File("sub/b.txt", "hit\n");
  RefuseSite refuse{GetParam()};
  ScopedAllocationGate gate(RefuseSite::Allow, &refuse);
  EXPECT_EQ(f.Search("h?t", "*.txt", {IDC_SUBDIRECTORIES, IDC_LINE_NUMBERS}),
            SearchOutcome::kCompleted);
  EXPECT_EQ(f.dialog.messages, Lines{std::string(kUnableToAllocate)});
  EXPECT_EQ(f.FilesRead(), (Lines{"./sub/b.txt", "./a.txt"}));
  EXPECT_EQ(f.dialog.lines, Lines{std::string(kNoMatchesLine)});
  EXPECT_EQ(f.dialog.status, kStatusCompleted);
  EXPECT_EQ(f.dialog.pointer, Pointer::kArrow);
  EXPECT_TRUE(f.state->pattern.segments.empty());
  EXPECT_TRUE(f.dialog.fileIndex.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Sites, PatternOutOfMemory,
                         ::testing::Values(AllocationSite::kPatternSegment,
                                           AllocationSite::kPatternLiteral),
                         [](const auto& info) { return testing::SiteName(info.param); });

// Fails the allocation numbered `failAt` (from 0) that a search asks for, whatever its site,
// and counts them all.
struct NthAllocation {
  int failAt = -1;
  int seen = 0;
  std::optional<AllocationSite> failed;
  static bool Allow(AllocationSite site, void* context) {
    auto* self = static_cast<NthAllocation*>(context);
    if (self->seen++ != self->failAt)
      return true;
    self->failed = site;
    return false;
  }
};

// Every lookup looks uncached, so that the read-ahead starts and asks for its memory too.
int UncachedLookup(int, const char*, int) {
  errno = EAGAIN;
  return -1;
}

void FillSweepTree(const testing::TempTree& tree) {
  for (const char* file :
       {"a.txt", "one/b.txt", "one/two/c.txt", "one/two/three/d.txt", "four/e.txt", "four/f.txt"}) {
    tree.File(file, std::string("line\nhit in ") + file + "\nline\n");
  }
}

// What a search of the sweep tree does when the allocation `failAt` fails: its lines, its
// messages, and which site failed.
struct SweepRun {
  Lines lines;
  Lines messages;
  std::optional<AllocationSite> failed;
  int allocations = 0;
};

SweepRun DialogSweepRun(int failAt) {
  SearchFixture f;
  FillSweepTree(f.tree);
  os::ForgetFindSlots();
  os::Calls calls = os::SystemCalls();
  calls.openatCached = UncachedLookup;
  os::ScopedCalls scoped(calls);
  NthAllocation nth;
  nth.failAt = failAt;
  ScopedAllocationGate gate(NthAllocation::Allow, &nth);
  EXPECT_EQ(f.Search("hit", "*.txt", {IDC_SUBDIRECTORIES, IDC_LINE_NUMBERS}),
            SearchOutcome::kCompleted);
  EXPECT_EQ(f.dialog.status, kStatusCompleted);
  EXPECT_EQ(f.dialog.pointer, Pointer::kArrow);
  EXPECT_EQ(os::OpenFindHandles(), 0);
  return {f.dialog.lines, f.dialog.messages, nth.failed, nth.seen};
}

SweepRun ConsoleSweepRun(int failAt) {
  SearchFixture f;
  FillSweepTree(f.tree);
  os::ForgetFindSlots();
  const int out = open(".", O_TMPFILE | O_RDWR, 0600);
  const int err = open(".", O_TMPFILE | O_RDWR, 0600);
  NthAllocation nth;
  nth.failAt = failAt;
  {
    ConsoleSink console(out, err);
    os::Calls calls = os::SystemCalls();
    calls.openatCached = UncachedLookup;
    os::ScopedCalls scoped(calls);
    ScopedAllocationGate gate(NthAllocation::Allow, &nth);
    RunSearch(*f.state, SearchRequest{"hit", "*.txt", {.searchSubdirectories = 1}}, console);
    console.Flush();
    EXPECT_EQ(console.MessagesShown(),
              nth.failed.has_value() && *nth.failed != AllocationSite::kReadAhead);
  }
  // Each message without the program's name that begins it on the console.
  constexpr std::string_view kPrefix = "tessik-batch: ";
  Lines messages;
  for (const std::string& line : testing::SplitLines(testing::SlurpFd(err))) {
    EXPECT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    messages.push_back(line.substr(kPrefix.size()));
  }
  SweepRun run{testing::SplitLines(testing::SlurpFd(out)), messages, nth.failed, nth.seen};
  close(out);
  close(err);
  return run;
}

// Whether `part` is where `whole` begins.
bool IsPrefix(const Lines& part, const Lines& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// One allocation after another fails, over a whole search, in the dialog and in
// tessik-batch: never an abort, never a silent "No Matches"; one "Unable to Allocate
// Memory." and what was listed before it stays. Without the read-ahead's memory the search
// is only slower; a pattern without memory matches nothing; a file entry without memory
// costs that file's results.
TEST(OutOfMemory, AnyAllocationOfASearchFailsWithOneMessage) {
  for (const auto& run : {DialogSweepRun, ConsoleSweepRun}) {
    const SweepRun whole = run(-1);
    ASSERT_TRUE(whole.messages.empty());
    ASSERT_GT(whole.allocations, 4);
    for (int failAt = 0; failAt < whole.allocations; ++failAt) {
      const SweepRun cut = run(failAt);
      ASSERT_TRUE(cut.failed.has_value()) << failAt;
      const AllocationSite site = *cut.failed;
      SCOPED_TRACE(testing::SiteName(site) + " #" + std::to_string(failAt));
      if (site == AllocationSite::kReadAhead) {
        EXPECT_TRUE(cut.messages.empty());
        EXPECT_EQ(cut.lines, whole.lines);
        continue;
      }
      EXPECT_EQ(cut.messages, Lines{std::string(kUnableToAllocate)});
      if (site == AllocationSite::kPatternSegment || site == AllocationSite::kPatternLiteral) {
        EXPECT_EQ(cut.lines, Lines{std::string(kNoMatchesLine)});
      } else if (site != AllocationSite::kFileEntry) {
        EXPECT_TRUE(IsPrefix(cut.lines, whole.lines));
      }
    }
  }
}

}  // namespace
}  // namespace tessik
