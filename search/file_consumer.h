// Where the walk hands each file it finds, in walk order: the scanner, or a read-ahead put
// in front of it. The walk knows only this.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessik {

// A file as the walk hands it over: its path as listed, and the open directory it was
// found in, so that it is opened relative to that directory instead of by resolving the
// whole path again.
struct FoundFile {
  int directoryFd = AT_FDCWD;  // AT_FDCWD: the path is opened as it stands
  std::string_view path;       // zero-terminated (path.data()[path.size()] == '\0')
  std::size_t nameOffset = 0;  // where the name within `directoryFd` begins in `path`
  // Which directory listing of the walk it came from: the files of one listing share their
  // directory (a descriptor number alone may be used again for the next directory).
  std::uint64_t listing = 0;

  // A file known only by its path.
  static FoundFile ByPath(std::string_view path) { return {AT_FDCWD, path, 0, 0}; }
};

enum class ScanOutcome : int {
  kGoOn = 0,  // the walk goes on, whatever the file held or however its scan failed
  kStop = 1,  // the results can take nothing more: the search ends
};

class FileConsumer {
 public:
  virtual ~FileConsumer() = default;

  // The walk begins in the open directory `startFd`, which stays open until it ends;
  // `subdirectories`: it walks the tree below it too.
  virtual void Begin(int /*startFd*/, bool /*subdirectories*/) {}

  // The walk has opened one more directory below its start.
  virtual void Entered() {}

  // A file found by the walk. FoundFile's views are valid during the call only.
  virtual ScanOutcome Take(const FoundFile& found) = 0;

  // The walk has come to its end: whatever is still held is handed on, in order.
  virtual ScanOutcome Finish() { return ScanOutcome::kGoOn; }

  // The search ends early (the results were stopped, or the heap ran out): whatever is
  // still held goes unscanned.
  virtual void Abandon() {}
};

}  // namespace tessik
