// Finds where a pattern's literal text may stand in a block of a file, so that the scanner
// looks closely only at the pieces that can match.
//
// What it looks for is a chain: one run of the pattern between two `*`, its literals and
// its `?` at their fixed distances ('?ab?d' is one byte, 'ab', one byte, 'd'; a `?` is any
// byte but a newline, which no piece holds). A piece matches only
// if every chain of the pattern stands in it, so the pieces before the first occurrence of
// any one chain need no look.
//
// The search compares two of the chain's bytes (the rarest by a fixed frequency table of
// text, of two different values where the chain has them) at 32 or 16 positions at a time,
// then the whole chain at each position where both agree. With Case Sensitive off,
// 'a'-'z' and 'A'-'Z' compare equal.
//
// The table is a guess. When the chosen bytes turn out to agree nearly everywhere in the
// text (every line holds a 'b' and none a 'g'; the text is 'baba...' and the literal
// '(ba) x 63 + e'), the finder counts the bytes of the next few KiB, picks each chain's two
// bytes again by those counts, and goes on with the chain that has the fewest candidates
// there. Where two bytes would still agree every few bytes, it tries the two bytes where
// the chain breaks its own period ('(ab) x 62 + bba' over 'abab...'), two places of `?`
// that must not be a newline (lines shorter than the chain), and four bytes, and keeps
// what lets through the fewest. Where every chain of the pattern stands in nearly every
// line, it looks only at the places of one where a chain of an earlier run stands before
// it in the same line. What it finds is correct with any chain and any bytes
// tested first; only its cost differs.
#pragma once

#include <array>
#include <cstddef>

#include "search/limits.h"
#include "search/pattern.h"

namespace tessik {

class LiteralFinder {
 public:
  // The chains kept to choose among; a pattern has up to 64.
  static constexpr std::size_t kMaxChains = 4;

  LiteralFinder() = default;

  // A finder for `pattern`'s rarest chains; unusable when the pattern has no literal.
  static LiteralFinder ForPattern(const CompiledPattern& pattern, int caseSensitive);

  bool Usable() const { return chainCount_ != 0; }

  // The first position in [from, to) where the current chain begins and ends before `to`
  // (with a guard: behind a place of the guard's chain in the same line within [from, to)),
  // or nullptr. `from` is where a piece begins. It may change the current chain and its
  // guard for later calls.
  const char* Find(const char* from, const char* to);

  struct Chain {
    std::size_t length = 0;
    // Each byte b of the text at offset i belongs to the chain when (b & mask[i]) ==
    // value[i]: mask 0xFF compares exactly, 0xDF a letter in both cases, 0 takes any byte.
    std::array<unsigned char, kInputBufferSize> value{};
    std::array<unsigned char, kInputBufferSize> mask{};
    bool exact = false;  // every mask is 0xFF: a plain memcmp decides
    // 0xFF where the chain has a `?`: a piece holds no newline, so the byte there is not
    // one. A chain of a run made only of `?` has nothing else.
    std::array<unsigned char, kInputBufferSize> gap{};
    bool hasGaps = false;
    bool onlyGaps = false;
    std::size_t offset1 = 0;  // the two bytes compared first, offset1 <= offset2
    std::size_t offset2 = 0;
    // Two more bytes compared first, where the text agrees with the first two nearly
    // everywhere.
    bool fourBytes = false;
    std::size_t offset3 = 0;
    std::size_t offset4 = 0;
    // Two places of `?` tested first as well, as not a newline, where the text's lines are
    // so short that the chain's bytes stand across them nearly everywhere.
    bool gapBytes = false;
    std::size_t gap1 = 0;
    std::size_t gap2 = 0;
    // Where the chain breaks its own period: two fixed bytes `period` apart that differ,
    // after the longest stretch of the chain that repeats with that period. In a text that
    // repeats as the chain does there, they never agree both.
    bool hasBreak = false;
    std::size_t break1 = 0;
    std::size_t break2 = 0;
    int score = 0;        // lower is rarer
    std::size_t run = 0;  // the run of the pattern it comes from, counted from 0
    int fixedBytes = 0;
  };

  // The chain searched now (tests only).
  const Chain& CurrentChain() const { return chains_[active_]; }

 private:
  // The current chain and its two bytes gave a candidate every few bytes: picks each
  // chain's two bytes again by how often they stand in a sample of the text from `at` (up
  // to `to`), and goes on with the chain that has the fewest candidates there.
  void Reconsider(const char* at, const char* to);

  std::array<Chain, kMaxChains> chains_{};
  std::size_t chainCount_ = 0;
  std::size_t active_ = 0;
  // A chain of an earlier run that must stand before the current one in its line, where
  // both stand in nearly every line ('b*a' over lines of 'ab'); kNoGuard: none.
  static constexpr std::size_t kNoGuard = kMaxChains;
  std::size_t guard_ = kNoGuard;
  bool caseless_ = false;
  // How many candidates the current chain has had, in how many bytes, since the choice was
  // last looked at.
  long candidates_ = 0;
  long scannedBytes_ = 0;
  long candidatesBeforeCheck_ = 0;
};

}  // namespace tessik
