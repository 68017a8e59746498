#include "search/search_run.h"

#include <cassert>
#include <cstring>

#include "resources/tessik.h"
#include "search/directory_walk.h"
#include "search/messages.h"

namespace tessik {
namespace {

// Reads an entry field; an empty one shows `message`, takes the focus and stops the search.
bool ReadInput(DialogSurface& dialog, int controlId, char (&buffer)[kInputBufferSize],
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

int Ticked(DialogSurface& dialog, int controlId) {
  return dialog.ReadCheckBox(controlId) != 0;
}

}  // namespace

SearchOutcome RunSearch(SearchState& state, DialogSurface& dialog) {
  if (!ReadInput(dialog, IDE_SEARCH_STRING, state.searchText, state.searchTextLength,
                 kSearchStringRequired) ||
      !ReadInput(dialog, IDE_FILE_SPEC, state.fileSpec, state.fileSpecLength, kFileSpecRequired)) {
    return SearchOutcome::kStoppedAtInputCheck;
  }
  dialog.SetPointer(Pointer::kWait);
  ReleaseFileIndex(state.fileIndex);
  dialog.SetStatusText(kStatusSearching);

  SearchOptions& options = state.options;
  options.caseSensitive = Ticked(dialog, IDC_CASE_SENSITIVE);
  options.searchSubdirectories = Ticked(dialog, IDC_SUBDIRECTORIES);
  options.absoluteSearchString = Ticked(dialog, IDC_ABSOLUTE);
  options.fileNamesOnly = Ticked(dialog, IDC_FILE_NAMES_ONLY);
  options.displayLineNumbers = Ticked(dialog, IDC_LINE_NUMBERS);

  CompilePattern(dialog, options.caseSensitive, options.absoluteSearchString,
                 std::span<char>(state.searchText, state.searchTextLength), state.pattern);
  state.finder = LiteralFinder::ForPattern(state.pattern, options.caseSensitive);

  const FileSpecParts parts = SplitFileSpec(std::string_view(state.fileSpec, state.fileSpecLength));
  assert(!parts.directory.empty() && parts.directory.size() <= kMaxInputBytes);
  std::memcpy(state.searchDir, parts.directory.data(), parts.directory.size());
  state.searchDir[parts.directory.size()] = '\0';
  state.searchDirLength = parts.directory.size();
  std::memcpy(state.namePattern, parts.pattern.data(), parts.pattern.size());
  state.namePattern[parts.pattern.size()] = '\0';
  state.namePatternLength = parts.pattern.size();

  dialog.EmptyList();
  state.noMatchesYet = 1;
  state.firstFile = 1;
  WalkDirectory(state, state.searchDirLength, dialog);

  if (state.noMatchesYet != 0)
    dialog.AppendLine(kNoMatchesLine);
  dialog.SetStatusText(kStatusCompleted);
  ReleasePattern(state.pattern);
  state.finder = LiteralFinder();
  dialog.SetPointer(Pointer::kArrow);
  return SearchOutcome::kCompleted;
}

}  // namespace tessik
