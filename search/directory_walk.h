// Turns a file specification into the files to read: SplitFileSpec cuts it into a
// directory and a file-name pattern, WalkDirectory finds every file that matches and hands
// it to ScanFile, each subdirectory walked completely (depth first) before the directory's
// own files when Search Subdirectories is on.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/file_consumer.h"
#include "search/result_sink.h"
#include "search/search_state.h"

namespace tessik {

struct FileSpecParts {
  std::string_view directory;  // never empty: "." when the file spec names none
  std::string_view pattern;    // may be empty, which matches no file
};

// Splits at the last "/" or ":". A "/" is dropped, a ":" stays with the directory ('D:'),
// and a file spec whose only separator is its first character has no directory part,
// except that a leading "/" names the root. The views point into `fileSpec` (or are
// constant text).
FileSpecParts SplitFileSpec(std::string_view fileSpec);

// Walks the directory whose path fills the first `length` bytes of state.searchDir. The
// walk appends to that buffer as it goes down and leaves it changed.
// Each file found goes to `consumer`, in walk order; `sink` hears of directories that
// could not be listed, and state.summary counts them.
WalkOutcome WalkDirectory(SearchState& state, std::size_t length, FileConsumer& consumer,
                          ResultSink& sink);

}  // namespace tessik
