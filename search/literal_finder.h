// Finds where a pattern's literal may stand in a block of a file, so that the scanner
// looks closely only at the pieces that can match: a piece matches only if every literal
// of the pattern stands in it, so the pieces without the finder's literal need no look.
//
// The search compares two of the literal's bytes (the rarest, by a fixed frequency table of
// text) at 32 or 16 positions at a time, then the whole literal at each position where both
// agree. With Case Sensitive off, 'a'-'z' and 'A'-'Z' compare equal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "search/pattern.h"

namespace tessik {

class LiteralFinder {
 public:
  LiteralFinder() = default;

  // A finder for the longest literal of `pattern`; unusable when the pattern has none.
  static LiteralFinder ForPattern(const CompiledPattern& pattern, int caseSensitive);

  bool Usable() const { return !needle_.empty(); }

  // The first position in [from, to) where the literal begins and ends before `to`, or
  // nullptr.
  const char* Find(const char* from, const char* to) const;

 private:
  bool MatchesAt(const char* at) const;
  const char* FindWide(const char* at, const char* last, const char** resume) const;

  std::string needle_;  // upper-cased when caseless
  bool caseless_ = false;
  std::size_t rareOffset1_ = 0;  // the two bytes compared first
  std::size_t rareOffset2_ = 0;
};

}  // namespace tessik
