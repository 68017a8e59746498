#include "search/line_matcher.h"

namespace tessik {

bool MatchLine(std::string_view line, const CompiledPattern& pattern) {
  if (pattern.segments.empty())
    return false;
  std::size_t position = 0;
  bool anchored = false;
  for (const PatternSegment& segment : pattern.segments) {
    if (segment.skipCount == 0) {
      const std::string_view literal = segment.literal;
      if (anchored) {
        // The first occurrence from `position` must begin at `position`: that is the case
        // exactly when the literal stands there.
        if (line.substr(position, literal.size()) != literal)
          return false;
        position += literal.size();
      } else {
        const std::size_t found = line.find(literal, position);
        if (found == std::string_view::npos)
          return false;
        position = found + literal.size();
      }
      anchored = false;
    } else {
      if (line.size() - position < segment.skipCount)
        return false;
      position += segment.skipCount;
      anchored = true;
    }
  }
  return true;
}

}  // namespace tessik
