// The dialog's Search command: the two entry fields and five check boxes read in their
// fixed order around the engine's search, through the dialog surface. A thin adapter: the
// search itself is the engine's (search/search_run.h).
#pragma once

#include <string_view>

#include "resources/tessik.h"
#include "search/messages.h"
#include "search/search_run.h"
#include "shell/dialog_surface.h"

namespace tessik {

namespace search_command {

// Reads an entry field into the state's buffer; an empty one shows `message`, takes the
// focus and stops the search.
inline bool ReadInput(DialogSurface& dialog, int controlId, char (&buffer)[kInputBufferSize],
                      std::size_t& length, std::string_view message) {
  const int count = dialog.ReadEntryField(controlId, buffer);
  length = count > 0 ? static_cast<std::size_t>(count) : 0;
  buffer[length] = '\0';
  if (length != 0)
    return true;
  dialog.ShowMessage(message);
  dialog.SetFocus(controlId);
  return false;
}

inline int Ticked(DialogSurface& dialog, int controlId) {
  return dialog.ReadCheckBox(controlId) != 0;
}

}  // namespace search_command

// The fields first (each stops the search when it is empty), then the engine's first part,
// then the boxes in the order 104, 109, 110, 111, 115, then the rest of the search.
inline SearchOutcome RunSearch(SearchState& state, DialogSurface& dialog) {
  using search_command::ReadInput;
  using search_command::Ticked;
  if (!ReadInput(dialog, IDE_SEARCH_STRING, state.searchText, state.searchTextLength,
                 kSearchStringRequired) ||
      !ReadInput(dialog, IDE_FILE_SPEC, state.fileSpec, state.fileSpecLength, kFileSpecRequired)) {
    return SearchOutcome::kStoppedAtInputCheck;
  }
  BeginSearch(state, dialog);

  SearchRequest request;
  request.searchText = std::string_view(state.searchText, state.searchTextLength);
  request.fileSpec = std::string_view(state.fileSpec, state.fileSpecLength);
  request.options.caseSensitive = Ticked(dialog, IDC_CASE_SENSITIVE);
  request.options.searchSubdirectories = Ticked(dialog, IDC_SUBDIRECTORIES);
  request.options.absoluteSearchString = Ticked(dialog, IDC_ABSOLUTE);
  request.options.fileNamesOnly = Ticked(dialog, IDC_FILE_NAMES_ONLY);
  request.options.displayLineNumbers = Ticked(dialog, IDC_LINE_NUMBERS);
  FinishSearch(state, request, dialog);
  return SearchOutcome::kCompleted;
}

}  // namespace tessik
