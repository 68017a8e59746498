/*
 * Checks how a search text becomes a list of segments, how it is folded to upper case, and what
 * remains when compilation fails. The table tests compile each row's text against a recording
 * dialog, then compare both the segments and the messages shown. A second table repeats one
 * compilation with a gate refusing a chosen allocation. Row names and printing share RowName, so a
 * failing row reads the same in both places.
 */
#include "search/pattern.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compile.h"
#include "param_names.h"
#include "platform/allocation.h"
#include "search/messages.h"

namespace tessik {
namespace {

// A pattern written as text: "L:abc" for a literal, "W:2" for a run of two `?`, each after
// a "*" where a `*` stands before it.
std::vector<std::string> Describe(const CompiledPattern& pattern) {
  std::vector<std::string> out;
  for (const PatternSegment& segment : pattern.segments) {
    // A skipCount of 0 marks a literal; with any other count only the run is printed. So "a?*?b"
    // reads L:a, W:1, *W:1, L:b.
    out.push_back(std::string(segment.afterStar ? "*" : "") +
                  (segment.skipCount == 0 ? "L:" + segment.literal
                                          : "W:" + std::to_string(segment.skipCount)));
  }
  return out;
}

struct CompileCase {
  std::string searchText;
  int caseSensitive;
  int absolute;
  std::vector<std::string> segments;  // empty: the compilation fails
};

// GoogleTest needs distinct names within a suite, hence the suffixes: "a*b" is listed twice, as
// aStarb and as aStarbFolded.
std::string RowName(const CompileCase& row) {
  return testing::NameFromText(row.searchText) + (row.caseSensitive != 0 ? "" : "Folded") +
         (row.absolute != 0 ? "Absolute" : "");
}
void PrintTo(const CompileCase& row, std::ostream* os) {
  *os << RowName(row);
}

class CompileTable : public ::testing::TestWithParam<CompileCase> {};

TEST_P(CompileTable, BuildsTheSegmentsInOrder) {
  const CompileCase& c = GetParam();
  testing::RecordingSurface dialog;
  EXPECT_EQ(Describe(testing::Compile(c.searchText, c.caseSensitive, c.absolute, dialog)),
            c.segments);
  // A failed compilation must give exactly one message, and a successful one none.
  if (c.segments.empty()) {
    EXPECT_EQ(dialog.messages, std::vector<std::string>{std::string(kInvalidSearchString)});
  } else {
    EXPECT_TRUE(dialog.messages.empty());
  }
}

// A trailing `*` adds no segment, so "abc***" equals "abc", and a text of stars alone has no
// segments and fails. With absolute set, wildcards are ordinary characters and "*" compiles to
// L:*.
INSTANTIATE_TEST_SUITE_P(
    Examples, CompileTable,
    ::testing::Values(
        CompileCase{"abc", 1, 0, {"L:abc"}}, CompileCase{"a*b", 1, 0, {"L:a", "*L:b"}},
        CompileCase{"*abc*", 1, 0, {"*L:abc"}}, CompileCase{"**abc", 1, 0, {"*L:abc"}},
        CompileCase{"abc***", 1, 0, {"L:abc"}}, CompileCase{"a??b", 1, 0, {"L:a", "W:2", "L:b"}},
        CompileCase{"a?*?b", 1, 0, {"L:a", "W:1", "*W:1", "L:b"}},
        CompileCase{"a?*b", 1, 0, {"L:a", "W:1", "*L:b"}}, CompileCase{"?b", 1, 0, {"W:1", "L:b"}},
        CompileCase{"*?x", 1, 0, {"*W:1", "L:x"}}, CompileCase{"???", 1, 0, {"W:3"}},
        CompileCase{"x y*z", 1, 0, {"L:x y", "*L:z"}}, CompileCase{"a*b", 0, 0, {"L:A", "*L:B"}},
        CompileCase{"*", 1, 0, {}}, CompileCase{"***", 1, 0, {}}, CompileCase{"*", 1, 1, {"L:*"}},
        CompileCase{"a?b*", 0, 1, {"L:A?B*"}}, CompileCase{"a*b?", 1, 1, {"L:a*b?"}},
        // Only a-z fold: digits, punctuation, wildcards and bytes above 127 stay.
        CompileCase{"z9_\xe4{", 0, 0, {"L:Z9_\xe4{"}},
        CompileCase{std::string(127, 'q'), 1, 0, {"L:" + std::string(127, 'q')}}),
    [](const auto& info) { return RowName(info.param); });

TEST(FoldToUpper, FoldsOnlyAsciiLetters) {
  std::string all;
  for (int c = 1; c < 256; ++c)
    all.push_back(static_cast<char>(c));
  // Folding works in place, so `all` keeps the original bytes for comparison.
  std::string folded = all;
  FoldToUpper(std::span<char>(folded.data(), folded.size()));
  for (std::size_t i = 0; i < all.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(all[i]);
    const unsigned char expected = (c >= 'a' && c <= 'z') ? c - 32 : c;
    EXPECT_EQ(static_cast<unsigned char>(folded[i]), expected) << "byte " << int(c);
  }
}

// Both calls get the same buffer, so the first check has to come before the folding call
// overwrites it.
TEST(CompilePattern, CaseSensitiveLeavesTheSearchTextAsTyped) {
  testing::RecordingSurface dialog;
  std::string text = "aBc*d";
  CompiledPattern pattern;
  CompilePattern(dialog, 1, 0, std::span<char>(text.data(), text.size()), pattern);
  EXPECT_EQ(text, "aBc*d");
  ReleasePattern(pattern);
  CompilePattern(dialog, 0, 0, std::span<char>(text.data(), text.size()), pattern);
  EXPECT_EQ(text, "ABC*D");  // folded in place, before the split
}

TEST(ReleasePattern, EmptiesAndIsHarmlessTwice) {
  CompiledPattern pattern = testing::Compile("a?b");
  // Makes sure there is something to release: L:a, W:1 and L:b.
  ASSERT_EQ(pattern.segments.size(), 3u);
  ReleasePattern(pattern);
  EXPECT_TRUE(pattern.segments.empty());
  ReleasePattern(pattern);
  EXPECT_TRUE(pattern.segments.empty());
}

// Fails the allocation at `site` once its `skip` earlier ones have gone through.
struct FailAt {
  AllocationSite site;
  int skip;
  static bool Gate(AllocationSite site, void* context) {
    auto* self = static_cast<FailAt*>(context);
    // True lets the allocation through. Other sites return before `skip` is touched, so only
    // matching ones count down: with skip 1 the first passes, the second is refused, and so is
    // each later one.
    return site != self->site || self->skip-- > 0;
  }
};

struct AllocationCase {
  AllocationSite site;
  int skip;
  int absolute;
};

std::string RowName(const AllocationCase& row) {
  return testing::SiteName(row.site) + "After" + std::to_string(row.skip) +
         (row.absolute != 0 ? "Absolute" : "");
}
void PrintTo(const AllocationCase& row, std::ostream* os) {
  *os << RowName(row);
}

class CompileOutOfMemory : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(CompileOutOfMemory, ShowsOneMessageAndLeavesAnEmptyPattern) {
  // Declared before the gate, and so destroyed after it, because the gate is given its address.
  FailAt fail{GetParam().site, GetParam().skip};
  ScopedAllocationGate gate(FailAt::Gate, &fail);
  testing::RecordingSurface dialog;
  EXPECT_TRUE(testing::Compile("ab?c*d", 1, GetParam().absolute, dialog).segments.empty());
  EXPECT_EQ(dialog.messages, std::vector<std::string>{std::string(kUnableToAllocate)});
}

// "ab?c*d" compiles to L:ab, W:1, L:c, *L:d: four segments and three literals, so skips up to 3
// and 2 still hit an allocation. Absolute gives a single literal, so only skip 0 can fail there.
INSTANTIATE_TEST_SUITE_P(
    EverySite, CompileOutOfMemory,
    ::testing::Values(AllocationCase{AllocationSite::kPatternSegment, 0, 0},
                      AllocationCase{AllocationSite::kPatternSegment, 1, 0},  // the `?` run
                      AllocationCase{AllocationSite::kPatternSegment, 3, 0},  // the last one
                      AllocationCase{AllocationSite::kPatternLiteral, 0, 0},
                      AllocationCase{AllocationSite::kPatternLiteral, 2, 0},
                      AllocationCase{AllocationSite::kPatternLiteral, 0, 1}),
    [](const auto& info) { return RowName(info.param); });

}  // namespace
}  // namespace tessik
