// The five options of a search, one for each check box of the dialog.
#pragma once

namespace tessik {

// Read afresh from the five check boxes at every search; each flag is 0 or 1.
struct SearchOptions {
  int caseSensitive = 0;
  int searchSubdirectories = 0;
  int absoluteSearchString = 0;
  int fileNamesOnly = 0;
  int displayLineNumbers = 0;
};

}  // namespace tessik
