#include "search/literal_finder.h"

#include "search/vector_width.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessik {
namespace {

// How common a byte is in text and source code, 0 (rare) to 255 (most common).
unsigned char Frequency(unsigned char c) {
  if (c == ' ' || c == 'e' || c == '\t')
    return 255;
  if (c == 't' || c == 'a' || c == 'o' || c == 'i' || c == 'n' || c == 's' || c == 'r') {
    return 240;
  }
  if (c == '\n' || c == 'h' || c == 'l' || c == 'd' || c == 'c' || c == 'u')
    return 220;
  if (c >= 'a' && c <= 'z')
    return 190;
  if (c == '(' || c == ')' || c == ';' || c == ',' || c == '.' || c == '_' || c == '*' ||
      c == '=' || c == '-' || c == '/' || c == '>' || c == '{' || c == '}' || c == '0') {
    return 170;
  }
  if (c >= '0' && c <= '9')
    return 150;
  if (c >= 'A' && c <= 'Z')
    return 130;
  if (c >= 33 && c < 127)
    return 110;
  if (c >= 128)
    return 40;
  return 20;
}

unsigned char Fold(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
}
unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

}  // namespace

LiteralFinder LiteralFinder::ForPattern(const CompiledPattern& pattern, int caseSensitive) {
  LiteralFinder finder;
  for (const PatternSegment& segment : pattern.segments) {
    if (segment.skipCount == 0 && segment.literal.size() > finder.needle_.size()) {
      finder.needle_ = segment.literal;
    }
  }
  if (finder.needle_.empty())
    return finder;
  finder.caseless_ = caseSensitive == 0;
  // The rarest byte, then the rarest at another offset; a letter without case counts both
  // of its forms.
  auto score = [&](std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(finder.needle_[i]);
    int s = Frequency(c);
    if (finder.caseless_ && Lower(c) != c)
      s += Frequency(Lower(c));
    return s;
  };
  const std::size_t n = finder.needle_.size();
  std::size_t best = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (score(i) < score(best))
      best = i;
  }
  std::size_t second = best;
  for (std::size_t i = 0; i < n; ++i) {
    if (i != best && (second == best || score(i) < score(second)))
      second = i;
  }
  finder.rareOffset1_ = best < second ? best : second;
  finder.rareOffset2_ = best < second ? second : best;
  return finder;
}

bool LiteralFinder::MatchesAt(const char* at) const {
  if (!caseless_)
    return std::memcmp(at, needle_.data(), needle_.size()) == 0;
  for (std::size_t i = 0; i < needle_.size(); ++i) {
    if (Fold(static_cast<unsigned char>(at[i])) != static_cast<unsigned char>(needle_[i])) {
      return false;
    }
  }
  return true;
}

#if defined(__x86_64__)
// The same search as Find's loop, thirty-two candidate starts at a time, for processors
// that have AVX2. Returns where the scalar tail should go on when nothing was found.
__attribute__((target("avx2"))) const char* LiteralFinder::FindWide(const char* at,
                                                                    const char* last,
                                                                    const char** resume) const {
  const unsigned char b1 = static_cast<unsigned char>(needle_[rareOffset1_]);
  const unsigned char b2 = static_cast<unsigned char>(needle_[rareOffset2_]);
  const __m256i upper1 = _mm256_set1_epi8(static_cast<char>(b1));
  const __m256i lower1 = _mm256_set1_epi8(static_cast<char>(caseless_ ? Lower(b1) : b1));
  const __m256i upper2 = _mm256_set1_epi8(static_cast<char>(b2));
  const __m256i lower2 = _mm256_set1_epi8(static_cast<char>(caseless_ ? Lower(b2) : b2));
  while (at + 31 <= last) {
    const __m256i chunk1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + rareOffset1_));
    const __m256i chunk2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + rareOffset2_));
    __m256i hit1 = _mm256_cmpeq_epi8(chunk1, upper1);
    __m256i hit2 = _mm256_cmpeq_epi8(chunk2, upper2);
    if (caseless_) {
      hit1 = _mm256_or_si256(hit1, _mm256_cmpeq_epi8(chunk1, lower1));
      hit2 = _mm256_or_si256(hit2, _mm256_cmpeq_epi8(chunk2, lower2));
    }
    unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(hit1, hit2)));
    while (mask != 0) {
      const char* candidate = at + __builtin_ctz(mask);
      if (MatchesAt(candidate))
        return candidate;
      mask &= mask - 1;
    }
    at += 32;
  }
  *resume = at;
  return nullptr;
}
#endif

const char* LiteralFinder::Find(const char* from, const char* to) const {
  const std::size_t n = needle_.size();
  if (n == 0 || static_cast<std::size_t>(to - from) < n)
    return nullptr;
  const char* const last = to - n;  // the last position where the literal fits
  const char* at = from;
#if defined(__x86_64__)
  if (WideVectorsEnabled()) {
    if (const char* found = FindWide(at, last, &at))
      return found;
  }
  const unsigned char b1 = static_cast<unsigned char>(needle_[rareOffset1_]);
  const unsigned char b2 = static_cast<unsigned char>(needle_[rareOffset2_]);
  const __m128i upper1 = _mm_set1_epi8(static_cast<char>(b1));
  const __m128i lower1 = _mm_set1_epi8(static_cast<char>(caseless_ ? Lower(b1) : b1));
  const __m128i upper2 = _mm_set1_epi8(static_cast<char>(b2));
  const __m128i lower2 = _mm_set1_epi8(static_cast<char>(caseless_ ? Lower(b2) : b2));
  // Sixteen candidate starts at a time; each load stays inside [from, to).
  while (at + 15 <= last) {
    const __m128i chunk1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + rareOffset1_));
    const __m128i chunk2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + rareOffset2_));
    const __m128i hit1 =
        _mm_or_si128(_mm_cmpeq_epi8(chunk1, upper1), _mm_cmpeq_epi8(chunk1, lower1));
    const __m128i hit2 =
        _mm_or_si128(_mm_cmpeq_epi8(chunk2, upper2), _mm_cmpeq_epi8(chunk2, lower2));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit1, hit2)));
    while (mask != 0) {
      const char* candidate = at + __builtin_ctz(mask);
      if (MatchesAt(candidate))
        return candidate;
      mask &= mask - 1;
    }
    at += 16;
  }
#endif
  for (; at <= last; ++at) {
    if (MatchesAt(at))
      return at;
  }
  return nullptr;
}

}  // namespace tessik
