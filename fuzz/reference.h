// Plain models of the engine's rules, written for clarity and not for speed. The fuzz
// targets and their replay test hold the real code to them byte for byte, so none of this
// may share code with search/ or results/: each rule is written out again from its
// statement.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessik::reference {

// What a text-mode stream delivers of `raw`: every CR LF pair as one LF (a lone CR stays),
// and, when the file really ends after `raw`, its very last byte dropped if it is a Ctrl-Z.
// `fileEnds` is false for the bytes that came before a read error: the byte after them is
// unknown, so a Ctrl-Z there is not the last byte of the file.
std::string TextMode(std::string_view raw, bool fileEnds);

// The pieces that the C library's fgets into a 256-byte buffer returns for `text` (already
// translated), each with its exact bytes, NULs included.
std::vector<std::string> FgetsPieces(std::string_view text);

// A 255-character piece, or one that ends with its newline, is complete; the last piece
// before a read error may be neither, and the reader drops it.
bool IsCompletePiece(std::string_view piece);

// 'a'..'z' to 'A'..'Z', nothing else.
std::string Fold(std::string_view text);

struct Segment {
  std::string literal;      // empty for a wildcard segment
  std::uint32_t skipCount;  // 0 for a literal segment
  bool afterStar = false;   // a '*' stands before it

  bool operator==(const Segment&) const = default;
};

// The segments of a search string (already folded where that is due). Wildcard mode: a run
// free of '*' and '?' is a literal, '*' yields nothing but marks the segment after it, a run
// of '?' one counted segment.
// Absolute mode: one literal of the whole string. No segments: the string is invalid.
std::vector<Segment> Compile(std::string_view text, bool absolute);

// How many heap allocations the compiler makes for `segments`: a segment record each, and
// a text for every literal.
int AllocationsFor(const std::vector<Segment>& segments);

// Whether the pattern fits in the line: the segments between two '*' form a run of fixed
// length, and the runs must stand in the line in order without overlapping, the first at
// the line's start when the pattern begins with '?'. Every way of placing them is tried;
// no segments, no match.
bool Match(std::string_view line, const std::vector<Segment>& segments);

// The directory and the name pattern of a non-empty file specification: cut at the last
// "/" or ":" after the first character; a "/" is dropped and a ":" kept with the directory.
// A cut only at the first character gives "." and the whole of it, except that a
// leading "/" on its own names the root directory "/".
std::pair<std::string, std::string> SplitFileSpec(std::string_view fileSpec);

// printf's "%05ld " of `number`.
std::string LineNumberPrefix(long number);

}  // namespace tessik::reference
