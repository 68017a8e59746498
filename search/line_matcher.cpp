#include "search/line_matcher.h"

#include <cassert>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "search/limits.h"

namespace tessik {
namespace {

// Candidate places compared in full before the search changes to one that reads each byte
// of the line once: a literal such as 'aaab' in a run of 'a' would otherwise be compared in
// full at every position.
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
//
// The places where the literal's first byte and the last byte that differs from it both
// stand are compared in full, sixteen places tested at a time; after kComparedCandidates
// such places have failed, the rest is read in one pass.
std::size_t FindLiteral(std::string_view line, std::size_t from, std::string_view literal) {
  const std::size_t m = literal.size();
  if (line.size() < m || line.size() - m < from)
    return std::string_view::npos;
  const char* const begin = line.data();
  if (m == 1) {
    const void* found = std::memchr(begin + from, literal[0], line.size() - from);
    return found == nullptr ? std::string_view::npos
                            : static_cast<std::size_t>(static_cast<const char*>(found) - begin);
  }
  std::size_t other = m - 1;
  while (other > 1 && literal[other] == literal[0])
    --other;
  const char* const last = begin + (line.size() - m);  // the last place the literal fits
  const char* at = begin + from;
  int failed = 0;
  // 1: the literal stands at `candidate`; 0: it does not; -1: too many places have failed.
  auto compare = [&](const char* candidate) {
    if (std::memcmp(candidate + 1, literal.data() + 1, m - 1) == 0)
      return 1;
    return ++failed == kComparedCandidates ? -1 : 0;
  };
#if defined(__x86_64__)
  const __m128i first = _mm_set1_epi8(literal[0]);
  const __m128i second = _mm_set1_epi8(literal[other]);
  // Every load stays inside the line: at + 15 + other < line's end.
  for (; at + 15 <= last; at += 16) {
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), first),
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + other)), second))));
    for (; bits != 0; bits &= bits - 1) {
      const char* const candidate = at + __builtin_ctz(bits);
      const int verdict = compare(candidate);
      if (verdict > 0)
        return static_cast<std::size_t>(candidate - begin);
      if (verdict < 0)
        return FindInOnePass(line, static_cast<std::size_t>(candidate + 1 - begin), literal);
    }
  }
#endif
  for (; at <= last; ++at) {
    if (*at == literal[0] && at[other] == literal[other]) {
      const int verdict = compare(at);
      if (verdict > 0)
        return static_cast<std::size_t>(at - begin);
      if (verdict < 0)
        return FindInOnePass(line, static_cast<std::size_t>(at + 1 - begin), literal);
    }
  }
  return std::string_view::npos;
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
