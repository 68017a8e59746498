// One whole search, from its request (the two texts and five options) to
// "### Search Completed ###".
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "search/limits.h"
#include "search/result_sink.h"
#include "search/search_options.h"
#include "search/search_state.h"

namespace tessik {

// One text of a request, owned: at most kMaxInputBytes bytes, never cut inside a
// character, and a terminator.
class InputText {
 public:
  // Keeps the first kMaxInputBytes bytes of `text`, cut before a character that would not
  // fit, as an entry field cuts what it gives.
  void Set(std::string_view text);

  // Where a caller that reads an entry field writes it; Take(n) then says how many bytes
  // it wrote (at most kMaxInputBytes).
  std::span<char> Room() { return bytes_; }
  void Take(std::size_t length);

  std::string_view View() const { return {bytes_, length_}; }
  bool Empty() const { return length_ == 0; }

 private:
  char bytes_[kInputBufferSize] = {};
  std::size_t length_ = 0;
};

// What a search is asked, read once from the fields (or the command line) and owned here.
struct SearchRequest {
  InputText searchText;
  InputText fileSpec;
  SearchOptions options;

  SearchRequest() = default;
  SearchRequest(std::string_view searchString, std::string_view fileSpecification,
                const SearchOptions& searchOptions = {})
      : options(searchOptions) {
    searchText.Set(searchString);
    fileSpec.Set(fileSpecification);
  }
};

enum class SearchOutcome : int {
  kCompleted = 0,            // the walk ran to its end, whatever it found
  kStoppedAtInputCheck = 1,  // a text was empty; nothing else changed
};

// The whole search for a caller that has its request at hand (tessik-batch): an empty
// search string, or then an empty file specification, shows its message and stops the
// search with nothing else changed. Otherwise BeginSearch, then FinishSearch.
SearchOutcome RunSearch(SearchState& state, const SearchRequest& request, ResultSink& sink);

// The search once its texts have passed their checks, in two parts, so that the dialog
// can read its check boxes where it always has, with "Searching" on show.
//
// BeginSearch: busy on, "Searching" shown.
void BeginSearch(ResultSink& sink);

// FinishSearch: the request's options taken into the state, its search string compiled,
// its file specification split, the results begun (the sink lets the last search's go),
// the walk, then the verdict (NothingMatched when no line matched),
// "### Search Completed ###", the results ended with the search's summary, the pattern
// released and busy off.
void FinishSearch(SearchState& state, const SearchRequest& request, ResultSink& sink);

}  // namespace tessik
