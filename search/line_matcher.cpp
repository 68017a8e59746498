#include "search/line_matcher.h"

#include <cassert>
#include <cstring>

#include "search/limits.h"

namespace tessik {
namespace {

// Candidates (places of the literal's first byte) compared in full before the search
// changes to one that reads each byte of the line once: a literal such as 'aaab' in a run
// of 'a' would otherwise be compared in full at every position.
constexpr int kComparedCandidates = 8;

// The first occurrence of `literal` (not empty) in `line` at or after `from`, found by
// reading each byte once (Knuth-Morris-Pratt): where a partial match fails, the longest
// border of what did match tells how much of it still counts.
std::size_t FindInOnePass(std::string_view line, std::size_t from, std::string_view literal) {
  const std::size_t m = literal.size();
  assert(m <= kMaxInputBytes);
  unsigned char border[kMaxInputBytes];  // border[i]: the longest proper border of literal[0..i]
  border[0] = 0;
  for (std::size_t i = 1, k = 0; i < m; ++i) {
    while (k > 0 && literal[i] != literal[k])
      k = border[k - 1];
    if (literal[i] == literal[k])
      ++k;
    border[i] = static_cast<unsigned char>(k);
  }
  for (std::size_t i = from, k = 0; i < line.size(); ++i) {
    while (k > 0 && line[i] != literal[k])
      k = border[k - 1];
    if (line[i] == literal[k] && ++k == m)
      return i + 1 - m;
  }
  return std::string_view::npos;
}

// The first occurrence of `literal` (not empty) in `line` at or after `from`, or npos. Its
// cost is linear in the line and the literal, whatever both hold.
std::size_t FindLiteral(std::string_view line, std::size_t from, std::string_view literal) {
  const std::size_t m = literal.size();
  if (line.size() < m || line.size() - m < from)
    return std::string_view::npos;
  const char* const begin = line.data();
  const char* const last = begin + (line.size() - m);  // the last place the literal fits
  const char* at = begin + from;
  for (int compared = 0; compared < kComparedCandidates; ++compared) {
    at = static_cast<const char*>(
        std::memchr(at, literal[0], static_cast<std::size_t>(last - at) + 1));
    if (at == nullptr)
      return std::string_view::npos;
    if (std::memcmp(at + 1, literal.data() + 1, m - 1) == 0)
      return static_cast<std::size_t>(at - begin);
    if (at == last)
      return std::string_view::npos;
    ++at;
  }
  return FindInOnePass(line, static_cast<std::size_t>(at - begin), literal);
}

}  // namespace

bool MatchLine(std::string_view line, const CompiledPattern& pattern) {
  if (pattern.segments.empty())
    return false;
  std::size_t position = 0;
  bool anchored = false;
  for (const PatternSegment& segment : pattern.segments) {
    if (segment.skipCount == 0) {
      const std::string_view literal = segment.literal;
      if (anchored) {
        // The first occurrence from `position` must begin at `position`: that is the case
        // exactly when the literal stands there.
        if (line.substr(position, literal.size()) != literal)
          return false;
        position += literal.size();
      } else {
        const std::size_t found = FindLiteral(line, position, literal);
        if (found == std::string_view::npos)
          return false;
        position = found + literal.size();
      }
      anchored = false;
    } else {
      if (line.size() - position < segment.skipCount)
        return false;
      position += segment.skipCount;
      anchored = true;
    }
  }
  return true;
}

}  // namespace tessik
