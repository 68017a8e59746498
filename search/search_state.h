// The state of a search: its inputs, options and flags, the compiled pattern, the file
// index its results point into, and the reader's buffer. The caller (the dialog, or
// tessik-batch) owns one for the program's life; each search overwrites it, and the file
// index stays until the next search or Clear. What belongs to one file of the walk is not
// kept here: the walk hands it to the scanner (FoundFile).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string_view>

#include "search/limits.h"
#include "search/literal_finder.h"
#include "search/pattern.h"
#include "search/piece_reader.h"
#include "search/read_ahead_record.h"
#include "search/search_options.h"
#include "search/search_summary.h"
#include "search/walk_stack.h"

namespace tessik {

// The walk appends to the directory path in place: room for the longest path the host
// allows, the separator and the name pattern (or "*.*") behind it, and a terminator.
inline constexpr std::size_t kWalkBufferSize = kMaxPathBytes + 1 + kNamePatternSize + 1;

// A file that a search must never read, known by its identity rather than its name: a
// caller's own output file, which the walk would otherwise read back while it grows. The
// scanner passes it over and shows `message` followed by its path.
struct ExcludedFile {
  dev_t device = 0;
  ino_t inode = 0;
  std::string_view message;
};

struct SearchState {
  SearchState() = default;
  // Made without an exception: without memory for the reader's buffer,
  // reader.HasBuffer() is false and the state must not be searched with.
  explicit SearchState(std::nothrow_t) noexcept
      : reader(PieceReader::kDefaultCapacity, std::nothrow) {}

  SearchOptions options;

  // The search string as it is compiled: folded in place when case does not count.
  char searchText[kInputBufferSize] = {};

  // The directory part of the file specification; the walk then builds every path in it.
  char searchDir[kWalkBufferSize] = {};
  std::size_t searchDirLength = 0;
  char namePattern[kNamePatternSize] = {};
  std::size_t namePatternLength = 0;

  // How many directory listings the walk has begun: it numbers the files it hands over by
  // their listing (FoundFile::listing).
  std::uint64_t listingsBegun = 0;

  int noMatchesYet = 0;  // no line of any file has matched yet

  // What the search has done so far: the walk and the scanner count into it, and the run
  // gives it to the receiver at the end.
  SearchSummary summary;

  // Sets the flag of a search just before its walk (nothing has matched) and its counts.
  void StartSearch() {
    noMatchesYet = 1;
    summary = SearchSummary();
  }

  // Set by the caller, kept across searches.
  std::optional<ExcludedFile> excludedFile;

  CompiledPattern pattern;
  // Picks out the pieces that may match; made from the pattern for each search. Unusable
  // (every piece is then looked at) when the pattern has no literal or was not prepared.
  LiteralFinder finder;
  PieceReader reader;
  // What reading ahead has learnt, and what the last search's did.
  ReadAheadRecord readAhead;
  // The directories the walk is inside of.
  WalkStack walkStack;
};

}  // namespace tessik
