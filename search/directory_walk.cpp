#include "search/directory_walk.h"

#include <cassert>
#include <cstring>

#include "platform/dos_find.h"
#include "platform/os.h"
#include "search/file_scanner.h"

namespace tessik {
namespace {

constexpr std::string_view kEveryName = "*.*";

bool IsDotOrDotDot(const FILEFINDBUF3& found) {
  const char* name = found.achName;
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Writes `text` and a terminator at `at` in the walk buffer.
void PutAt(char* path, std::size_t at, std::string_view text) {
  assert(at + text.size() < kWalkBufferSize);
  std::memcpy(path + at, text.data(), text.size());
  path[at + text.size()] = '\0';
}

}  // namespace

FileSpecParts SplitFileSpec(std::string_view fileSpec) {
  if (fileSpec.empty())
    return {".", ""};
  std::size_t cursor = fileSpec.size() - 1;
  while (cursor > 0 && fileSpec[cursor] != '/' && fileSpec[cursor] != ':')
    --cursor;
  if (cursor == 0) {
    // On this host a leading "/" is the root directory, not a name character.
    if (fileSpec[0] == '/')
      return {fileSpec.substr(0, 1), fileSpec.substr(1)};
    return {".", fileSpec};
  }
  if (fileSpec[cursor] == '/')
    return {fileSpec.substr(0, cursor), fileSpec.substr(cursor + 1)};
  return {fileSpec.substr(0, cursor + 1), fileSpec.substr(cursor + 1)};
}

namespace {

// Walks the directory whose stem (its path and, where needed, a separator) fills the first
// `stem` bytes of the walk buffer.
void WalkStem(SearchState& state, std::size_t stem, DialogSurface& dialog) {
  char* const path = state.searchDir;
  FILEFINDBUF3 found;
  ULONG count = 1;
  if (state.options.searchSubdirectories != 0) {
    PutAt(path, stem, kEveryName);
    HDIR handle = HDIR_CREATE;
    if (DosFindFirst(path, &handle, FILE_DIRECTORY, &found, sizeof found, &count, FIL_STANDARD) !=
        NO_ERROR) {
      return;  // a directory that cannot be listed is not searched at all
    }
    do {
      // Only a plain directory is walked: the attribute word must be exactly
      // FILE_DIRECTORY. A path that would not fit is skipped.
      if (!IsDotOrDotDot(found) && found.attrFile == FILE_DIRECTORY &&
          stem + found.cchName <= kMaxPathBytes) {
        // A name found on disk is a directory whatever it ends with: its stem always
        // takes a separator.
        PutAt(path, stem, std::string_view(found.achName, found.cchName));
        path[stem + found.cchName] = '/';
        WalkStem(state, stem + found.cchName + 1, dialog);
      }
      count = 1;
    } while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
    DosFindClose(handle);
  }

  PutAt(path, stem, std::string_view(state.namePattern, state.namePatternLength));
  HDIR handle = HDIR_CREATE;
  count = 1;
  const APIRET first =
      DosFindFirst(path, &handle, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
  path[stem] = '\0';
  if (first != NO_ERROR)
    return;
  state.scanDirectoryFd = os::FindDirectoryFd(handle);
  state.scanNameOffset = stem;
  do {
    if (stem + found.cchName <= kMaxPathBytes) {
      PutAt(path, stem, std::string_view(found.achName, found.cchName));
      ScanFile(state, std::string_view(path, stem + found.cchName), dialog);
    }
    count = 1;
  } while (DosFindNext(handle, &found, sizeof found, &count) == NO_ERROR);
  state.scanDirectoryFd = -1;
  DosFindClose(handle);
}

}  // namespace

void WalkDirectory(SearchState& state, std::size_t length, DialogSurface& dialog) {
  char* const path = state.searchDir;
  assert(length > 0 && length <= kMaxPathBytes);
  // The stem is the path and a separator, or the path itself when it already ends in one:
  // ':' for a drive-style stem (which names no directory here), '/' for the root.
  std::size_t stem = length;
  if (path[length - 1] != ':' && path[length - 1] != '/')
    path[stem++] = '/';
  WalkStem(state, stem, dialog);
}

}  // namespace tessik
