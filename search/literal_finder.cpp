#include "search/literal_finder.h"

#include "search/vector_width.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessik {
namespace {

using Chain = LiteralFinder::Chain;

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

unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
}

constexpr unsigned char kExact = 0xFF;
constexpr unsigned char kEitherCase = 0xDF;  // 'a' & 0xDF == 'A'; only letters get it
// What a chain with a single fixed byte adds to its score in place of its second byte: more
// than any byte, so that a chain that can be tested on two bytes is preferred.
constexpr int kLoneByteScore = 2 * 255 + 2;

// The current chain is reconsidered after this many candidates at first, then after twice
// as many each time, up to the last figure: a text in which the chain really stands
// everywhere (every line matches) pays for a few samples only.
constexpr long kFirstCandidatesBeforeCheck = 64;
constexpr long kMostCandidatesBeforeCheck = 64L * 1024;
// Candidates closer together than this on average make the choice worth reconsidering:
// ordinary text and source code give far fewer, even for a common literal.
constexpr long kDenseBytesPerCandidate = 256;
// What a reconsideration counts in, and the least that is worth counting.
constexpr std::size_t kSampleBytes = std::size_t{8} * 1024;
constexpr std::size_t kLeastSampleBytes = 1024;

// How often each byte stood in a sample of the text.
using ByteCounts = std::array<long, 256>;

// The score of a chain made only of `?`: above any other, since nearly every place of a
// text has room for it.
constexpr int kOnlyGapsScore = 4 * 255;
// The longest period of its own that a chain is looked at for (see break1).
constexpr std::size_t kMostPeriod = 16;

// Fills in the chain's two first bytes and its score from its value and mask: by the fixed
// frequency table, or by `seen` where the text itself has been counted.
void Settle(Chain& chain, bool caseless, const ByteCounts* seen = nullptr) {
  auto score = [&](std::size_t i) {
    const unsigned char c = chain.value[i];
    long s = seen != nullptr ? (*seen)[c] : Frequency(c);
    if (caseless && Lower(c) != c)
      s += seen != nullptr ? (*seen)[Lower(c)] : Frequency(Lower(c));
    return s;
  };
  const std::size_t n = chain.length;
  std::size_t best = 0;  // the first fixed byte, if the chain has one
  while (best + 1 < n && chain.mask[best] == 0)
    ++best;
  chain.exact = true;
  chain.fixedBytes = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (chain.mask[i] == 0) {
      chain.exact = false;
      continue;
    }
    if (chain.mask[i] != kExact)
      chain.exact = false;
    ++chain.fixedBytes;
    if (score(i) < score(best))
      best = i;
  }
  // The second byte has another value than the first where the chain has one: two equal
  // bytes of a run of them would let through every position inside a run.
  std::size_t second = best;
  for (std::size_t i = 0; i < n; ++i) {
    if (chain.mask[i] != 0 && chain.value[i] != chain.value[best] &&
        (second == best || score(i) < score(second))) {
      second = i;
    }
  }
  if (second == best) {
    // One value only ('aaa', 'a?a'): the fixed byte farthest from the first.
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t distance = i > best ? i - best : best - i;
      const std::size_t farthest = second > best ? second - best : best - second;
      if (chain.mask[i] != 0 && distance > farthest)
        second = i;
    }
  }
  chain.score =
      chain.onlyGaps
          ? kOnlyGapsScore
          : static_cast<int>(score(best) + (second == best ? kLoneByteScore : score(second)));
  chain.offset1 = std::min(best, second);
  chain.offset2 = std::max(best, second);
  chain.fourBytes = false;
  // A chain of `?` only has nothing else to test first: the places at its two ends.
  chain.gapBytes = chain.onlyGaps;
  chain.gap1 = 0;
  chain.gap2 = n - 1;
}

// Fills in break1 and break2: for each period up to kMostPeriod, the first fixed byte that
// differs from the one a period before it; the period whose stretch is the longest wins.
void FindBreak(Chain& chain) {
  std::size_t longest = 0;
  chain.hasBreak = false;
  for (std::size_t period = 1; period <= kMostPeriod && period < chain.length; ++period) {
    std::size_t at = period;
    while (at < chain.length && chain.mask[at] != 0 && chain.mask[at] == chain.mask[at - period] &&
           chain.value[at] == chain.value[at - period]) {
      ++at;
    }
    if (at < chain.length && at > longest && chain.mask[at] != 0 && chain.mask[at - period] != 0) {
      longest = at;
      chain.hasBreak = true;
      chain.break1 = at - period;
      chain.break2 = at;
    }
  }
}

// Every chain of `pattern`, one for each run between two `*`: the whole run, its literals
// with the runs of `?` before, between and after them.
std::vector<Chain> ChainsOf(const CompiledPattern& pattern, bool caseless) {
  std::vector<Chain> chains;
  std::size_t gap = 0;
  bool open = false;         // the last chain may still grow
  std::size_t onlyGaps = 0;  // the `?` of the current run while it has no literal
  std::size_t run = 0;
  auto endRun = [&] {
    if (open && gap != 0) {  // the `?` after the run's last literal: a byte but a newline
      Chain& chain = chains.back();
      std::fill_n(chain.gap.begin() + chain.length, gap, kExact);
      chain.length += gap;
      chain.hasGaps = true;
    }
    if (!open && onlyGaps != 0) {
      Chain& chain = chains.emplace_back();
      chain.length = onlyGaps;
      std::fill_n(chain.gap.begin(), onlyGaps, kExact);
      chain.hasGaps = chain.onlyGaps = true;
      chain.run = run;
    }
    if (open || onlyGaps != 0)
      ++run;
    open = false;
    gap = onlyGaps = 0;
  };
  for (const PatternSegment& segment : pattern.segments) {
    if (segment.afterStar)
      endRun();
    if (segment.skipCount != 0) {
      if (open)
        gap += segment.skipCount;
      else
        onlyGaps += segment.skipCount;
      continue;
    }
    if (!open) {
      // The `?` before the run's first literal: bytes but newlines.
      Chain& chain = chains.emplace_back();
      chain.run = run;
      std::fill_n(chain.gap.begin(), onlyGaps, kExact);
      chain.length = onlyGaps;
      chain.hasGaps = onlyGaps != 0;
    }
    Chain& chain = chains.back();
    // Value and mask 0 there: any byte but a newline.
    std::fill_n(chain.gap.begin() + chain.length, gap, kExact);
    chain.hasGaps = chain.hasGaps || gap != 0;
    chain.length += gap;
    assert(chain.length + segment.literal.size() <= kMaxInputBytes);
    for (const char c : segment.literal) {
      const unsigned char b = static_cast<unsigned char>(c);
      chain.value[chain.length] = b;
      chain.mask[chain.length] = caseless && b >= 'A' && b <= 'Z' ? kEitherCase : kExact;
      ++chain.length;
    }
    gap = 0;
    onlyGaps = 0;
    open = true;
  }
  endRun();
  for (Chain& chain : chains) {
    Settle(chain, caseless);
    FindBreak(chain);
  }
  return chains;
}

bool Agrees(const Chain& chain, const char* at, std::size_t i) {
  return (static_cast<unsigned char>(at[i]) & chain.mask[i]) == chain.value[i];
}

// Whether the byte at a place of `?` may be there: it is not a newline.
bool GapAgrees(const char* at, std::size_t i) {
  return at[i] != '\n';
}

// Whether the chain's fixed bytes stand at `at`; [at, to) holds it.
__attribute__((always_inline)) inline bool FixedBytesAt(const Chain& chain, const char* at,
                                                        const char* to) {
  std::size_t i = 0;
#if defined(__x86_64__)
  // Sixteen bytes at a time while they lie inside the block, in line: most candidates fail
  // in their first group. Value and mask are 0 past the chain's end, so the last group
  // takes whatever follows it.
  for (; i < chain.length && to - at >= static_cast<long>(i + 16); i += 16) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain.mask.data() + i));
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain.value.data() + i));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(text, mask), value)) != 0xFFFF)
      return false;
  }
#else
  (void)to;
#endif
  if (i >= chain.length)
    return true;
  if (chain.exact)
    return std::memcmp(at + i, chain.value.data() + i, chain.length - i) == 0;
  for (; i < chain.length; ++i) {
    if (!Agrees(chain, at, i))
      return false;
  }
  return true;
}

// Whether no place of `?` of the chain at `at` holds a newline; [at, to) holds it.
bool NoNewlineInGaps(const Chain& chain, const char* at, const char* to) {
  std::size_t i = 0;
#if defined(__x86_64__)
  for (; i < chain.length && to - at >= static_cast<long>(i + 16); i += 16) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    const __m128i gap = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chain.gap.data() + i));
    if (_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(text, _mm_set1_epi8('\n')), gap)) != 0)
      return false;
  }
#else
  (void)to;
#endif
  for (; i < chain.length; ++i) {
    if (chain.gap[i] != 0 && !GapAgrees(at, i))
      return false;
  }
  return true;
}

// Whether the whole chain stands at `at`; [at, to) holds it. Its places of `?` are looked
// at last: they fail only where the text's lines are shorter than the chain.
__attribute__((always_inline)) inline bool MatchesAt(const Chain& chain, const char* at,
                                                     const char* to) {
  if (!FixedBytesAt(chain, at, to))
    return false;
  return __builtin_expect(!chain.hasGaps, 1) || NoNewlineInGaps(chain, at, to);
}

// The candidate starts in [at, last]: each position where the chain's two first bytes
// agree (kFour: its four first bytes; kGaps: and its two places of `?` tested first hold no
// newline). They are handed to `take(base, bits)` in groups (bit k stands for base + k),
// which answers the position to stop at, or nullptr to go on. kFolding: the masks must be
// applied (with Case Sensitive on every fixed byte of a chain with one compares exactly).
#if defined(__x86_64__)
// One byte of the chain in every lane, and its mask: made once before a loop, not in it.
struct WideLanes {
  __m256i value;
  __m256i mask;
};
struct NarrowLanes {
  __m128i value;
  __m128i mask;
};

template <bool kFolding>
__attribute__((target("avx2"))) __m256i AgreeWide(const char* at, std::size_t offset,
                                                  const WideLanes& lanes) {
  __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset));
  if (kFolding)
    chunk = _mm256_and_si256(chunk, lanes.mask);
  return _mm256_cmpeq_epi8(chunk, lanes.value);
}

__attribute__((target("avx2"))) WideLanes MakeWideLanes(const Chain& chain, std::size_t offset) {
  return {_mm256_set1_epi8(static_cast<char>(chain.value[offset])),
          _mm256_set1_epi8(static_cast<char>(chain.mask[offset]))};
}

__attribute__((target("avx2"))) __m256i NewlineWide(const char* at, std::size_t offset) {
  return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset)),
                           _mm256_set1_epi8('\n'));
}

template <bool kFolding, bool kFour, bool kGaps, typename Take>
__attribute__((target("avx2"))) const char* ScanWide(const Chain& chain, const char*& at,
                                                     const char* last, Take& take) {
  const std::size_t o1 = chain.offset1, o2 = chain.offset2, o3 = chain.offset3, o4 = chain.offset4;
  const std::size_t g1 = chain.gap1, g2 = chain.gap2;
  const WideLanes l1 = MakeWideLanes(chain, o1), l2 = MakeWideLanes(chain, o2),
                  l3 = MakeWideLanes(chain, o3), l4 = MakeWideLanes(chain, o4);
  while (at + 31 <= last) {
    __m256i agree =
        _mm256_and_si256(AgreeWide<kFolding>(at, o1, l1), AgreeWide<kFolding>(at, o2, l2));
    if (kFour) {
      agree = _mm256_and_si256(agree, _mm256_and_si256(AgreeWide<kFolding>(at, o3, l3),
                                                       AgreeWide<kFolding>(at, o4, l4)));
    }
    if (kGaps)
      agree = _mm256_andnot_si256(_mm256_or_si256(NewlineWide(at, g1), NewlineWide(at, g2)), agree);
    const unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(agree));
    if (bits != 0) {
      if (const char* found = take(at, bits))
        return found;
    }
    at += 32;
  }
  return nullptr;
}

template <bool kFolding>
__m128i Agree(const char* at, std::size_t offset, const NarrowLanes& lanes) {
  __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
  if (kFolding)
    chunk = _mm_and_si128(chunk, lanes.mask);
  return _mm_cmpeq_epi8(chunk, lanes.value);
}

NarrowLanes MakeNarrowLanes(const Chain& chain, std::size_t offset) {
  return {_mm_set1_epi8(static_cast<char>(chain.value[offset])),
          _mm_set1_epi8(static_cast<char>(chain.mask[offset]))};
}

__m128i Newline(const char* at, std::size_t offset) {
  return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset)),
                        _mm_set1_epi8('\n'));
}
#endif

template <bool kFolding, bool kFour, bool kGaps, typename Take>
const char* Scan(const Chain& chain, const char* at, const char* last, Take&& take) {
  const std::size_t g1 = chain.gap1, g2 = chain.gap2;
#if defined(__x86_64__)
  if (WideVectorsEnabled()) {
    if (const char* found = ScanWide<kFolding, kFour, kGaps>(chain, at, last, take))
      return found;
  }
  const std::size_t o1 = chain.offset1, o2 = chain.offset2, o3 = chain.offset3, o4 = chain.offset4;
  const NarrowLanes l1 = MakeNarrowLanes(chain, o1), l2 = MakeNarrowLanes(chain, o2),
                    l3 = MakeNarrowLanes(chain, o3), l4 = MakeNarrowLanes(chain, o4);
  // Sixteen candidate starts at a time; each load stays inside the block.
  while (at + 15 <= last) {
    __m128i agree = _mm_and_si128(Agree<kFolding>(at, o1, l1), Agree<kFolding>(at, o2, l2));
    if (kFour) {
      agree = _mm_and_si128(
          agree, _mm_and_si128(Agree<kFolding>(at, o3, l3), Agree<kFolding>(at, o4, l4)));
    }
    if (kGaps)
      agree = _mm_andnot_si128(_mm_or_si128(Newline(at, g1), Newline(at, g2)), agree);
    const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(agree));
    if (bits != 0) {
      if (const char* found = take(at, bits))
        return found;
    }
    at += 16;
  }
#endif
  for (; at <= last; ++at) {
    if (Agrees(chain, at, chain.offset1) && Agrees(chain, at, chain.offset2) &&
        (!kGaps || (GapAgrees(at, g1) && GapAgrees(at, g2)))) {
      if (const char* found = take(at, 1u))
        return found;
    }
  }
  return nullptr;
}

// What a scan hands its candidates to when it looks for the chain: the first of them
// where the whole chain stands, or nullptr; each one compared is added to `tried`.
auto Verifier(const Chain& chain, const char* to, long& tried) {
  return [&chain, to, &tried](const char* base, unsigned bits) -> const char* {
    for (; bits != 0; bits &= bits - 1) {
      const char* candidate = base + __builtin_ctz(bits);
      ++tried;
      if (MatchesAt(chain, candidate, to))
        return candidate;
    }
    return nullptr;
  };
}

template <bool kFolding, bool kFour, bool kGaps>
const char* FindChain(const Chain& chain, const char* from, const char* to, long& tried) {
  return Scan<kFolding, kFour, kGaps>(chain, from, to - chain.length, Verifier(chain, to, tried));
}

// FindChain for a chain whose places of `?` are tested first: only where the text's lines
// are shorter than the chain, so out of the common path.
__attribute__((noinline)) const char* FindChainWithGaps(const Chain& chain, bool caseless,
                                                        const char* from, const char* to,
                                                        long& tried) {
  if (caseless || chain.onlyGaps) {  // a chain of `?` only tests bytes of mask 0
    return chain.fourBytes ? FindChain<true, true, true>(chain, from, to, tried)
                           : FindChain<true, false, true>(chain, from, to, tried);
  }
  return chain.fourBytes ? FindChain<false, true, true>(chain, from, to, tried)
                         : FindChain<false, false, true>(chain, from, to, tried);
}

// The first position in [from, to) where the whole chain stands, or nullptr; adds the
// candidates compared in full to `tried`. Each way of testing first has a loop of its own.
const char* FindChain(const Chain& chain, bool caseless, const char* from, const char* to,
                      long& tried) {
  if (chain.gapBytes)
    return FindChainWithGaps(chain, caseless, from, to, tried);
  if (caseless) {
    return chain.fourBytes ? FindChain<true, true, false>(chain, from, to, tried)
                           : FindChain<true, false, false>(chain, from, to, tried);
  }
  return chain.fourBytes ? FindChain<false, true, false>(chain, from, to, tried)
                         : FindChain<false, false, false>(chain, from, to, tried);
}

// How many positions of [from, to) pass the chain's first test.
template <bool kFolding, bool kFour, bool kGaps>
long CountCandidates(const Chain& chain, const char* from, const char* to) {
  long count = 0;
  auto add = [&](const char*, unsigned bits) -> const char* {
    count += __builtin_popcount(bits);
    return nullptr;
  };
  Scan<kFolding, kFour, kGaps>(chain, from, to - chain.length, add);
  return count;
}

long CountCandidates(const Chain& chain, bool caseless, const char* from, const char* to) {
  if (chain.gapBytes) {
    if (caseless || chain.onlyGaps) {
      return chain.fourBytes ? CountCandidates<true, true, true>(chain, from, to)
                             : CountCandidates<true, false, true>(chain, from, to);
    }
    return chain.fourBytes ? CountCandidates<false, true, true>(chain, from, to)
                           : CountCandidates<false, false, true>(chain, from, to);
  }
  if (caseless) {
    return chain.fourBytes ? CountCandidates<true, true, false>(chain, from, to)
                           : CountCandidates<true, false, false>(chain, from, to);
  }
  return chain.fourBytes ? CountCandidates<false, true, false>(chain, from, to)
                         : CountCandidates<false, false, false>(chain, from, to);
}

#if defined(__x86_64__)
// 64 bits, one per place from `at`, for where the lanes agree.
__attribute__((target("avx2"))) std::uint64_t AgreeBits(const char* at, std::size_t offset,
                                                        const WideLanes& lanes) {
  const auto low =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(AgreeWide<true>(at, offset, lanes)));
  const auto high =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(AgreeWide<true>(at + 32, offset, lanes)));
  return low | (std::uint64_t{high} << 32);
}

// The candidate starts of `target` in [from, to) (its two first bytes agree, and it ends
// before `to`) at least the guard's length behind a candidate start of `guard` in the same
// line, handed to `take` as Scan does. 64 places at a time: the guards' bits are moved on
// by the guard's length (at most 63 places: fewer only lets more through), and the places
// from there up to the next newline are filled in by a carry: adding those bits to a word
// of ones where no newline stands carries each of them up to the next newline. The places
// left are looked at one by one, in the same way.
template <typename Take>
__attribute__((target("avx2"))) const char* ScanGuarded(const Chain& target, const Chain& guard,
                                                        const char* from, const char* to,
                                                        Take& take) {
  const WideLanes t1 = MakeWideLanes(target, target.offset1),
                  t2 = MakeWideLanes(target, target.offset2),
                  g1 = MakeWideLanes(guard, guard.offset1),
                  g2 = MakeWideLanes(guard, guard.offset2);
  const WideLanes newline{_mm256_set1_epi8('\n'), _mm256_set1_epi8(static_cast<char>(kExact))};
  const long longest = static_cast<long>(std::max(target.length, guard.length));
  const unsigned shift = static_cast<unsigned>(std::min<std::size_t>(guard.length, 63));
  const char* at = from;
  unsigned char carry = 0;   // a guard's line goes on from the place before
  std::uint64_t before = 0;  // the guards of the 64 places before
  for (; to - at >= 64 + longest; at += 64) {
    const std::uint64_t guards =
        AgreeBits(at, guard.offset1, g1) & AgreeBits(at, guard.offset2, g2);
    const std::uint64_t open = ~AgreeBits(at, 0, newline);
    // A guard whose length ends on a newline leaves no room in its line.
    const std::uint64_t arrived = ((guards << shift) | (before >> (64 - shift))) & open;
    before = guards;
    unsigned long long sum;
    carry = _addcarry_u64(carry, open, arrived, &sum);
    const std::uint64_t after = ((sum ^ open) | arrived) & open;
    const std::uint64_t bits =
        after & AgreeBits(at, target.offset1, t1) & AgreeBits(at, target.offset2, t2);
    if (bits != 0) {
      if (const char* found = take(at, static_cast<unsigned>(bits)))
        return found;
      if (const char* found = take(at + 32, static_cast<unsigned>(bits >> 32)))
        return found;
    }
  }
  // `before` keeps the guard of the place 64 - i before `at` in its bit i, as above.
  const long guardFits = static_cast<long>(guard.length),
             targetFits = static_cast<long>(target.length);
  for (bool behind = carry != 0; to - at >= targetFits; ++at) {
    const bool guardHere = to - at >= guardFits && Agrees(guard, at, guard.offset1) &&
                           Agrees(guard, at, guard.offset2);
    before = (before >> 1) | (std::uint64_t{guardHere} << 63);
    if (*at == '\n')
      behind = false;
    else if (((before >> (63 - shift)) & 1) != 0)
      behind = true;
    if (behind && Agrees(target, at, target.offset1) && Agrees(target, at, target.offset2)) {
      if (const char* found = take(at, 1u))
        return found;
    }
  }
  return nullptr;
}
#endif

// FindChain for `target` where `guard` stands before it in its line.
const char* FindGuarded(const Chain& target, const Chain& guard, bool caseless, const char* from,
                        const char* to, long& tried) {
#if defined(__x86_64__)
  if (WideVectorsEnabled()) {
    auto verify = Verifier(target, to, tried);
    return ScanGuarded(target, guard, from, to, verify);
  }
#else
  (void)guard;
#endif
  return FindChain(target, caseless, from, to, tried);
}

// How many places of [from, to) FindGuarded compares in full.
long CountGuarded(const Chain& target, const Chain& guard, bool caseless, const char* from,
                  const char* to) {
#if defined(__x86_64__)
  if (WideVectorsEnabled()) {
    long count = 0;
    auto add = [&](const char*, unsigned bits) -> const char* {
      count += __builtin_popcount(bits);
      return nullptr;
    };
    ScanGuarded(target, guard, from, to, add);
    return count;
  }
#else
  (void)guard;
#endif
  return CountCandidates(target, caseless, from, to);
}

// Adds the chain's two rarest other fixed bytes, by `seen`, to its first test.
void TestFourBytes(Chain& chain, bool caseless, const ByteCounts& seen) {
  auto count = [&](std::size_t i) {
    const unsigned char c = chain.value[i];
    return seen[c] + (caseless && Lower(c) != c ? seen[Lower(c)] : 0);
  };
  std::size_t picked[2] = {chain.length, chain.length};
  for (std::size_t i = 0; i < chain.length; ++i) {
    if (chain.mask[i] == 0 || i == chain.offset1 || i == chain.offset2)
      continue;
    if (picked[0] == chain.length || count(i) < count(picked[0])) {
      picked[1] = picked[0];
      picked[0] = i;
    } else if (picked[1] == chain.length || count(i) < count(picked[1])) {
      picked[1] = i;
    }
  }
  if (picked[1] == chain.length)
    return;  // fewer than four fixed bytes
  chain.offset3 = picked[0];
  chain.offset4 = picked[1];
  chain.fourBytes = true;
}

}  // namespace

LiteralFinder LiteralFinder::ForPattern(const CompiledPattern& pattern, int caseSensitive) {
  LiteralFinder finder;
  finder.caseless_ = caseSensitive == 0;
  std::vector<Chain> chains = ChainsOf(pattern, finder.caseless_);
  // The rarest first; between equals, the one with more bytes to tell it, then the earlier.
  std::stable_sort(chains.begin(), chains.end(), [](const Chain& a, const Chain& b) {
    return a.score != b.score ? a.score < b.score : a.fixedBytes > b.fixedBytes;
  });
  finder.chainCount_ = std::min(chains.size(), kMaxChains);
  std::copy_n(chains.begin(), finder.chainCount_, finder.chains_.begin());
  finder.candidatesBeforeCheck_ = kFirstCandidatesBeforeCheck;
  return finder;
}

const char* LiteralFinder::Find(const char* from, const char* to) {
  const Chain& chain = chains_[active_];
  if (chainCount_ == 0 || to - from < static_cast<long>(chain.length))
    return nullptr;
  long tried = 0;
  const char* const found = guard_ != kNoGuard
                                ? FindGuarded(chain, chains_[guard_], caseless_, from, to, tried)
                                : FindChain(chain, caseless_, from, to, tried);
  candidates_ += tried;
  scannedBytes_ += (found != nullptr ? found : to) - from;
  if (candidates_ >= candidatesBeforeCheck_) {
    if (scannedBytes_ < candidates_ * kDenseBytesPerCandidate)
      Reconsider(found != nullptr ? found : from, to);
    candidates_ = scannedBytes_ = 0;
    candidatesBeforeCheck_ = std::min(candidatesBeforeCheck_ * 2, kMostCandidatesBeforeCheck);
  }
  return found;
}

void LiteralFinder::Reconsider(const char* at, const char* to) {
  const std::size_t available = static_cast<std::size_t>(to - at);
  if (available < kLeastSampleBytes)
    return;
  const char* const end = at + std::min(available, kSampleBytes);
  ByteCounts seen{};
  for (const char* p = at; p < end; ++p)
    ++seen[static_cast<unsigned char>(*p)];
  long fewest = -1;
  for (std::size_t i = 0; i < chainCount_; ++i) {
    Chain& chain = chains_[i];
    Settle(chain, caseless_, &seen);
    long count = CountCandidates(chain, caseless_, at, end);
    auto dense = [&] { return count * kDenseBytesPerCandidate > end - at; };
    // Still a candidate every few bytes: the text agrees with the chain nearly everywhere.
    // Each of these is kept where it lets through fewer. A text that repeats as the chain
    // does (abab... for '(ab) x 62 + bba') never holds both bytes where it breaks its period.
    if (dense() && chain.hasBreak) {
      const std::size_t offset1 = chain.offset1, offset2 = chain.offset2;
      chain.offset1 = chain.break1;
      chain.offset2 = chain.break2;
      const long atBreak = CountCandidates(chain, caseless_, at, end);
      if (atBreak < count) {
        count = atBreak;
      } else {
        chain.offset1 = offset1;
        chain.offset2 = offset2;
      }
    }
    // Lines shorter than the chain ('a?a' over lines of 'a'): its `?` stands on a newline.
    if (dense() && chain.hasGaps && !chain.gapBytes) {
      const auto gaps = chain.gap.begin(), gapsEnd = gaps + chain.length;
      chain.gap1 = static_cast<std::size_t>(std::find(gaps, gapsEnd, kExact) - gaps);
      chain.gap2 = static_cast<std::size_t>(chain.length - 1 -
                                            (std::find(std::make_reverse_iterator(gapsEnd),
                                                       std::make_reverse_iterator(gaps), kExact) -
                                             std::make_reverse_iterator(gapsEnd)));
      chain.gapBytes = true;
      const long withGaps = CountCandidates(chain, caseless_, at, end);
      if (withGaps < count)
        count = withGaps;
      else
        chain.gapBytes = false;
    }
    // Random text made of the chain's bytes: four bytes tested first let through far fewer.
    if (dense()) {
      TestFourBytes(chain, caseless_, seen);
      if (chain.fourBytes)
        count = CountCandidates(chain, caseless_, at, end);
    }
    if (fewest < 0 || count < fewest) {
      fewest = count;
      active_ = i;
    }
  }
  guard_ = kNoGuard;
  if (fewest * kDenseBytesPerCandidate <= end - at || !WideVectorsEnabled())
    return;
  for (std::size_t i = 0; i < chainCount_; ++i) {
    for (std::size_t j = 0; j < chainCount_; ++j) {
      if (chains_[j].run >= chains_[i].run)
        continue;
      const long count = CountGuarded(chains_[i], chains_[j], caseless_, at, end);
      if (count < fewest) {
        fewest = count;
        active_ = i;
        guard_ = j;
      }
    }
  }
}

}  // namespace tessik
