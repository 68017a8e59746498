// Whether one line matches a compiled pattern.
//
// The pattern is cut at each `*` into runs: literals and runs of `?` that stand at fixed
// distances from each other. A line matches when the runs fit in it in order, none
// overlapping the one before it. Each run is taken at the leftmost place from the end of
// the one before where the whole run fits, which never loses a match: any later fit of it
// leaves less room for the runs after it. A pattern that begins with `?` is tied to the
// line's start; otherwise the match may begin and end anywhere.
#pragma once

#include <string_view>

#include "search/pattern.h"

namespace tessik {

// `line` is the search copy of a piece: folded when Case Sensitive is off, without its
// final newline, compared byte for byte. An empty pattern matches nothing.
bool MatchLine(std::string_view line, const CompiledPattern& pattern);

}  // namespace tessik
