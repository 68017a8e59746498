#include "search/search_run.h"

#include <cassert>
#include <cstring>
#include <new>

#include "platform/utf8.h"
#include "search/directory_walk.h"
#include "search/messages.h"

namespace tessik {

std::size_t KeepInput(std::string_view text, char (&buffer)[kInputBufferSize]) {
  const std::size_t length = Utf8PrefixLength(text, kMaxInputBytes);
  std::memmove(buffer, text.data(), length);
  buffer[length] = '\0';
  return length;
}

namespace {

// The walk, with the heap's exhaustion anywhere below it (a receiver's own allocation
// among them) ending it where it was rather than the program.
WalkOutcome WalkAll(SearchState& state, ResultSink& sink) {
  try {
    return WalkDirectory(state, state.searchDirLength, sink);
  } catch (const std::bad_alloc&) {
    state.walkStack.clear();
    state.lookAhead.Abandon();
    return WalkOutcome::kOutOfMemory;
  }
}

}  // namespace

SearchOutcome RunSearch(SearchState& state, const SearchRequest& request, ResultSink& sink) {
  state.searchTextLength = KeepInput(request.searchText, state.searchText);
  if (state.searchTextLength == 0) {
    sink.ShowMessage(kSearchStringRequired);
    return SearchOutcome::kStoppedAtInputCheck;
  }
  state.fileSpecLength = KeepInput(request.fileSpec, state.fileSpec);
  if (state.fileSpecLength == 0) {
    sink.ShowMessage(kFileSpecRequired);
    return SearchOutcome::kStoppedAtInputCheck;
  }
  BeginSearch(state, sink);
  FinishSearch(state, request, sink);
  return SearchOutcome::kCompleted;
}

void BeginSearch(SearchState& /*state*/, ResultSink& sink) {
  sink.SetBusy(true);
  sink.SetStatusText(kStatusSearching);
}

void FinishSearch(SearchState& state, const SearchRequest& request, ResultSink& sink) {
  state.searchTextLength = KeepInput(request.searchText, state.searchText);
  state.fileSpecLength = KeepInput(request.fileSpec, state.fileSpec);
  state.options = request.options;
  const SearchOptions& options = state.options;

  CompilePattern(sink, options.caseSensitive, options.absoluteSearchString,
                 std::span<char>(state.searchText, state.searchTextLength), state.pattern);
  state.finder = LiteralFinder::ForPattern(state.pattern, options.caseSensitive);

  const FileSpecParts parts = SplitFileSpec(std::string_view(state.fileSpec, state.fileSpecLength));
  assert(!parts.directory.empty() && parts.directory.size() <= kMaxInputBytes);
  std::memcpy(state.searchDir, parts.directory.data(), parts.directory.size());
  state.searchDir[parts.directory.size()] = '\0';
  state.searchDirLength = parts.directory.size();
  std::memcpy(state.namePattern, parts.pattern.data(), parts.pattern.size());
  state.namePattern[parts.pattern.size()] = '\0';
  state.namePatternLength = parts.pattern.size();

  sink.BeginResults(options);
  state.StartSearch();
  // A walk that the heap ended was not a search for nothing: what it listed stays, and no
  // "No Matches" line claims that the tree held no match.
  // A walk the sink stopped has nothing more to say.
  const WalkOutcome outcome = WalkAll(state, sink);
  if (outcome == WalkOutcome::kOutOfMemory)
    sink.ShowMessage(kUnableToAllocate);
  else if (outcome == WalkOutcome::kCompleted && state.noMatchesYet != 0)
    sink.NothingMatched();
  sink.SetStatusText(kStatusCompleted);
  ReleasePattern(state.pattern);
  state.finder = LiteralFinder();
  sink.SetBusy(false);
}

}  // namespace tessik
