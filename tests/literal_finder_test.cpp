#include "search/literal_finder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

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

// Where a search string without `*` stands first in [from, to): each `?` taking any byte
// but a newline, which no piece holds.
const char* FirstPlace(const std::string& chain, int caseSensitive, const char* from,
                       const char* to) {
  for (const char* at = from; to - at >= static_cast<long>(chain.size()); ++at) {
    std::size_t i = 0;
    while (i < chain.size() &&
           ((chain[i] == '?' && at[i] != '\n') ||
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
                                  std::string(40, '?') + "a" + std::string(85, '?') + "b",
                                  "??",
                                  "ab??",
                                  "a?b?a?b?a?b?a?b?a?b?a?b?a?b?a?b?a?b?abba"};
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
  EXPECT_EQ(FinderFor("??ab??c*ee", 1).CurrentChain().length, 7u);  // '??ab??c'
  EXPECT_EQ(FinderFor("a*bcd", 1).CurrentChain().length, 3u);       // 'bcd', the rarer
  EXPECT_EQ(FinderFor("???", 1).CurrentChain().length, 3u);         // a line of three at least
  EXPECT_EQ(FinderFor("a?*b", 1).CurrentChain().length, 1u);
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

// Texts that agree with the chain's usual first bytes nearly everywhere: once the finder
// has looked at the text, it tests bytes that stand together nowhere in it, and finds the
// one place where the chain stands.
TEST(LiteralFinder, TestsBytesThatTheTextNeverHoldsTogether) {
  std::string ab;
  for (int i = 0; i < 62; ++i)
    ab += "ab";
  const struct {
    std::string searchText;
    std::string line;  // repeated
    std::string once;  // the line that holds the chain
    std::size_t offset1, offset2;
    bool gapBytes;
  } cases[] = {
      // Where '(ab) x 62 + bba' breaks its period of two: a text that repeats it never
      // has 'a' and 'b' two bytes apart.
      {ab + "bba", ab + ab, "x" + ab + "bba", 122, 124, false},
      // Lines shorter than the chain: the `?` stands on their newline.
      {"a?a", "a", "axa", 0, 2, true},
  };
  for (const auto& c : cases) {
    std::string text;
    for (int i = 0; i < 20000 / static_cast<int>(c.line.size() + 1); ++i)
      text += c.line + "\n";
    const std::size_t where = text.size();
    text += c.once + "\n" + c.line + "\n";
    // Block by block, as a file is read: the finder looks at its choice between blocks.
    LiteralFinder finder = FinderFor(c.searchText, 1);
    const char* const end = text.data() + text.size();
    const char* found = nullptr;
    for (const char* block = text.data(); block < end && found == nullptr; block += 1024)
      found = finder.Find(block, std::min(block + 1024 + c.searchText.size(), end));
    EXPECT_EQ(found, text.data() + where + c.once.find(c.searchText.substr(0, 1))) << c.searchText;
    EXPECT_EQ(finder.CurrentChain().offset1, c.offset1) << c.searchText;
    EXPECT_EQ(finder.CurrentChain().offset2, c.offset2) << c.searchText;
    EXPECT_EQ(finder.CurrentChain().gapBytes, c.gapBytes) << c.searchText;
  }
}

// Every line holds both chains of 'b*a', the 'a' first: the finder looks only at the
// places of 'a' behind a 'b' in the same line, also far behind it, and never at those
// behind a 'b' of the line before.
TEST(LiteralFinder, LooksAtAChainOnlyBehindAChainOfAnEarlierRunInItsLine) {
  for (const std::string& once : {std::string("xba"), "b" + std::string(100, 'x') + "a"}) {
    std::string text;
    for (int i = 0; i < 8000; ++i)
      text += i % 1000 == 999 ? "b\na\n" : "ab\n";
    const std::size_t where = text.size() + once.size() - 1;
    text += once + "\nab\n";
    LiteralFinder finder = FinderFor("b*a", 1);
    const char* const end = text.data() + text.size();
    std::vector<long> found;  // in the second half of the text
    // Block by block, each of whole lines, as the scanner reads a file; after a place is
    // found, the search goes on from the next line.
    for (const char* block = text.data(); block < end;) {
      const std::string_view rest(block, std::min<std::size_t>(8192, end - block));
      const char* const next = block + rest.rfind('\n') + 1;
      const char* const hit = finder.Find(block, next);
      if (hit != nullptr && hit - text.data() > static_cast<long>(text.size() / 2))
        found.push_back(hit - text.data());
      block =
          hit == nullptr ? next : static_cast<const char*>(std::memchr(hit, '\n', end - hit)) + 1;
    }
    EXPECT_EQ(found, std::vector<long>{static_cast<long>(where)}) << once;
    EXPECT_EQ(finder.CurrentChain().value[0], 'a') << once;
  }
}

}  // namespace
}  // namespace tessik
