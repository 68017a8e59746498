#include "search/file_scanner.h"

#include <fcntl.h>

#include <cassert>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/file_descriptor.h"
#include "resources/tessik.h"
#include "search/line_matcher.h"
#include "search/messages.h"

namespace tessik {
namespace {

// Room for the widest line-number prefix: 19 digits of a long and the blank.
constexpr std::size_t kPrefixRoom = 24;

std::string_view UpToNul(std::string_view piece) {
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  return nul == nullptr ? piece : piece.substr(0, static_cast<const char*>(nul) - piece.data());
}

void ShowOpenError(DialogSurface& dialog, std::string_view path) {
  std::string text;
  text.reserve(kErrorOpeningFile.size() + path.size());
  text.append(kErrorOpeningFile).append(path);
  dialog.ShowMessage(text);
}

}  // namespace

std::size_t FormatLineNumber(long number, char* out) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
  assert(error == std::errc());
  const std::size_t count = static_cast<std::size_t>(end - digits);
  std::size_t at = 0;
  if (number < 0) {  // "%05ld" pads after the sign
    out[at++] = '-';
    for (std::size_t i = count - 1; i < 4; ++i)
      out[at++] = '0';
    std::memcpy(out + at, digits + 1, count - 1);
    at += count - 1;
  } else {
    for (std::size_t i = count; i < 5; ++i)
      out[at++] = '0';
    std::memcpy(out + at, digits, count);
    at += count;
  }
  out[at++] = ' ';
  return at;
}

void ScanFile(SearchState& state, std::string_view path, DialogSurface& dialog) {
  assert(path.data()[path.size()] == '\0' && path.size() < kWalkBufferSize);
  const SearchOptions& options = state.options;
  long pieceCounter = 0;
  int lastListIndex = 0;
  FileEntry* entry = nullptr;
  bool firstMatchInFile = true;

  // O_NONBLOCK: should a FIFO take the place of a listed file, opening it must not wait for
  // a writer. It changes nothing for a regular file.
  os::FileDescriptor file(
      os::Current().open(path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.IsOpen()) {
    ShowOpenError(dialog, path);
    return;
  }
  dialog.SetStatusText(path);

  char searchCopy[kPieceBufferSize];
  char resultLine[kPrefixRoom + kPieceBufferSize];
  std::string_view piece;
  state.reader.Reset(file.get());
  while (state.reader.Next(piece)) {
    ++pieceCounter;
    // The piece's text ends at a NUL byte; the rest of the piece is passed over.
    std::string_view display = UpToNul(piece);
    if (!display.empty() && display.back() == '\n')
      display.remove_suffix(1);
    std::string_view search = display;
    if (options.caseSensitive == 0) {
      std::memcpy(searchCopy, display.data(), display.size());
      FoldToUpper(std::span<char>(searchCopy, display.size()));
      search = std::string_view(searchCopy, display.size());
    }
    if (!MatchLine(search, state.pattern))
      continue;

    state.noMatchesYet = 0;
    if (firstMatchInFile) {
      if (state.firstFile == 0 && options.fileNamesOnly == 0) {
        dialog.AppendLine(kSeparatorLine);
      } else {
        state.firstFile = 0;
      }
      firstMatchInFile = false;
      char header[kHeaderPrefix.size() + kWalkBufferSize];
      std::memcpy(header, kHeaderPrefix.data(), kHeaderPrefix.size());
      std::memcpy(header + kHeaderPrefix.size(), path.data(), path.size());
      lastListIndex =
          dialog.AppendLine(std::string_view(header, kHeaderPrefix.size() + path.size()));
      entry = AppendFileEntry(state.fileIndex, path, lastListIndex);
      if (entry == nullptr) {
        dialog.ShowMessage(kUnableToAllocate);
        return;  // the header stays without an entry; the status field is left as it is
      }
    }
    if (options.fileNamesOnly != 0) {
      // Nothing that the rest of the file holds can change the list or the flags any more.
      break;
    }
    std::size_t length = 0;
    if (options.displayLineNumbers != 0)
      length = FormatLineNumber(pieceCounter, resultLine);
    std::memcpy(resultLine + length, display.data(), display.size());
    length += display.size();
    lastListIndex = dialog.AppendLine(std::string_view(resultLine, length));
  }
  file.Close();
  dialog.ClearStatusSelection();
  if (entry != nullptr)
    entry->lastIndex = lastListIndex;
}

}  // namespace tessik
