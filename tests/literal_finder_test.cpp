#include "search/literal_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "compile.h"
#include "search/vector_width.h"

namespace tessik {
namespace {

LiteralFinder FinderFor(const std::string& searchText, int caseSensitive) {
  return LiteralFinder::ForPattern(testing::Compile(searchText, caseSensitive), caseSensitive);
}

unsigned char FoldByte(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A')
                                : static_cast<unsigned char>(c);
}

// Where a search string without `*` stands first in [from, to): its bytes from the first
// literal one to the last, each `?` taking any byte.
const char* FirstPlace(std::string chain, int caseSensitive, const char* from, const char* to) {
  chain = chain.substr(chain.find_first_not_of('?'));
  chain = chain.substr(0, chain.find_last_not_of('?') + 1);
  for (const char* at = from; to - at >= static_cast<long>(chain.size()); ++at) {
    std::size_t i = 0;
    while (i < chain.size() &&
           (chain[i] == '?' ||
            (caseSensitive ? at[i] == chain[i] : FoldByte(at[i]) == FoldByte(chain[i])))) {
      ++i;
    }
    if (i == chain.size())
      return at;
  }
  return nullptr;
}

// Find gives the first place of the chain, in texts made to hold many near misses of it,
// from any start to any end, on the wide and the narrow paths alike.
void ExpectFindGivesTheFirstPlace() {
  const std::string patterns[] = {"ab",
                                  "aB?c",
                                  "abcabcabd",
                                  std::string(126, 'a') + "e",
                                  std::string(127, 'a'),
                                  "a?a",
                                  "?x??y?",
                                  "b????????????????????????????????????a",
                                  "_a_B",
                                  "PM_RESUME",
                                  std::string(40, '?') + "a" + std::string(85, '?') + "b"};
  std::mt19937 random(11);
  for (const std::string& pattern : patterns) {
    for (int caseSensitive = 0; caseSensitive < 2; ++caseSensitive) {
      for (int round = 0; round < 20; ++round) {
        // Pieces of the pattern itself, its bytes in the other case and a few strangers.
        std::string text;
        while (text.size() < 3000) {
          const std::size_t start = random() % pattern.size();
          std::string part = pattern.substr(start, random() % (pattern.size() - start + 1));
          for (char& c : part) {
            if (c == '?' || random() % 16 == 0)
              c = "aAbBex_\n"[random() % 8];
            else if (random() % 3 == 0 && c >= 'a' && c <= 'z')
              c = static_cast<char>(c - 'a' + 'A');
          }
          text += part;
        }
        // One finder for every call, as in a search: the texts give it candidates every
        // few bytes, so that it picks its bytes again by theirs.
        LiteralFinder finder = FinderFor(pattern, caseSensitive);
        const char* at = text.data() + random() % 64;
        const char* const to = text.data() + text.size() - random() % 64;
        for (;;) {
          const char* const expected = FirstPlace(pattern, caseSensitive, at, to);
          ASSERT_EQ(finder.Find(at, to), expected)
              << "'" << pattern << "' case " << caseSensitive << " round " << round << " at "
              << at - text.data();
          if (expected == nullptr)
            break;
          at = expected + 1;
        }
      }
    }
  }
}

TEST(LiteralFinder, FindGivesTheFirstPlaceOfItsChain) {
  ExpectFindGivesTheFirstPlace();
}

TEST(LiteralFinder, FindWithoutWideVectorsGivesTheFirstPlaceOfItsChain) {
  ScopedNarrowVectors narrow;
  ExpectFindGivesTheFirstPlace();
}

// The two bytes tested first differ wherever the chain has two values: with 'a' twice, a
// run of 'a' would make every position a candidate.
TEST(LiteralFinder, TestsTwoDifferentBytesFirst) {
  const struct {
    std::string searchText;
    int caseSensitive;
    char first, second;  // the bytes at the two offsets tested first, in offset order
  } cases[] = {
      {std::string(126, 'a') + "e", 1, 'a', 'e'},
      {std::string(126, 'a') + "e", 0, 'A', 'E'},
      {"eeaeee", 1, 'e', 'a'},
      {"aaaa", 1, 'a', 'a'},
  };
  for (const auto& c : cases) {
    const LiteralFinder finder = FinderFor(c.searchText, c.caseSensitive);
    const LiteralFinder::Chain& chain = finder.CurrentChain();
    EXPECT_EQ(chain.value[chain.offset1], static_cast<unsigned char>(c.first)) << c.searchText;
    EXPECT_EQ(chain.value[chain.offset2], static_cast<unsigned char>(c.second)) << c.searchText;
  }
  // A run of one byte is tested at its two ends.
  const LiteralFinder run = FinderFor("aaaa", 1);
  EXPECT_EQ(run.CurrentChain().offset2 - run.CurrentChain().offset1, 3u);
}

TEST(LiteralFinder, AChainRunsOverQuestionMarksAndStopsAtStars) {
  EXPECT_EQ(FinderFor("??ab??c*ee", 1).CurrentChain().length, 5u);  // 'ab??c'
  EXPECT_EQ(FinderFor("a*bcd", 1).CurrentChain().length, 3u);       // 'bcd', the rarer
  EXPECT_FALSE(FinderFor("???", 1).Usable());
}

// A chain that stands in every line of the text is given up for the pattern's other chain
// that stands nowhere: the search then passes over the text at once.
TEST(LiteralFinder, MovesToTheChainThatStandsInFewerPlaces) {
  std::string text;
  for (int i = 0; i < 4000; ++i)
    text += "abcdef\n";
  const std::size_t last = text.size();
  text += "abcdefg\n";
  LiteralFinder finder = FinderFor("a*b*c*d*e*f*g", 1);
  ASSERT_NE(finder.CurrentChain().value[0], 'g');
  int hits = 0;
  const char* at = text.data();
  const char* found = nullptr;
  while (const char* hit = finder.Find(at, text.data() + text.size())) {
    found = hit;
    ++hits;
    at = hit + 1;
  }
  EXPECT_EQ(finder.CurrentChain().value[0], 'g');
  EXPECT_EQ(found, text.data() + last + 6);
  EXPECT_LT(hits, 100);
}

}  // namespace
}  // namespace tessik
