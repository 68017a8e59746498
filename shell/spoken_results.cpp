#include "shell/spoken_results.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/pm/control_calls.h"
#include "platform/utf8.h"
#include "resources/tessik.h"
#include "search/messages.h"

namespace tessik {
namespace {

// Copies `text` into the record's buffer, cut at a character boundary where it is too
// long, with a zero.
void Write(ITEMDESCRIPTION& item, std::string_view text) {
  const std::size_t length = Utf8PrefixLength(text, item.bufferLength - 1);
  if (length > 0)
    std::memcpy(item.buffer, text.data(), length);
  item.buffer[length] = '\0';
}

}  // namespace

void AnnounceSearchEnd(HWND dialog, const FileIndex& files) {
  const HWND list = WinWindowFromID(dialog, IDL_RESULTS);
  const bool nothingFound = files.entries.empty() && pm::ListLineCount(list) == 1 &&
                            pm::ListLine(list, 0) == kNoMatchesLine;
  pm::EntryAnnounce(WinWindowFromID(dialog, IDE_STATUS),
                    nothingFound ? kNoMatchesLine : std::string_view());
}

MRESULT DescribeResultLine(HWND dialog, const FileIndex& files, const SearchOptions& options,
                           ITEMDESCRIPTION* item) {
  if (item == nullptr || item->buffer == nullptr || item->bufferLength == 0)
    return MRFROMLONG(FALSE);
  const HWND list = WinWindowFromID(dialog, IDL_RESULTS);
  const FileEntry* entry = FindFileEntry(files, item->index);
  if (entry == nullptr) {
    // Outside every group stand the separators and the "No Matches" line.
    if (pm::ListLine(list, item->index) != kSeparatorLine)
      return MRFROMLONG(FALSE);
    item->kind = ITEM_SEPARATOR;
    Write(*item, {});
    return MRFROMLONG(TRUE);
  }
  item->kind = ITEM_TEXT;
  if (item->index == entry->firstIndex) {
    Write(*item, {});
    return MRFROMLONG(TRUE);
  }
  std::string description;
  if (options.displayLineNumbers != 0) {
    // The line begins with its number ("%05ld "): read back, it loses its leading zeros.
    const std::string_view text = pm::ListLine(list, item->index);
    long number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc() && end != text.data())
      description = "line " + std::to_string(number) + " of ";
  }
  if (description.empty())
    description = "in ";
  description += entry->path;
  Write(*item, description);
  return MRFROMLONG(TRUE);
}

}  // namespace tessik
