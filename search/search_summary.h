// What one search did, told to its receiver once at its end (ResultSink::EndResults): how
// much it listed, what it could not read, and how its walk ended. A receiver that must
// judge the search as a whole (tessik-batch's exit status) reads it here, never the
// engine's state.
#pragma once

#include <cstdint>

namespace tessik {

// How a walk ended.
enum class WalkOutcome : int {
  kCompleted = 0,    // every directory that could be listed was walked
  kOutOfMemory = 1,  // the heap ran out: the walk stopped where it was
  kStopped = 2,      // the receiver could take no more: the walk stopped where it was
};

struct SearchSummary {
  // Matching lines given to the receiver; with File Names Only, one for each file listed.
  std::uint64_t linesListed = 0;
  // Files with at least one matching line.
  std::uint64_t filesListed = 0;
  // Files found that could not be opened (each told to the receiver with CannotOpenFile).
  std::uint64_t filesNotOpened = 0;
  // Files passed over unread as the caller's own output (SearchState::excludedFile).
  std::uint64_t filesExcluded = 0;
  // Directories that could not be listed, or not to their end: the start directory (told
  // with StartDirectoryUnreadable) and those below it (ListingFailed).
  std::uint64_t listingsFailed = 0;
  // The search string could not be compiled (invalid, or no memory): nothing could match.
  bool searchStringFailed = false;
  WalkOutcome walk = WalkOutcome::kCompleted;

  // Whether anything went wrong: something could not be read, the walk did not run to its
  // end, or the search string was refused.
  bool Troubled() const {
    return filesNotOpened > 0 || filesExcluded > 0 || listingsFailed > 0 || searchStringFailed ||
           walk != WalkOutcome::kCompleted;
  }
};

}  // namespace tessik
