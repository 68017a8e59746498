#include "search/line_matcher.h"

#include <cassert>
#include <cstdint>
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
__attribute__((always_inline)) inline std::size_t FindLiteral(std::string_view line,
                                                              std::size_t from,
                                                              std::string_view literal) {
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

// One run of a pattern: the segments [first, end) between two `*`, `length` bytes in all.
struct Run {
  const PatternSegment* first;
  const PatternSegment* end;
  std::size_t length;
};

// The run that begins at `first`: it ends before the next segment that stands after a `*`.
Run RunAt(const PatternSegment* first, const PatternSegment* last) {
  Run run{first, first, 0};
  do {
    run.length += run.end->skipCount != 0 ? run.end->skipCount : run.end->literal.size();
    ++run.end;
  } while (run.end != last && !run.end->afterStar);
  return run;
}

// Whether the segments [first, end) stand in the line from `at` on, which holds all of
// them: each `?` takes any byte. The literals between `?` are short: compared byte by
// byte, in line.
bool FitsAt(std::string_view line, std::size_t at, const PatternSegment* first,
            const PatternSegment* end) {
  for (const PatternSegment* segment = first; segment != end; ++segment) {
    if (segment->skipCount != 0) {
      at += segment->skipCount;
      continue;
    }
    const std::string_view literal = segment->literal;
    for (std::size_t i = 0; i < literal.size(); ++i) {
      if (line[at + i] != literal[i])
        return false;
    }
    at += literal.size();
  }
  return true;
}

// The leftmost place at or after `from` where the run fits, found by reading each byte of
// the line once (shift-and): bit i of `state` says that the run's first i + 1 bytes stand
// just before the next byte, and bit i of accepts[b] that the run's byte i may be b (a `?`
// takes any byte).
template <typename Bits>
std::size_t FindRunInOnePass(std::string_view line, std::size_t from, const Run& run) {
  assert(run.length <= sizeof(Bits) * 8);
  Bits any = 0;
  Bits accepts[256];
  std::size_t i = 0;
  for (const PatternSegment* segment = run.first; segment != run.end; ++segment) {
    for (std::uint32_t k = 0; k < segment->skipCount; ++k, ++i)
      any |= Bits{1} << i;
    i += segment->literal.size();
  }
  for (Bits& bits : accepts)
    bits = any;
  i = 0;
  for (const PatternSegment* segment = run.first; segment != run.end; ++segment) {
    i += segment->skipCount;
    for (const char c : segment->literal)
      accepts[static_cast<unsigned char>(c)] |= Bits{1} << i++;
  }
  const Bits whole = Bits{1} << (run.length - 1);
  Bits state = 0;
  for (std::size_t at = from; at < line.size(); ++at) {
    state = ((state << 1) | 1) & accepts[static_cast<unsigned char>(line[at])];
    if ((state & whole) != 0)
      return at + 1 - run.length;
  }
  return std::string_view::npos;
}

// The leftmost place at or after `from` where the whole run fits, or npos. Its cost is
// linear in the line and the run, whatever both hold.
//
// The run's first literal is looked for, and the rest of the run compared where it
// stands; after kComparedCandidates such places have failed, the rest of the line is read
// in one pass.
std::size_t FindRun(std::string_view line, std::size_t from, const Run& run) {
  if (run.end - run.first == 1 && run.first->skipCount == 0)
    return FindLiteral(line, from, run.first->literal);  // a literal between two `*`
  if (line.size() < run.length || line.size() - run.length < from)
    return std::string_view::npos;
  // Two runs of `?` never follow each other in a run: a `*` stood between them.
  const PatternSegment* const literal = run.first + (run.first->skipCount != 0 ? 1 : 0);
  if (literal == run.end)
    return from;  // only `?`: it fits wherever the line has room for it
  const std::size_t offset = run.first->skipCount;  // where the literal stands in the run
  const std::size_t lastStart = line.size() - run.length;
  for (int failed = 0; failed < kComparedCandidates; ++failed) {
    const std::size_t found = FindLiteral(line, from + offset, literal->literal);
    if (found == std::string_view::npos || found - offset > lastStart)
      return std::string_view::npos;
    if (FitsAt(line, found + literal->literal.size(), literal + 1, run.end))
      return found - offset;
    from = found - offset + 1;
    if (from > lastStart)
      return std::string_view::npos;
  }
  return run.length <= 64 ? FindRunInOnePass<std::uint64_t>(line, from, run)
                          : FindRunInOnePass<unsigned __int128>(line, from, run);
}

}  // namespace

bool MatchLine(std::string_view line, const CompiledPattern& pattern) {
  if (pattern.segments.empty())
    return false;
  if (pattern.segments.size() == 1 && pattern.segments[0].skipCount == 0)  // the most common
    return FindLiteral(line, 0, pattern.segments[0].literal) != std::string_view::npos;
  const PatternSegment* const last = pattern.segments.data() + pattern.segments.size();
  const PatternSegment* segment = pattern.segments.data();
  std::size_t position = 0;
  // A pattern that begins with `?` is tied to the line's start.
  if (segment->skipCount != 0 && !segment->afterStar) {
    const Run run = RunAt(segment, last);
    if (line.size() < run.length || !FitsAt(line, 0, run.first, run.end))
      return false;
    position = run.length;
    segment = run.end;
  }
  while (segment != last) {
    const Run run = RunAt(segment, last);
    const std::size_t found = FindRun(line, position, run);
    if (found == std::string_view::npos)
      return false;
    position = found + run.length;
    segment = run.end;
  }
  return true;
}

}  // namespace tessik
