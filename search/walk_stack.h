// The directories a walk is inside of, from its start to the one it lists now. The walk's
// depth costs heap here, not the thread's stack: a tree as deep as the longest path allows
// is walked under a small stack too. The stack lives in the search state and keeps its
// room from one search to the next, so a walk allocates only when it goes deeper than any
// walk before it.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/dos_find.h"
#include "platform/file_descriptor.h"

namespace tessik {

struct WalkLevel {
  os::Directory directory;             // open for the whole of this directory's walk
  os::FindHandle subdirectories;       // its enumeration of subdirectories, while it runs
  std::size_t stem = 0;                // the bytes of the walk buffer that hold its stem
  bool listingSubdirectories = false;  // that enumeration has begun and not ended
  bool listingFailed = false;          // a listing of it failed part-way, and was reported
};

using WalkStack = std::vector<WalkLevel>;

}  // namespace tessik
