// Whether one line matches a compiled pattern.
//
// Each literal is taken at its first occurrence at or after the current position; after a
// run of `?` (which consumes exactly its count of characters) the next literal must begin
// right there. There is no backtracking, and whatever follows the last segment is ignored.
#pragma once

#include <string_view>

#include "search/pattern.h"

namespace tessik {

// `line` is the search copy of a piece: folded when Case Sensitive is off, without its
// final newline, compared byte for byte. An empty pattern matches nothing.
bool MatchLine(std::string_view line, const CompiledPattern& pattern);

}  // namespace tessik
