/*
 * Turns a search string into segments in one left-to-right pass. CompilePattern folds the caller's
 * text in place, lets Split append to the pattern through the two Append helpers, and maps the
 * outcome to silence or one message. A refused allocation and a thrown bad_alloc end in the same
 * outcome, so no exception for lack of memory leaves the compilation.
 */
#include "search/pattern.h"

#include <cassert>
#include <new>
#include <string_view>

#include "platform/allocation.h"
#include "search/messages.h"

namespace tessik {
namespace {

enum class CompileOutcome : int {
  kCompiled = 0,
  kNoSegment = 1,
  kOutOfMemory = 2,
};

// Both questions are asked before the push, so a refusal leaves the pattern as it was.
bool AppendLiteral(CompiledPattern& pattern, std::string_view text, bool afterStar) {
  if (!MayAllocate(AllocationSite::kPatternSegment))
    return false;
  if (!MayAllocate(AllocationSite::kPatternLiteral))
    return false;
  pattern.segments.push_back(PatternSegment{std::string(text), 0, afterStar});
  return true;
}

bool AppendWildcard(CompiledPattern& pattern, std::uint32_t count, bool afterStar) {
  if (!MayAllocate(AllocationSite::kPatternSegment))
    return false;
  pattern.segments.push_back(PatternSegment{std::string(), count, afterStar});
  return true;
}

[[nodiscard]] CompileOutcome Split(std::string_view text, int absoluteSearchString,
                                   CompiledPattern& pattern) {
  if (absoluteSearchString != 0) {
    return AppendLiteral(pattern, text, false) ? CompileOutcome::kCompiled
                                               : CompileOutcome::kOutOfMemory;
  }
  std::size_t at = 0;
  bool afterStar = false;  // a `*` since the last segment
  while (at < text.size()) {
    // The min turns npos into the end of the text; a run of 0 means `at` stands on a wildcard.
    const std::size_t run = std::min(text.find_first_of("*?", at), text.size()) - at;
    if (run > 0) {
      if (!AppendLiteral(pattern, text.substr(at, run), afterStar))
        return CompileOutcome::kOutOfMemory;
      at += run;
      afterStar = false;
    } else if (text[at] == '*') {
      ++at;
      afterStar = true;
    } else {
      const std::size_t end = std::min(text.find_first_not_of('?', at), text.size());
      if (!AppendWildcard(pattern, static_cast<std::uint32_t>(end - at), afterStar)) {
        return CompileOutcome::kOutOfMemory;
      }
      at = end;
      afterStar = false;
    }
  }
  // Reached empty-handed when the text is empty or holds only `*`; a trailing `*` after other
  // segments leaves no mark.
  return pattern.segments.empty() ? CompileOutcome::kNoSegment : CompileOutcome::kCompiled;
}

}  // namespace

void FoldToUpper(std::span<char> text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - ('a' - 'A'));
  }
}

void CompilePattern(ResultSink& sink, int caseSensitive, int absoluteSearchString,
                    std::span<char> searchText, CompiledPattern& pattern) {
  assert(pattern.segments.empty());
  if (caseSensitive == 0)
    FoldToUpper(searchText);
  CompileOutcome outcome;
  try {
    outcome = Split(std::string_view(searchText.data(), searchText.size()), absoluteSearchString,
                    pattern);
  } catch (const std::bad_alloc&) {
    outcome = CompileOutcome::kOutOfMemory;
  }
  switch (outcome) {
    case CompileOutcome::kCompiled:
      return;
    case CompileOutcome::kNoSegment:
      sink.ShowMessage(kInvalidSearchString);
      return;
    case CompileOutcome::kOutOfMemory:
      // Segments appended before the failure are still there and must go.
      ReleasePattern(pattern);
      sink.ShowMessage(kUnableToAllocate);
      return;
  }
}

// The swap hands the storage to a local that frees it on return; clear() would keep the capacity.
void ReleasePattern(CompiledPattern& pattern) {
  std::vector<PatternSegment> released;
  released.swap(pattern.segments);
}

}  // namespace tessik
