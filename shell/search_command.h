// The dialog's Search command: the two entry fields and five check boxes read once, in
// their fixed order, into a request around the engine's search, through the dialog
// surface. A thin adapter: the search itself is the engine's (search/search_run.h).
#pragma once

#include <string_view>

#include "resources/tessik.h"
#include "search/messages.h"
#include "search/search_run.h"
#include "shell/dialog_surface.h"

namespace tessik {

namespace search_command {

// Reads an entry field into the request's text; an empty one shows `message`, takes the
// focus and stops the search.
inline bool ReadInput(DialogSurface& dialog, int controlId, InputText& text,
                      std::string_view message) {
  const int count = dialog.ReadEntryField(controlId, text.Room());
  text.Take(count > 0 ? static_cast<std::size_t>(count) : 0);
  if (!text.Empty())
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
inline SearchOutcome SearchCommand(SearchState& state, DialogSurface& dialog) {
  using search_command::ReadInput;
  using search_command::Ticked;
  SearchRequest request;
  if (!ReadInput(dialog, IDE_SEARCH_STRING, request.searchText, kSearchStringRequired) ||
      !ReadInput(dialog, IDE_FILE_SPEC, request.fileSpec, kFileSpecRequired)) {
    return SearchOutcome::kStoppedAtInputCheck;
  }
  BeginSearch(dialog);
  request.options.caseSensitive = Ticked(dialog, IDC_CASE_SENSITIVE);
  request.options.searchSubdirectories = Ticked(dialog, IDC_SUBDIRECTORIES);
  request.options.absoluteSearchString = Ticked(dialog, IDC_ABSOLUTE);
  request.options.fileNamesOnly = Ticked(dialog, IDC_FILE_NAMES_ONLY);
  request.options.displayLineNumbers = Ticked(dialog, IDC_LINE_NUMBERS);
  FinishSearch(state, request, dialog);
  return SearchOutcome::kCompleted;
}

}  // namespace tessik
