// Reads one file found by the walk and lists its matching pieces as a group: a separator
// line (between groups, never with File Names Only), the header line "*** File: " + path,
// then one result line per matching piece unless File Names Only is on.
#pragma once

#include <string_view>

#include "search/search_state.h"
#include "shell/dialog_surface.h"

namespace tessik {

// `path` is zero-terminated (path.data()[path.size()] == '\0'). Failures are shown through
// `dialog` and never stop the walk.
void ScanFile(SearchState& state, std::string_view path, DialogSurface& dialog);

// Writes "%05ld " of `number` to `out` (room for 21 bytes); returns the bytes written.
std::size_t FormatLineNumber(long number, char* out);

}  // namespace tessik
