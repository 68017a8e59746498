// What a search shows, and where: the receiver of what the engine finds. The engine says
// what it found (a file begins, a piece of it matched, the file ends, nothing matched at
// all), what it could not read, and at the end what the search did as a whole; the receiver
// lists it: the dialog in its controls, tessik-batch on the console, tests record it. How
// the lines read is the receivers' one formatter (group_format.h).
//
// All calls are synchronous: when one returns, its effect is visible to the next.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "search/limits.h"
#include "search/search_options.h"
#include "search/search_summary.h"

namespace tessik {

// What a receiver answers to what it was given.
enum class SinkAnswer : int {
  kGoOn = 0,
  kSkipFile = 1,  // the rest of this file is not wanted: its scan ends at once
  kStop = 2,      // nothing more can be received (the results cannot be written): the
                  // search ends at once
};

class ResultSink {
 public:
  virtual ~ResultSink() = default;

  // An error message; returns once the user has seen it (the dialog: an application-modal
  // box with one OK button and the default title, closed by the user).
  virtual void ShowMessage(std::string_view text) = 0;

  // The status field: the file being read, then how the search ended.
  virtual void SetStatusText(std::string_view text) = 0;

  // On from the moment a search has passed its input checks, off at its end: the user
  // waits (the dialog shows the wait pointer and takes no command).
  virtual void SetBusy(bool busy) = 0;

  // The results of a search begin, with its options: the last search's results go.
  virtual void BeginResults(const SearchOptions& options) = 0;

  // The scan of the file `path` begins; the view stays valid until its EndFile.
  virtual SinkAnswer BeginFile(std::string_view path) = 0;

  // A piece of the file matched: its number (counted only when line numbers are shown)
  // and its text without its newline. With File Names Only the file's first match is the
  // last the engine reports for it.
  virtual SinkAnswer MatchedLine(long number, std::string_view text) = 0;

  // The file was read to its end (or its reading failed), unless an answer ended it.
  virtual SinkAnswer EndFile() = 0;

  // The search ran to its end and no piece of any file matched.
  virtual void NothingMatched() = 0;

  // The file `path`, found by the walk, could not be opened: `error` is the errno, or 0
  // where the system gave no reason (what stood there was no longer a regular file). The
  // walk goes on.
  virtual void CannotOpenFile(std::string_view path, int error) = 0;

  // The directory the search starts from, `path`, cannot be listed at all (missing, not a
  // directory, no permission): `error` is the errno. Nothing is searched, and the search
  // ends as one that found nothing.
  virtual void StartDirectoryUnreadable(std::string_view path, int error) = 0;

  // The directory `path` could not be opened or listed (a subdirectory), or its listing
  // failed part-way with `error` (an errno): what it would have listed after that point is
  // not searched, and the walk goes on. The dialog shows nothing of it.
  virtual void ListingFailed(std::string_view /*path*/, int /*error*/) {}

  // The search that passed its input checks has ended; called once, last but for the end
  // of busy mode.
  virtual void EndResults(const SearchSummary& summary) = 0;

  // Called while a file is read, at least every PieceReader::kPacingInterval of reading
  // (between two buffers, never within a piece): a moment at which the dialog can put what
  // has changed on screen, however long one file takes. Does nothing unless overridden.
  virtual void ReadingGoesOn() {}
};

// The longest message that is shown before a path.
inline constexpr std::size_t kMaxAboutPathMessage = 64;

// Shows `message` followed by `path`, put together without the heap: a message must reach
// the user also when the heap is exhausted.
inline void ShowAboutPath(ResultSink& sink, std::string_view message, std::string_view path) {
  assert(message.size() <= kMaxAboutPathMessage && path.size() <= kMaxPathBytes);
  char text[kMaxAboutPathMessage + kMaxPathBytes];
  std::memcpy(text, message.data(), message.size());
  std::memcpy(text + message.size(), path.data(), path.size());
  sink.ShowMessage(std::string_view(text, message.size() + path.size()));
}

}  // namespace tessik
