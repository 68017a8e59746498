#include "shell/spoken_results.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/utf8.h"
#include "resources/tessik.h"
#include "search/messages.h"

namespace tessik {
namespace {

// Enough of a line to hold the widest line number and the blank after it, or the longest
// of the program's own lines.
constexpr std::size_t kLineStartBytes = 32;
static_assert(kLineStartBytes > kNoMatchesLine.size());

// The first bytes of a line (all of a short one), and the line's whole length.
struct LineStart {
  char bytes[kLineStartBytes + 1] = {};
  std::size_t copied = 0;
  LONG length = 0;

  std::string_view View() const { return std::string_view(bytes, copied); }
  // Whether the line is exactly `text`.
  bool Is(std::string_view text) const {
    return static_cast<std::size_t>(length) == text.size() && View() == text;
  }
};

LineStart ReadLineStart(HWND list, LONG index) {
  LineStart start;
  start.length = LONGFROMMR(WinSendMsg(list, LM_QUERYITEMTEXTLENGTH, MPFROMLONG(index), nullptr));
  LISTITEMTEXT text{sizeof start.bytes, start.bytes};
  start.copied = static_cast<std::size_t>(
      LONGFROMMR(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROMLONG(index), MPFROMP(&text))));
  return start;
}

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
  const bool nothingFound =
      files.entries.empty() &&
      LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, nullptr, nullptr)) == 1 &&
      ReadLineStart(list, 0).Is(kNoMatchesLine);
  const std::string more(kNoMatchesLine);
  WinSendDlgItemMsg(dialog, IDE_STATUS, EM_ANNOUNCE, MPFROMP(nothingFound ? more.c_str() : nullptr),
                    nullptr);
}

MRESULT DescribeResultLine(HWND dialog, const FileIndex& files, const SearchOptions& options,
                           ITEMDESCRIPTION* item) {
  if (item == nullptr || item->buffer == nullptr || item->bufferLength == 0)
    return MRFROMLONG(FALSE);
  const HWND list = WinWindowFromID(dialog, IDL_RESULTS);
  const FileEntry* entry = FindFileEntry(files, item->index);
  if (entry == nullptr) {
    // Outside every group stand the separators and the "No Matches" line.
    if (!ReadLineStart(list, item->index).Is(kSeparatorLine))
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
    const LineStart start = ReadLineStart(list, item->index);
    const std::string_view text = start.View();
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
