// Names for the rows of parameterised tests, so that a failing row reads as what it is
// rather than as an index or the bytes of its parameter.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/allocation.h"

namespace tessik::testing {

// `text` spelt in letters, digits and words: "a*b?" becomes "aStarbAny". Long texts keep
// their first bytes and their length.
inline std::string NameFromText(std::string_view text) {
  constexpr std::size_t kLongest = 24;
  constexpr std::size_t kKept = 8;
  if (text.empty())
    return "Empty";
  const std::string_view shown = text.size() > kLongest ? text.substr(0, kKept) : text;
  std::string name;
  for (const char c : shown) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name.push_back(c);
      continue;
    }
    switch (c) {
      case '*':
        name += "Star";
        break;
      case '?':
        name += "Any";
        break;
      case '.':
        name += "Dot";
        break;
      case '/':
        name += "Slash";
        break;
      case '\\':
        name += "Backslash";
        break;
      case ':':
        name += "Colon";
        break;
      case ' ':
        name += "Blank";
        break;
      case '-':
        name += "Dash";
        break;
      case '_':
        name += "Underscore";
        break;
      default: {
        constexpr char kHex[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(c);
        name += "x";
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0xF]);
      }
    }
  }
  if (shown.size() < text.size())
    name += "Length" + std::to_string(text.size());
  return name;
}

inline std::string SiteName(AllocationSite site) {
  switch (site) {
    case AllocationSite::kPatternSegment:
      return "PatternSegment";
    case AllocationSite::kPatternLiteral:
      return "PatternLiteral";
    case AllocationSite::kFileEntry:
      return "FileEntry";
    case AllocationSite::kListLine:
      return "ListLine";
    case AllocationSite::kWalkLevel:
      return "WalkLevel";
    case AllocationSite::kListing:
      return "Listing";
    case AllocationSite::kReadAhead:
      return "ReadAhead";
  }
  return "UnknownSite";
}

}  // namespace tessik::testing

namespace tessik {

// How a test prints a site it is given as its parameter.
inline void PrintTo(AllocationSite site, std::ostream* os) {
  *os << testing::SiteName(site);
}

}  // namespace tessik
