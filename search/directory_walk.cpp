#include "search/directory_walk.h"

#include <fcntl.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/allocation.h"
#include "platform/dos_find.h"
#include "platform/os.h"
#include "search/wait_watch.h"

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

// Writes `text` and a terminator at `at` in the walk buffer.
void PutAt(char* path, std::size_t at, std::string_view text) {
  assert(at + text.size() < kWalkBufferSize);
  std::memcpy(path + at, text.data(), text.size());
  path[at + text.size()] = '\0';
}

// The path of the directory whose stem fills the first `stem` bytes of the walk buffer: the
// stem without its separator (but for the root).
std::string_view DirectoryPath(const char* path, std::size_t stem) {
  return std::string_view(path, stem > 1 && path[stem - 1] == '/' ? stem - 1 : stem);
}

// Tells the sink that the directory whose stem fills the first `stem` bytes of the walk
// buffer could not be listed (or not to its end), with `error`, and counts it.
void ReportListingFailure(SearchState& state, std::size_t stem, os::Error error, ResultSink& sink) {
  ++state.summary.listingsFailed;
  sink.ListingFailed(DirectoryPath(state.searchDir, stem), error.number);
}

// Where in the walk a find call failed.
enum class Step : int {
  kOpenStart = 0,         // the start directory, opened by its path
  kOpenSubdirectory = 1,  // a listed subdirectory, opened below its parent
  kList = 2,              // a listing of an open directory, begun or gone on with
};

// What the walk does about a find call that failed.
enum class Unread : int {
  kPassOver = 0,  // nothing to tell: the walk goes on
  kTell = 1,      // told to the sink and counted: the walk goes on
  kEndWalk = 2,   // the heap is exhausted: the walk ends where it is, its outcome says so
};

// The one place where the find layer's results become the walk's. A walk reports each
// directory it cannot read and goes on; only the heap's exhaustion ends it.
Unread Judge(Step step, const os::FindResult& result) {
  if (result.code == ERROR_NOT_ENOUGH_MEMORY)
    return Unread::kEndWalk;
  const int error = result.error.number;
  switch (step) {
    case Step::kOpenStart:
      // Missing, not a directory, or not to be read: said. A directory of files the
      // kernel makes up holds nothing a search reads: nothing to say.
      return result.code == ERROR_NO_MORE_FILES ? Unread::kPassOver : Unread::kTell;
    case Step::kOpenSubdirectory:
      // One no longer there as it was listed is passed over without a word: removed since
      // (ENOENT), put in the place of by a file or a link (ENOTDIR, ELOOP), or on a file
      // system whose files the kernel makes up.
      return result.code == ERROR_NO_MORE_FILES || error == ENOENT || error == ENOTDIR ||
                     error == ELOOP
                 ? Unread::kPassOver
                 : Unread::kTell;
    case Step::kList:
      // Only a listing that failed part-way is said; one that simply ended is not.
      return result.code == ERROR_READ_FAULT ? Unread::kTell : Unread::kPassOver;
  }
  return Unread::kPassOver;
}

// Puts `level` on top of the walk stack; false when the heap is exhausted. Only a walk
// deeper than any before it in this program's life makes the stack grow.
bool PushLevel(WalkStack& levels, WalkLevel level) {
  if (levels.size() == levels.capacity() && !MayAllocate(AllocationSite::kWalkLevel))
    return false;
  try {
    levels.push_back(std::move(level));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

enum class Next : int {
  kEntry = 0,       // an entry is in the find buffer
  kEnded = 1,       // the enumeration has ended
  kUnlistable = 2,  // it could not even begin: the directory is not searched at all
  kOutOfMemory = 3,
};

// Yields the next subdirectory entry of `level`'s enumeration into `found`, beginning the
// enumeration at the first call.
Next NextSubdirectory(SearchState& state, WalkLevel& level, FILEFINDBUF3& found, ResultSink& sink) {
  ULONG count = 1;
  const bool first = !level.listingSubdirectories;
  const os::FindResult result =
      first ? os::FindFirstIn(level.directory, kEveryName.data(), level.subdirectories.Receive(),
                              FILE_DIRECTORY, &found, sizeof found, &count)
            : os::FindNextIn(level.subdirectories.get(), &found, sizeof found, &count);
  if (result.Ok()) {
    level.listingSubdirectories = true;
    return Next::kEntry;
  }
  level.subdirectories.Close();
  level.listingSubdirectories = false;
  const Unread unread = Judge(Step::kList, result);
  if (unread == Unread::kEndWalk)
    return Next::kOutOfMemory;
  if (unread == Unread::kTell) {
    ReportListingFailure(state, level.stem, result.error, sink);
    level.listingFailed = true;
  }
  return first ? Next::kUnlistable : Next::kEnded;
}

// Hands every file of `level`'s directory that matches the name pattern to the scanner.
WalkOutcome ScanFiles(SearchState& state, WalkLevel& level, FileConsumer& consumer,
                      ResultSink& sink) {
  char* const path = state.searchDir;
  const std::size_t stem = level.stem;
  const int directoryFd = level.directory.get();
  // The name pattern, terminated, sits behind the stem while the enumeration begins.
  PutAt(path, stem, std::string_view(state.namePattern, state.namePatternLength));
  FILEFINDBUF3 found;
  os::FindHandle handle;
  ULONG count = 1;
  os::FindResult result = os::FindFirstIn(level.directory, path + stem, handle.Receive(),
                                          FILE_NORMAL, &found, sizeof found, &count);
  path[stem] = '\0';
  if (!result.Ok()) {
    const Unread unread = Judge(Step::kList, result);
    // A directory whose first listing already failed is named once.
    if (unread == Unread::kTell && !level.listingFailed)
      ReportListingFailure(state, stem, result.error, sink);
    return unread == Unread::kEndWalk ? WalkOutcome::kOutOfMemory : WalkOutcome::kCompleted;
  }
  const std::uint64_t listing = ++state.listingsBegun;
  do {
    if (stem + found.cchName <= kMaxPathBytes) {
      PutAt(path, stem, std::string_view(found.achName, found.cchName));
      const FoundFile file{directoryFd, std::string_view(path, stem + found.cchName), stem,
                           listing};
      if (consumer.Take(file) == ScanOutcome::kStop)
        return WalkOutcome::kStopped;
    }
    count = 1;
    result = os::FindNextIn(handle.get(), &found, sizeof found, &count);
  } while (result.Ok());
  if (Judge(Step::kList, result) == Unread::kTell && !level.listingFailed) {
    handle.Close();
    path[stem] = '\0';
    ReportListingFailure(state, stem, result.error, sink);
  }
  return WalkOutcome::kCompleted;
}

// Walks the start directory, the bottom level of the walk stack. Each directory stays open
// for the whole of its walk, so that both of its enumerations read the directory that was
// opened, and its subdirectories and files are opened relative to it: nothing that is
// renamed or replaced by a link during the walk can lead it out of the tree. A directory's
// level stays on the stack while its subdirectories are walked, each completely (depth
// first) before the next, and its own files are scanned when they all are.
WalkOutcome WalkLevels(SearchState& state, FileConsumer& consumer, ResultSink& sink) {
  char* const path = state.searchDir;
  WalkStack& levels = state.walkStack;
  const bool subdirectories = state.options.searchSubdirectories != 0;
  FILEFINDBUF3 found;
  // How many levels deep the directory is that the wait watch names; 0 when it names
  // something else. Noted when the walk turns to a level, not for each of its entries.
  std::size_t notedDepth = 0;
  while (!levels.empty()) {
    WalkLevel& level = levels.back();
    // What a wait for the file system's server here is a wait for: this directory.
    if (notedDepth != levels.size()) {
      NoteWaitSubject(DirectoryPath(path, level.stem));
      notedDepth = levels.size();
    }
    if (subdirectories) {
      const Next next = NextSubdirectory(state, level, found, sink);
      if (next == Next::kOutOfMemory)
        return WalkOutcome::kOutOfMemory;
      if (next == Next::kUnlistable) {
        levels.pop_back();
        continue;
      }
      if (next == Next::kEntry) {
        const std::size_t stem = level.stem;
        // Only a plain directory is walked: the attribute word must be exactly
        // FILE_DIRECTORY. A path that would not fit is skipped.
        if (os::IsDotOrDotDot(found.achName) || found.attrFile != FILE_DIRECTORY ||
            stem + found.cchName > kMaxPathBytes) {
          continue;
        }
        PutAt(path, stem, std::string_view(found.achName, found.cchName));
        NoteWaitSubject(std::string_view(path, stem + found.cchName));
        notedDepth = 0;
        // Opened as the directory it was listed as; one that cannot be is said and passed
        // over, unless it is no longer there as listed.
        os::Directory subdirectory;
        const os::FindResult opened = os::OpenDirectory(level.directory.get(), found.achName,
                                                        os::Reach::kBelowParent, subdirectory);
        const Unread unread =
            opened.Ok() ? Unread::kPassOver : Judge(Step::kOpenSubdirectory, opened);
        if (unread == Unread::kEndWalk)
          return WalkOutcome::kOutOfMemory;
        // A name found on disk is a directory whatever it ends with: its stem always takes
        // a separator.
        path[stem + found.cchName] = '/';
        if (!opened.Ok()) {
          if (unread == Unread::kTell)
            ReportListingFailure(state, stem + found.cchName + 1, opened.error, sink);
          continue;
        }
        if (!PushLevel(levels, WalkLevel{std::move(subdirectory), {}, stem + found.cchName + 1}))
          return WalkOutcome::kOutOfMemory;
        consumer.Entered();
        continue;
      }
    }
    if (const WalkOutcome outcome = ScanFiles(state, level, consumer, sink);
        outcome != WalkOutcome::kCompleted) {
      return outcome;
    }
    levels.pop_back();
  }
  return WalkOutcome::kCompleted;
}

}  // namespace

WalkOutcome WalkDirectory(SearchState& state, std::size_t length, FileConsumer& consumer,
                          ResultSink& sink) {
  char* const path = state.searchDir;
  assert(length > 0 && length <= kMaxPathBytes);
  // A path that ends in ':' is a drive-style stem, and this host has no drives: it names no
  // directory and yields no file.
  if (path[length - 1] == ':')
    return WalkOutcome::kCompleted;
  // Each search asks afresh which devices hold made-up files.
  os::ForgetFileSystems();
  // The start directory is opened by its path as typed (through links, if it names one).
  path[length] = '\0';
  os::Directory start;
  if (const os::FindResult opened = os::OpenDirectory(AT_FDCWD, path, os::Reach::kByPath, start);
      !opened.Ok()) {
    const Unread unread = Judge(Step::kOpenStart, opened);
    if (unread == Unread::kTell) {
      ++state.summary.listingsFailed;
      sink.StartDirectoryUnreadable(std::string_view(path, length), opened.error.number);
    }
    return unread == Unread::kEndWalk ? WalkOutcome::kOutOfMemory : WalkOutcome::kCompleted;
  }
  // The stem is the path and a separator, or the path itself when it already ends in one
  // (the root).
  std::size_t stem = length;
  if (path[length - 1] != '/')
    path[stem++] = '/';
  const int startFd = start.get();
  WalkStack& levels = state.walkStack;
  assert(levels.empty());
  if (!PushLevel(levels, WalkLevel{std::move(start), {}, stem}))
    return WalkOutcome::kOutOfMemory;
  consumer.Begin(startFd, state.options.searchSubdirectories != 0);
  WalkOutcome outcome = WalkLevels(state, consumer, sink);
  // A walk cut short closes what it still holds, innermost first.
  while (!levels.empty())
    levels.pop_back();
  // Files still held ahead are scanned now, in the order the walk found them (but for a
  // walk the sink stopped).
  if (outcome == WalkOutcome::kStopped)
    consumer.Abandon();
  else if (consumer.Finish() == ScanOutcome::kStop)
    outcome = WalkOutcome::kStopped;
  return outcome;
}

}  // namespace tessik
