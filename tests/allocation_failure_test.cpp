// A search whose compilation runs out of memory: one message, then the walk as usual over
// every file, with the empty pattern matching nothing. (The compiler's own handling of each
// site is in pattern_test.cpp, the file entry's in file_scanner_test.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "param_names.h"
#include "platform/allocation.h"
#include "search/messages.h"
#include "search_fixture.h"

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
  EXPECT_TRUE(f.state->fileIndex.entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Sites, PatternOutOfMemory,
                         ::testing::Values(AllocationSite::kPatternSegment,
                                           AllocationSite::kPatternLiteral),
                         [](const auto& info) { return testing::SiteName(info.param); });

}  // namespace
}  // namespace tessik
