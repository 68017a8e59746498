#include "search/directory_walk.h"

#include <fcntl.h>

#include <cassert>
#include <cstring>

#include "platform/dos_find.h"
#include "platform/os.h"
#include "search/file_scanner.h"

namespace tessik {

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

constexpr std::string_view kEveryName = "*.*";

// Writes `text` and a terminator at `at` in the walk buffer.
void PutAt(char* path, std::size_t at, std::string_view text) {
  assert(at + text.size() < kWalkBufferSize);
  std::memcpy(path + at, text.data(), text.size());
  path[at + text.size()] = '\0';
}

// Walks `directory`, whose stem (its path and, where needed, a separator) fills the first
// `stem` bytes of the walk buffer. The directory stays open for the whole of its walk, so
// that both of its enumerations read the directory that was opened, and its subdirectories
// and files are opened relative to it: nothing that is renamed or replaced by a link during
// the walk can lead it out of the tree.
void WalkStem(SearchState& state, std::size_t stem, const os::DirStream& directory,
              ResultSink& sink) {
  char* const path = state.searchDir;
  const int directoryFd = os::Current().dirfd(directory.get());
  FILEFINDBUF3 found;
  ULONG count = 1;
  if (state.options.searchSubdirectories != 0) {
    os::FindHandle handle;
    if (os::FindFirstIn(directory, kEveryName.data(), handle.Receive(), FILE_DIRECTORY, &found,
                        sizeof found, &count) != NO_ERROR) {
      return;  // a directory that cannot be listed is not searched at all
    }
    do {
      // Only a plain directory is walked: the attribute word must be exactly
      // FILE_DIRECTORY. A path that would not fit is skipped.
      if (!os::IsDotOrDotDot(found.achName) && found.attrFile == FILE_DIRECTORY &&
          stem + found.cchName <= kMaxPathBytes) {
        // Opened as the directory it was listed as, or passed over like an unreadable one.
        os::DirStream subdirectory;
        if (os::OpenDirectory(directoryFd, found.achName, os::Reach::kBelowParent, subdirectory) ==
            NO_ERROR) {
          // A name found on disk is a directory whatever it ends with: its stem always
          // takes a separator.
          PutAt(path, stem, std::string_view(found.achName, found.cchName));
          path[stem + found.cchName] = '/';
          state.lookAhead.Entered();
          WalkStem(state, stem + found.cchName + 1, subdirectory, sink);
        }
      }
      count = 1;
    } while (DosFindNext(handle.get(), &found, sizeof found, &count) == NO_ERROR);
  }  // the enumeration ends here

  // The name pattern, terminated, sits behind the stem while the enumeration begins.
  PutAt(path, stem, std::string_view(state.namePattern, state.namePatternLength));
  os::FindHandle handle;
  count = 1;
  const APIRET first = os::FindFirstIn(directory, path + stem, handle.Receive(), FILE_NORMAL,
                                       &found, sizeof found, &count);
  path[stem] = '\0';
  if (first != NO_ERROR)
    return;
  const std::uint64_t listing = ++state.listingsBegun;
  do {
    if (stem + found.cchName <= kMaxPathBytes) {
      PutAt(path, stem, std::string_view(found.achName, found.cchName));
      state.lookAhead.Take(
          state,
          FoundFile{directoryFd, std::string_view(path, stem + found.cchName), stem, listing},
          sink);
    }
    count = 1;
  } while (DosFindNext(handle.get(), &found, sizeof found, &count) == NO_ERROR);
}

}  // namespace

void WalkDirectory(SearchState& state, std::size_t length, ResultSink& sink) {
  char* const path = state.searchDir;
  assert(length > 0 && length <= kMaxPathBytes);
  // A path that ends in ':' is a drive-style stem, and this host has no drives: it names no
  // directory and yields no file.
  if (path[length - 1] == ':')
    return;
  // Each search asks afresh which devices hold made-up files.
  os::ForgetFileSystems();
  // The start directory is opened by its path as typed (through links, if it names one).
  path[length] = '\0';
  os::DirStream start;
  if (os::OpenDirectory(AT_FDCWD, path, os::Reach::kByPath, start) != NO_ERROR)
    return;
  // The stem is the path and a separator, or the path itself when it already ends in one
  // (the root).
  std::size_t stem = length;
  if (path[length - 1] != '/')
    path[stem++] = '/';
  state.lookAhead.Begin(os::Current().dirfd(start.get()), state.options.searchSubdirectories != 0);
  WalkStem(state, stem, start, sink);
  // Files still held ahead are scanned now, in the order the walk found them.
  state.lookAhead.Finish(state, sink);
}

}  // namespace tessik
