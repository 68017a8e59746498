// One whole search, from its request (the two texts and five options) to
// "### Search Completed ###".
#pragma once

#include <string_view>

#include "search/result_sink.h"
#include "search/search_state.h"

namespace tessik {

// What a search is asked. Each text counts up to its first kMaxInputBytes bytes, cut
// before a character that would not fit, as an entry field cuts what it gives.
struct SearchRequest {
  std::string_view searchText;
  std::string_view fileSpec;
  SearchOptions options;
};

enum class SearchOutcome : int {
  kCompleted = 0,            // the walk ran to its end, whatever it found
  kStoppedAtInputCheck = 1,  // a text was empty; nothing else changed
};

// The whole search for a caller that has its request at hand (tessik-batch). The texts
// are kept in the state as they are checked: an empty search string, or then an empty
// file specification, shows its message and stops the search with nothing else changed.
// Otherwise BeginSearch, then FinishSearch.
SearchOutcome RunSearch(SearchState& state, const SearchRequest& request, ResultSink& sink);

// The search once its texts have passed their checks, in two parts, so that the dialog
// can read its check boxes where it always has, with "Searching" on show.
//
// BeginSearch: busy on, "Searching" shown.
void BeginSearch(SearchState& state, ResultSink& sink);

// FinishSearch: the request's texts and options taken into the state, the search string
// compiled, the file specification split, the results begun (the sink lets the last
// search's go), the walk, then the verdict (NothingMatched when no line matched),
// "### Search Completed ###", the pattern released and busy off.
void FinishSearch(SearchState& state, const SearchRequest& request, ResultSink& sink);

// Copies `text`, cut as SearchRequest says, into `buffer` with a terminator; returns the
// bytes kept. `text` may already lie in `buffer`.
std::size_t KeepInput(std::string_view text, char (&buffer)[kInputBufferSize]);

}  // namespace tessik
