// The compiled form of a search string: literal texts to find in order, and runs of `?`
// that each stand for a counted number of characters.
//
// Wildcard mode: `*` ends the literal before it and yields no segment of its own: the
// segment after it is marked as standing after a `*`; a run of `?` yields one wildcard
// segment; every other byte is literal. Absolute mode: the whole string is one literal.
// With Case Sensitive off the string is upper-cased (a-z only) before it is split.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "search/result_sink.h"

namespace tessik {

struct PatternSegment {
  std::string literal;      // the text to find; empty for a wildcard segment
  std::uint32_t skipCount;  // 0 for a literal segment, else the number of `?` in the run
  // A `*` stands between this segment and the one before it (or the string's start): any
  // run of characters may come before it. Two literals in a row always have one between.
  bool afterStar = false;
};

// No segments: the pattern of a failed compilation, which matches no line.
struct CompiledPattern {
  std::vector<PatternSegment> segments;
};

// 'a'..'z' become 'A'..'Z'; every other byte, 128-255 included, stays.
void FoldToUpper(std::span<char> text);

// Builds `pattern`, which must be empty, from `searchText`, which it folds in place when
// caseSensitive is 0. On failure it has shown exactly one message through `sink` and the
// pattern is empty.
void CompilePattern(ResultSink& sink, int caseSensitive, int absoluteSearchString,
                    std::span<char> searchText, CompiledPattern& pattern);

// Empties the pattern; does nothing to an empty one.
void ReleasePattern(CompiledPattern& pattern);

}  // namespace tessik
