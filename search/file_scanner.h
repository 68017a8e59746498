// Reads one file found by the walk and tells the sink about each piece that matches (with
// File Names Only, the first), between the file's begin and end.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_descriptor.h"
#include "search/result_sink.h"
#include "search/search_state.h"

namespace tessik {

// How a file is opened for its scan. O_NONBLOCK: should a FIFO take the place of a listed
// file, opening it must not wait for a writer. It changes nothing for a regular file.
inline constexpr int kScanOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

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
  kStop = 1,  // the sink can take nothing more: the search ends
};

// Failures are shown through `sink` and never stop the walk.
ScanOutcome ScanFile(SearchState& state, const FoundFile& found, ResultSink& sink);

// Opens the file the way ScanFile does; the result may be closed (the open failed).
os::FileDescriptor OpenForScan(const FoundFile& found);

// ScanFile on a file already opened with kScanOpenFlags; a closed `file` is a file that
// could not be opened, and is reported as such. With `done`, a file read to its end is
// handed back there instead of closed, for the caller to close.
ScanOutcome ScanOpenedFile(SearchState& state, std::string_view path, os::FileDescriptor file,
                           ResultSink& sink, os::FileDescriptor* done = nullptr);

}  // namespace tessik
