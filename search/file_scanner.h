// Reads one file found by the walk and lists its matching pieces as a group: a separator
// line (between groups, never with File Names Only), the header line "*** File: " + path,
// then one result line per matching piece unless File Names Only is on.
#pragma once

#include <fcntl.h>

#include <string_view>

#include "platform/file_descriptor.h"
#include "search/search_state.h"
#include "shell/dialog_surface.h"

namespace tessik {

// How a file is opened for its scan. O_NONBLOCK: should a FIFO take the place of a listed
// file, opening it must not wait for a writer. It changes nothing for a regular file.
inline constexpr int kScanOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// `path` is zero-terminated (path.data()[path.size()] == '\0'). Failures are shown through
// `dialog` and never stop the walk. While the walk hands over the files of one directory,
// the file is opened relative to state.scanDirectoryFd.
void ScanFile(SearchState& state, std::string_view path, DialogSurface& dialog);

// Opens the file the way ScanFile does; the result may be closed (the open failed).
os::FileDescriptor OpenForScan(const SearchState& state, std::string_view path);

// ScanFile on a file already opened with kScanOpenFlags; a closed `file` is a file that
// could not be opened, and is reported as such.
void ScanOpenedFile(SearchState& state, std::string_view path, os::FileDescriptor file,
                    DialogSurface& dialog);

// Writes "%05ld " of `number` to `out` (room for 21 bytes); returns the bytes written.
std::size_t FormatLineNumber(long number, char* out);

}  // namespace tessik
