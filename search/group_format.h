// The lines of the result list as both front ends list them: for each file that matched, a
// separator line (between groups, never with File Names Only), the header line
// "*** File: " + path, then its result lines, each begun by its line number when numbers
// are shown; "***** No Matches Found *****" when nothing matched. The engine says what it
// found; this is the one place that knows how it reads.
#pragma once

#include <cstddef>
#include <string_view>

#include "search/limits.h"
#include "search/messages.h"
#include "search/search_options.h"

namespace tessik {

// Writes "%05ld " of `number` to `out` (room for 21 bytes); returns the bytes written.
std::size_t FormatLineNumber(long number, char* out);

class GroupFormatter {
 public:
  // A new search: no group listed yet.
  void Begin(const SearchOptions& options) {
    options_ = options;
    firstGroup_ = true;
  }

  // The scan of the file `path` begins (the view stays valid until the next file); its
  // group is not open yet.
  void BeginFile(std::string_view path) {
    path_ = path;
    grouped_ = false;
  }

  std::string_view Path() const { return path_; }

  // Whether the file's group has been opened (at its first match).
  bool Grouped() const { return grouped_; }

  // Opens the file's group; whether a separator line comes before its header: not before
  // the first group of the search, never with File Names Only.
  bool OpenGroup() {
    const bool separated = !firstGroup_ && options_.fileNamesOnly == 0;
    firstGroup_ = false;
    grouped_ = true;
    return separated;
  }

  // The header line of the file's group, valid until the next call.
  std::string_view Header();

  // Whether matching lines are listed under the header (not with File Names Only).
  bool ListsLines() const { return options_.fileNamesOnly == 0; }

  // The result line of the piece numbered `number` whose text is `text`, valid until the
  // next call.
  std::string_view ResultLine(long number, std::string_view text);

 private:
  // Room for the widest line-number prefix: 19 digits of a long, a sign and the blank.
  static constexpr std::size_t kPrefixRoom = 24;

  SearchOptions options_;
  bool firstGroup_ = true;
  std::string_view path_;  // the file being scanned
  bool grouped_ = false;   // its group has been opened
  char line_[kPrefixRoom + kHeaderPrefix.size() + kMaxPathBytes + 1];
};

}  // namespace tessik
