// Compiles a search string as a search does, for tests of what the pattern does.
#pragma once

#include <span>
#include <string>

#include "recording_surface.h"
#include "search/pattern.h"

namespace tessik::testing {

// `dialog` receives the compiler's messages.
inline CompiledPattern Compile(std::string searchText, int caseSensitive, int absolute,
                               RecordingSurface& dialog) {
  CompiledPattern pattern;
  CompilePattern(dialog, caseSensitive, absolute,
                 std::span<char>(searchText.data(), searchText.size()), pattern);
  return pattern;
}

inline CompiledPattern Compile(std::string searchText, int caseSensitive = 1, int absolute = 0) {
  RecordingSurface dialog;
  return Compile(std::move(searchText), caseSensitive, absolute, dialog);
}

}  // namespace tessik::testing
