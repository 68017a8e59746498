#include "search/line_matcher.h"

#include <gtest/gtest.h>

#include <string>

#include "compile.h"

namespace tessik {
namespace {

struct MatchCase {
  std::string searchText;
  std::string line;  // the search copy
  bool matched;
  int caseSensitive = 1;
  int absolute = 0;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "'" << c.searchText << "' on '" << c.line << "'";
}

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, FollowsTheFirstOccurrenceWithoutBacktracking) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchLine(c.line, testing::Compile(c.searchText, c.caseSensitive, c.absolute)),
            c.matched);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchTable,
    ::testing::Values(
        MatchCase{"ab?d", "xxabcd", true}, MatchCase{"ab?d", "abcdef", true},
        MatchCase{"ab?d", "abd", false}, MatchCase{"ab?d", "abxxd", false},
        MatchCase{"ab?d", "abxxabcd", false},  // the first 'ab' is taken, never the later
        MatchCase{"ab?d", "ABCD", false}, MatchCase{"ab?d", "ab", false},
        MatchCase{"ab?d", "XABCD", true, 0},  // folded pattern 'AB?D' on a folded line
        MatchCase{"?b", "ab", true}, MatchCase{"?b", "abc", true}, MatchCase{"?b", "xab", false},
        MatchCase{"a*b", "xaxxb", true}, MatchCase{"a*b", "ab", true},
        MatchCase{"a*b", "bxa", false}, MatchCase{"a*a", "aa", true},
        MatchCase{"a*a", "a", false},  // two literals never overlap
        MatchCase{"a?c", "abxadc", false}, MatchCase{"abc?", "abc", false},
        MatchCase{"abc?", "abcd", true}, MatchCase{"???", "abc", true},
        MatchCase{"???", "ab", false}, MatchCase{"?", "", false}, MatchCase{"x", "", false},
        MatchCase{"*?b", "ab", true}, MatchCase{"*?b", "xab", false},
        MatchCase{"a?*b", "axb", true}, MatchCase{"a?*b", "axxb", false},
        MatchCase{"a?*?b", "axyb", true}, MatchCase{"a?*?b", "axb", false},
        MatchCase{"a*b", "xa*by", true, 1, 1}, MatchCase{"a*b", "axxb", false, 1, 1},
        MatchCase{"*", "anything", false}));  // a failed compilation matches nothing

TEST(MatchLine, NeverLooksPastTheLine) {
  const CompiledPattern pattern = testing::Compile("abc");
  const std::string storage = "xxabcyy";
  EXPECT_FALSE(MatchLine(std::string_view(storage).substr(0, 4), pattern));
  EXPECT_TRUE(MatchLine(std::string_view(storage).substr(0, 5), pattern));
}

}  // namespace
}  // namespace tessik
