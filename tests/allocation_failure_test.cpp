// A search whose compilation runs out of memory: one message, then the walk as usual over
// every file, with the empty pattern matching nothing. (The compiler's own handling of each
// site is in pattern_test.cpp, the file entry's in file_scanner_test.cpp.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <new>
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

// Fails one allocation that a search asks for: the one numbered `failAt` (from 0) whatever
// its site, or the one numbered `occurrence` of `site`; and counts them all.
struct NthAllocation {
  int failAt = -1;
  std::optional<AllocationSite> site;
  int occurrence = 0;

  int seen = 0;
  std::map<AllocationSite, int> seenOf;
  std::optional<AllocationSite> failed;
  int failedOccurrence = 0;

  static bool Allow(AllocationSite site, void* context) {
    auto* self = static_cast<NthAllocation*>(context);
    const int index = self->seen++;
    const int occurrence = self->seenOf[site]++;
    if (self->site.has_value() ? site != *self->site || occurrence != self->occurrence
                               : index != self->failAt) {
      return true;
    }
    self->failed = site;
    self->failedOccurrence = occurrence;
    return false;
  }

  static NthAllocation AtIndex(int index) {
    NthAllocation fail;
    fail.failAt = index;
    return fail;
  }
  static NthAllocation OfSite(AllocationSite site, int occurrence) {
    NthAllocation fail;
    fail.site = site;
    fail.occurrence = occurrence;
    return fail;
  }
};

// Every lookup looks uncached, so that the read-ahead starts and asks for its memory too.
int UncachedLookup(int, const char*, int) {
  errno = EAGAIN;
  return -1;
}

// Files over several levels, and levels below them walked after files are held ahead:
// those directories then ask for memory while the read-ahead holds files.
void FillSweepTree(const testing::TempTree& tree) {
  for (const char* file : {"a.txt", "one/b.txt", "one/two/c.txt", "one/two/three/d.txt",
                           "four/e.txt", "four/f.txt", "four/g/h/i/j/k.txt"}) {
    tree.File(file, std::string("line\nhit in ") + file + "\nline\n");
  }
}

// What a search of the sweep tree does when the allocation `fail` names fails: its lines,
// its messages, and which allocation failed. With `readAhead` every lookup looks uncached; without,
// the tree just written is found in memory and scanned without reading ahead.
struct SweepRun {
  Lines lines;
  Lines messages;
  std::optional<AllocationSite> failed;
  int failedOccurrence = 0;
  int allocations = 0;
  bool readAhead = false;  // the read-ahead engaged
};

SweepRun DialogSweepRun(NthAllocation fail, bool readAhead) {
  SearchFixture f;
  FillSweepTree(f.tree);
  os::ForgetFindSlots();
  os::Calls calls = os::SystemCalls();
  if (readAhead)
    calls.openatCached = UncachedLookup;
  os::ScopedCalls scoped(calls);
  ScopedAllocationGate gate(NthAllocation::Allow, &fail);
  EXPECT_EQ(f.Search("hit", "*.txt", {IDC_SUBDIRECTORIES, IDC_LINE_NUMBERS}),
            SearchOutcome::kCompleted);
  EXPECT_EQ(f.dialog.status, kStatusCompleted);
  EXPECT_EQ(f.dialog.pointer, Pointer::kArrow);
  EXPECT_EQ(os::OpenFindHandles(), 0);
  return {f.dialog.lines,        f.dialog.messages, fail.failed,
          fail.failedOccurrence, fail.seen,         f.state->readAhead.engaged};
}

SweepRun ConsoleSweepRun(NthAllocation fail, bool readAhead) {
  SearchFixture f;
  FillSweepTree(f.tree);
  os::ForgetFindSlots();
  const int out = open(".", O_TMPFILE | O_RDWR, 0600);
  const int err = open(".", O_TMPFILE | O_RDWR, 0600);
  {
    ConsoleSink console(out, err);
    os::Calls calls = os::SystemCalls();
    if (readAhead)
      calls.openatCached = UncachedLookup;
    os::ScopedCalls scoped(calls);
    ScopedAllocationGate gate(NthAllocation::Allow, &fail);
    RunSearch(*f.state, SearchRequest{"hit", "*.txt", {.searchSubdirectories = 1}}, console);
    console.Flush();
    EXPECT_EQ(console.MessagesShown(),
              fail.failed.has_value() && *fail.failed != AllocationSite::kReadAhead);
  }
  // Each message without the program's name that begins it on the console.
  constexpr std::string_view kPrefix = "tessik-batch: ";
  Lines messages;
  for (const std::string& line : testing::SplitLines(testing::SlurpFd(err))) {
    EXPECT_EQ(line.rfind(kPrefix, 0), 0u) << line;
    messages.push_back(line.substr(kPrefix.size()));
  }
  SweepRun run{testing::SplitLines(testing::SlurpFd(out)),
               messages,
               fail.failed,
               fail.failedOccurrence,
               fail.seen,
               f.state->readAhead.engaged};
  close(out);
  close(err);
  return run;
}

// Whether `part` is where `whole` begins.
bool IsPrefix(const Lines& part, const Lines& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// One allocation after another fails, over a whole search that reads ahead, in the dialog
// and in tessik-batch: never an abort, never a silent "No Matches"; one "Unable to Allocate
// Memory." and what was listed before it stays. Without the read-ahead's memory the search
// is only slower; a pattern without memory matches nothing; a file entry without memory
// costs that file's results. Whatever the read-ahead held when memory ran out is scanned
// before the message, as the plain scan would have scanned it: the same allocation failing
// in a search without reading ahead lists the same lines and says the same.
TEST(OutOfMemory, AnyAllocationOfASearchFailsWithOneMessage) {
  for (const auto& run : {DialogSweepRun, ConsoleSweepRun}) {
    const SweepRun whole = run({}, true);
    ASSERT_TRUE(whole.messages.empty());
    ASSERT_TRUE(whole.readAhead);
    ASSERT_GT(whole.allocations, 4);
    int afterReadAhead = 0;  // failures while the read-ahead was engaged
    for (int failAt = 0; failAt < whole.allocations; ++failAt) {
      const SweepRun cut = run(NthAllocation::AtIndex(failAt), true);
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
        continue;
      }
      const SweepRun plain = run(NthAllocation::OfSite(site, cut.failedOccurrence), false);
      ASSERT_FALSE(plain.readAhead);
      ASSERT_EQ(plain.failed, cut.failed);
      EXPECT_EQ(cut.lines, plain.lines);
      EXPECT_EQ(cut.messages, plain.messages);
      afterReadAhead += cut.readAhead;
      if (site != AllocationSite::kFileEntry) {
        EXPECT_TRUE(IsPrefix(cut.lines, whole.lines));
      }
    }
    EXPECT_GT(afterReadAhead, 0);
  }
}

// A dialog whose list runs out of memory as its `throwAt`th line (from 0) is added, as the
// toolkit's would: the exception reaches the search.
class ThrowingSurface : public testing::RecordingSurface {
 public:
  int throwAt = -1;
  int AppendLine(std::string_view text) override {
    if (added_++ == throwAt)
      throw std::bad_alloc();
    return RecordingSurface::AppendLine(text);
  }

 private:
  int added_ = 0;
};

std::size_t OpenDescriptors() {
  const std::filesystem::directory_iterator entries("/proc/self/fd");
  return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// A receiver's std::bad_alloc deep in a walk ends that search with one message; the next
// search in the same dialog starts clean: no level of the old walk left, every descriptor
// given back, and the same answer as a search never cut short. So with the plain scan, and
// with a read-ahead of a few files (a low limit on descriptors), which then holds files.
TEST(OutOfMemory, ASearchAfterAReceiversBadAllocStartsClean) {
  testing::TempTree tree;
  FillSweepTree(tree);
  for (int file = 0; file < 20; ++file)
    tree.File("four/g/h/many" + std::to_string(file) + ".txt", "hit\n");
  const SearchRequest request{"hit", "*.txt", {.searchSubdirectories = 1}};
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  constexpr rlim_t kFewFiles = 120;  // a read-ahead of five files
  if (original.rlim_max < kFewFiles)
    GTEST_SKIP() << "the hard limit on descriptors is below " << kFewFiles;
  for (const bool readAhead : {false, true}) {
    SCOPED_TRACE(readAhead ? "read ahead" : "plain");
    os::Calls calls = os::SystemCalls();
    if (readAhead)
      calls.openatCached = UncachedLookup;
    os::ScopedCalls scoped(calls);
    const rlimit few{kFewFiles, original.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);

    testing::RecordingSurface fresh;
    RunSearch(*std::make_unique<SearchState>(), request, fresh);
    ASSERT_TRUE(fresh.messages.empty());

    const std::size_t descriptors = OpenDescriptors();
    const auto state = std::make_unique<SearchState>();
    ThrowingSurface dialog;
    dialog.throwAt = 12;
    RunSearch(*state, request, dialog);
    EXPECT_EQ(state->readAhead.engaged, readAhead);
    EXPECT_EQ(dialog.messages, Lines{std::string(kUnableToAllocate)});
    EXPECT_EQ(dialog.status, kStatusCompleted);
    EXPECT_TRUE(state->walkStack.empty());
    EXPECT_EQ(os::OpenFindHandles(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);

    dialog.throwAt = -1;
    dialog.messages.clear();
    RunSearch(*state, request, dialog);
    EXPECT_TRUE(dialog.messages.empty());
    EXPECT_EQ(dialog.lines, fresh.lines);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
  }
}

// Under AddressSanitizer a limit on the address space only stops the program from starting.
#if !defined(__SANITIZE_ADDRESS__)
// tessik-batch under a limit on its address space: its streams and how it ended.
struct LimitedRun {
  bool signalled = false;
  int status = -1;  // the exit status, or the signal
  std::string out;
  std::string err;
};

LimitedRun RunUnderAddressLimit(rlim_t kib, const std::vector<const char*>& arguments) {
  const int out = testing::TempOutput();
  const int err = testing::TempOutput();
  std::vector<char*> argv{const_cast<char*>(TESSIK_BATCH)};
  for (const char* argument : arguments)
    argv.push_back(const_cast<char*>(argument));
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    const rlimit limit{kib * 1024, kib * 1024};
    setrlimit(RLIMIT_AS, &limit);
    execv(TESSIK_BATCH, argv.data());
    _exit(126);
  }
  int status = 0;
  waitpid(child, &status, 0);
  LimitedRun run;
  run.signalled = WIFSIGNALED(status);
  run.status = run.signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  run.out = testing::SlurpFd(out);
  run.err = testing::SlurpFd(err);
  close(out);
  close(err);
  return run;
}
#endif

// Under any limit on its memory tessik-batch gives the whole answer, or says that memory
// ran out and ends with status 2 after a part of it; never a signal. Just above what the
// loader needs, the runtime finds no memory for its own reserve of exceptions, so that the
// first allocation that throws would end the program: start-up must not throw. The limits
// swept lie below the least one that gives the whole answer, down to where the loader
// cannot even start the program (status 127, before any code of ours runs).
TEST(OutOfMemory, NoLimitOnTheAddressSpaceEndsTessikBatchOnASignal) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space as the program "
                  "starts: under a limit it cannot start at all, and nothing of ours is tried";
#else
  testing::TempTree tree;
  FillSweepTree(tree);
  const std::vector<const char*> arguments{"-c", "-s", "-n", "hit", "*.txt"};
  const LimitedRun whole = RunUnderAddressLimit(RLIM_INFINITY / 1024, arguments);
  ASSERT_EQ(whole.status, 0) << whole.err;
  // The least limit (to 256 KiB) that gives the whole answer.
  constexpr rlim_t kCoarseStepKib = 256;
  constexpr rlim_t kMostKib = rlim_t{256} * 1024;
  rlim_t enough = 2048;
  while (enough < kMostKib && RunUnderAddressLimit(enough, arguments).out != whole.out)
    enough += kCoarseStepKib;
  ASSERT_LT(enough, kMostKib);
  constexpr rlim_t kSweptKib = 2048;
  constexpr rlim_t kStepKib = 4;
  int unableToAllocate = 0;
  for (rlim_t kib = enough > kSweptKib ? enough - kSweptKib : kStepKib; kib <= enough;
       kib += kStepKib) {
    const LimitedRun run = RunUnderAddressLimit(kib, arguments);
    SCOPED_TRACE(std::to_string(kib) + " KiB: " + run.err);
    ASSERT_FALSE(run.signalled) << "signal " << run.status;
    if (run.status == 127)
      continue;  // the loader could not start it
    if (run.status == 0) {
      EXPECT_EQ(run.out, whole.out);
      continue;
    }
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.err.ends_with("Unable to Allocate Memory.\n"));
    EXPECT_TRUE(whole.out.starts_with(run.out));
    ++unableToAllocate;
  }
  EXPECT_GT(unableToAllocate, 0);  // the sweep reached what the program itself does
#endif
}

}  // namespace
}  // namespace tessik
