// One whole search, from the two entry fields and five check boxes to
// "### Search Completed ###".
#pragma once

#include "search/search_state.h"
#include "shell/dialog_surface.h"

namespace tessik {

enum class SearchOutcome : int {
  kCompleted = 0,            // the walk ran to its end, whatever it found
  kStoppedAtInputCheck = 1,  // an entry field was empty; nothing else changed
};

SearchOutcome RunSearch(SearchState& state, DialogSurface& dialog);

}  // namespace tessik
