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

// Literals that stand partly at many places before their first whole occurrence: the
// search changes to one that reads each byte once, and must still give that occurrence.
TEST(MatchLine, FindsTheFirstOccurrenceBehindManyPartialOnes) {
  const std::string run30 = std::string(30, 'a') + "b";
  std::string periodic;
  for (int i = 0; i < 40; ++i)
    periodic += "ab";
  periodic += "a";  // 81 bytes, a border of 79
  const struct {
    std::string searchText;
    std::string line;
    bool matched;
  } cases[] = {
      {run30 + "?z", std::string(200, 'a') + "bxz", true},
      {run30 + "?z", std::string(200, 'a') + "bz", false},  // the ? takes the z
      {run30 + "?z", std::string(200, 'a') + "xz", false},
      {"zz*" + run30, "zz" + std::string(200, 'a') + "b", true},
      {periodic + "?x",
       periodic.substr(0, 79) + "ab" + periodic.substr(0, 20) + "a" + periodic + "-x", true},
      {periodic + "?x", periodic + "x" + periodic + "-x", false},  // the first is taken
      {periodic + "*x", periodic.substr(0, 80) + "b" + periodic + "x", true},
      {periodic, periodic.substr(1) + periodic.substr(0, 80) + "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchLine(c.line, testing::Compile(c.searchText)), c.matched)
        << "'" << c.searchText << "' on '" << c.line << "'";
  }
}

TEST(MatchLine, NeverLooksPastTheLine) {
  const CompiledPattern pattern = testing::Compile("abc");
  const std::string storage = "xxabcyy";
  EXPECT_FALSE(MatchLine(std::string_view(storage).substr(0, 4), pattern));
  EXPECT_TRUE(MatchLine(std::string_view(storage).substr(0, 5), pattern));
}

}  // namespace
}  // namespace tessik
