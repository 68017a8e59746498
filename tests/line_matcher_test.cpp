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

TEST_P(MatchTable, ListsTheLineWhenThePatternFitsAnywhere) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(MatchLine(c.line, testing::Compile(c.searchText, c.caseSensitive, c.absolute)),
            c.matched);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, MatchTable,
    ::testing::Values(
        MatchCase{"ab?d", "xxabcd", true}, MatchCase{"ab?d", "abcdef", true},
        MatchCase{"ab?d", "abd", false}, MatchCase{"ab?d", "abxxd", false},
        MatchCase{"ab?d", "abxxabcd", true},  // the run fits at the second 'ab'
        MatchCase{"ab?d", "ABCD", false}, MatchCase{"ab?d", "ab", false},
        MatchCase{"ab?d", "XABCD", true, 0},  // folded pattern 'AB?D' on a folded line
        MatchCase{"?b", "ab", true}, MatchCase{"?b", "abc", true}, MatchCase{"?b", "xab", false},
        MatchCase{"a*b", "xaxxb", true}, MatchCase{"a*b", "ab", true},
        MatchCase{"a*b", "bxa", false}, MatchCase{"a*a", "aa", true},
        MatchCase{"a*a", "a", false},  // two literals never overlap
        MatchCase{"a?c", "abxadc", true},
        MatchCase{"ret?rn", "ret = check_attach_modify_return(addr, tname);", true},
        MatchCase{"abc?", "abc", false}, MatchCase{"abc?", "abcd", true},
        MatchCase{"???", "abc", true}, MatchCase{"???", "ab", false}, MatchCase{"?", "", false},
        MatchCase{"x", "", false}, MatchCase{"*?b", "ab", true},
        MatchCase{"*?b", "xab", true},  // not tied to the start
        MatchCase{"*?b", "xxb", true}, MatchCase{"*?b", "b", false}, MatchCase{"a?*b", "axb", true},
        MatchCase{"a?*b", "axxb", true},  // `*` is any run
        MatchCase{"a?*?b", "axyb", true}, MatchCase{"a?*?b", "axyzb", true},
        MatchCase{"a?*?b", "axb", false}, MatchCase{"?b*c?", "abxcd", true},
        MatchCase{"?b*c?", "xabcd", false},  // tied start
        MatchCase{"ab*b?", "abx", false},    // the second run may not overlap the first
        MatchCase{"aa?b", "aaaxb", true},    // the fit overlaps the place that failed
        MatchCase{"a?c*d", "abxadcd", true}, MatchCase{"a?c*d", "abxadc", false},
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
      {periodic + "?x", periodic + "x" + periodic + "-x", true},  // the second fits
      {periodic + "*x", periodic.substr(0, 80) + "b" + periodic + "x", true},
      {periodic, periodic.substr(1) + periodic.substr(0, 80) + "b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchLine(c.line, testing::Compile(c.searchText)), c.matched)
        << "'" << c.searchText << "' on '" << c.line << "'";
  }
}

// The literal search's change to one pass, at its edge: the candidates of 'abb' are
// the places of 'a' with a 'b' two bytes on.
TEST(MatchLine, FindsTheLiteralRightBehindItsLastComparedCandidate) {
  std::string eightFailed;
  for (int i = 0; i < 8; ++i)
    eightFailed += "axb ";
  const struct {
    std::string searchText;
    std::string line;
  } cases[] = {
      // 'aabb': its first 'a' is the 8th failed candidate, the match begins one byte on.
      {"abb", eightFailed.substr(0, 28) + "aabb and some more text after it"},
      // 'aaab': the one pass begins inside a partial match that the match overlaps.
      {"aab", eightFailed + "aaab and more"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(MatchLine(c.line, testing::Compile(c.searchText))) << c.line;
    EXPECT_FALSE(
        MatchLine(c.line.substr(0, c.line.find(c.searchText) + 2), testing::Compile(c.searchText)))
        << c.line;
  }
}

// A run of literals and `?` whose longest literal stands at many places where the rest of
// the run does not: after a few such places it is looked for in one pass over the line,
// which must give the leftmost place where the whole run fits.
TEST(MatchLine, FindsTheRunBehindManyPlacesWhereOnlyPartOfItFits) {
  const std::string near = "xaby ";  // 'ab' with neither neighbour of the run
  std::string nearMisses;
  for (int i = 0; i < 20; ++i)
    nearMisses += near;
  const std::string wide = std::string(40, 'q') + "?" + std::string(40, 'r');  // 81 bytes
  std::string wideMisses;
  for (int i = 0; i < 9; ++i)
    wideMisses += std::string(40, 'q') + "-x";
  const struct {
    std::string searchText;
    std::string line;
    bool matched;
  } cases[] = {
      {"c?ab?d", nearMisses + "cxabyd", true},
      {"c?ab?d", nearMisses + "cxabd", false},
      {"c?ab?d", nearMisses + "cabyd", false},
      {"ab?d*z", nearMisses + "abxd z", true},  // the run's end leaves room for the next
      {"ab?d*z", nearMisses + "z abxd", false},
      {"?*c?ab?d", nearMisses + "cxabyd", true},
      {"a?a?a?b", std::string(100, 'a') + "a?b" + "axaxaxb", true},
      {"a?a?a?b", std::string(100, 'a') + "b", true},
      {"a?a?a?b", "b" + std::string(100, 'a'), false},
      // More than 64 bytes in the run.
      {wide, wideMisses + std::string(40, 'q') + "-" + std::string(40, 'r'), true},
      {wide, wideMisses + std::string(40, 'q') + "-" + std::string(39, 'r'), false},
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
