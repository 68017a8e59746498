#include "search/search_run.h"

#include <cassert>
#include <cstring>
#include <new>

#include "platform/utf8.h"
#include "search/directory_walk.h"
#include "search/file_scanner.h"
#include "search/look_ahead.h"
#include "search/messages.h"

namespace tessik {

void InputText::Set(std::string_view text) {
  length_ = Utf8PrefixLength(text, kMaxInputBytes);
  std::memcpy(bytes_, text.data(), length_);
  bytes_[length_] = '\0';
}

void InputText::Take(std::size_t length) {
  assert(length <= kMaxInputBytes);
  length_ = length;
  bytes_[length_] = '\0';
}

namespace {

// The walk, each file it finds going to the scanner, with a read-ahead in front of it
// wherever the kernel has not refused one; the heap's exhaustion anywhere below (a
// receiver's own allocation among them) ends it where it was rather than the program.
WalkOutcome WalkAll(SearchState& state, ResultSink& sink) {
  FileScanner scanner(state, sink);
  LookAhead readAhead(scanner, state.readAhead);
  FileConsumer& consumer =
      state.readAhead.ringUnavailable ? static_cast<FileConsumer&>(scanner) : readAhead;
  try {
    return WalkDirectory(state, state.searchDirLength, consumer, sink);
  } catch (const std::bad_alloc&) {
    state.walkStack.clear();
    consumer.Abandon();
    return WalkOutcome::kOutOfMemory;
  }
}

}  // namespace

SearchOutcome RunSearch(SearchState& state, const SearchRequest& request, ResultSink& sink) {
  if (request.searchText.Empty()) {
    sink.ShowMessage(kSearchStringRequired);
    return SearchOutcome::kStoppedAtInputCheck;
  }
  if (request.fileSpec.Empty()) {
    sink.ShowMessage(kFileSpecRequired);
    return SearchOutcome::kStoppedAtInputCheck;
  }
  BeginSearch(sink);
  FinishSearch(state, request, sink);
  return SearchOutcome::kCompleted;
}

void BeginSearch(ResultSink& sink) {
  sink.SetBusy(true);
  sink.SetStatusText(kStatusSearching);
}

void FinishSearch(SearchState& state, const SearchRequest& request, ResultSink& sink) {
  state.options = request.options;
  const SearchOptions& options = state.options;

  // The compiler folds the text it is given: it works on the state's copy.
  const std::string_view searchText = request.searchText.View();
  std::memcpy(state.searchText, searchText.data(), searchText.size());
  state.searchText[searchText.size()] = '\0';
  CompilePattern(sink, options.caseSensitive, options.absoluteSearchString,
                 std::span<char>(state.searchText, searchText.size()), state.pattern);
  state.finder = LiteralFinder::ForPattern(state.pattern, options.caseSensitive);

  const FileSpecParts parts = SplitFileSpec(request.fileSpec.View());
  assert(!parts.directory.empty() && parts.directory.size() <= kMaxInputBytes);
  std::memcpy(state.searchDir, parts.directory.data(), parts.directory.size());
  state.searchDir[parts.directory.size()] = '\0';
  state.searchDirLength = parts.directory.size();
  std::memcpy(state.namePattern, parts.pattern.data(), parts.pattern.size());
  state.namePattern[parts.pattern.size()] = '\0';
  state.namePatternLength = parts.pattern.size();

  sink.BeginResults(options);
  state.StartSearch();
  state.summary.searchStringFailed = state.pattern.segments.empty();
  // A walk that the heap ended was not a search for nothing: what it listed stays, and no
  // "No Matches" line claims that the tree held no match. A walk the sink stopped has
  // nothing more to say.
  const WalkOutcome outcome = WalkAll(state, sink);
  state.summary.walk = outcome;
  if (outcome == WalkOutcome::kOutOfMemory)
    sink.ShowMessage(kUnableToAllocate);
  else if (outcome == WalkOutcome::kCompleted && state.noMatchesYet != 0)
    sink.NothingMatched();
  sink.SetStatusText(kStatusCompleted);
  sink.EndResults(state.summary);
  ReleasePattern(state.pattern);
  state.finder = LiteralFinder();
  sink.SetBusy(false);
}

}  // namespace tessik
