/*
 * Answers a search's reads of entry fields and check boxes from fixed operands and options, and
 * gathers its result lines in a buffer for the output descriptor. Lines pass through Put, which
 * writes the buffer out when the next piece does not fit; a message, or on a terminal
 * ClearStatusSelection, empties it sooner. A failed write of results ends the process, while a
 * failed write of a message is ignored.
 */
#include "tools/console_surface.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/utf8.h"
#include "resources/tessik.h"

namespace tessik {
namespace {

// Writes all of `bytes`, across short writes and interruptions; 0, or the errno of the
// write that failed, taken at once (anything called later may change errno).
int WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      const int error = errno;
      if (error == EINTR)
        continue;
      return error;
    }
    // A short write leaves a rest: if 60 of 100 bytes were taken, the next round offers the last
    // 40.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

// Both operands are kept as views, so their characters must outlive this object.
ConsoleSurface::ConsoleSurface(std::string_view searchString, std::string_view fileSpec,
                               const SearchOptions& options, int outputFd, int errorFd)
    : searchString_(searchString),
      fileSpec_(fileSpec),
      options_(options),
      outputFd_(outputFd),
      errorFd_(errorFd),
      flushEachGroup_(::isatty(outputFd) == 1) {}

void ConsoleSurface::Flush() {
  const std::size_t size = std::exchange(used_, 0);
  Write(buffer_, size);
}

void ConsoleSurface::Write(const char* bytes, std::size_t size) {
  if (const int error = WriteAll(outputFd_, bytes, size); error != 0)
    WriteFailed(error);
}

void ConsoleSurface::WriteFailed(int error) {
  std::string line = "tessik-batch: cannot write the results: ";
  line.append(std::strerror(error)).push_back('\n');
  WriteAll(errorFd_, line.data(), line.size());
  // Does not return, so Put and Flush need no failure path; destructors of automatic objects do
  // not run.
  std::exit(kWriteFailedStatus);
}

void ConsoleSurface::Put(std::string_view bytes) {
  // used_ never exceeds kBufferSize, so the subtraction cannot wrap. With 65000 bytes held, 536
  // are free: a piece of 600 flushes first, then starts the buffer anew. One larger than the whole
  // buffer is written directly, after the flush to keep the order.
  if (bytes.size() > kBufferSize - used_) {
    Flush();
    if (bytes.size() > kBufferSize) {
      Write(bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void ConsoleSurface::ClearStatusSelection() {
  if (flushEachGroup_ && used_ > 0)
    Flush();
}

void ConsoleSurface::ShowMessage(std::string_view text) {
  // What was listed before the message comes before it on a shared terminal.
  Flush();
  messagesShown_ = true;
  std::string line(text);
  line.push_back('\n');
  WriteAll(errorFd_, line.data(), line.size());
}

int ConsoleSurface::ReadEntryField(int controlId, std::span<char> buffer) {
  if (buffer.empty())
    return 0;
  const std::string_view text = controlId == IDE_SEARCH_STRING ? searchString_
                                : controlId == IDE_FILE_SPEC   ? fileSpec_
                                                               : std::string_view();
  // An entry field holds no NUL: its text ends at the first one.
  const std::string_view field = text.substr(0, text.find('\0'));
  // One byte is kept for the NUL, and a character that would be split is dropped: "a\xc3\xa9" read
  // into 3 bytes gives "a" and returns 1.
  const std::size_t length = Utf8PrefixLength(field, buffer.size() - 1);
  std::memcpy(buffer.data(), field.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

int ConsoleSurface::ReadCheckBox(int controlId) {
  switch (controlId) {
    case IDC_CASE_SENSITIVE:
      return options_.caseSensitive;
    case IDC_SUBDIRECTORIES:
      return options_.searchSubdirectories;
    case IDC_ABSOLUTE:
      return options_.absoluteSearchString;
    case IDC_FILE_NAMES_ONLY:
      return options_.fileNamesOnly;
    case IDC_LINE_NUMBERS:
      return options_.displayLineNumbers;
    default:
      return 0;
  }
}

int ConsoleSurface::AppendLine(std::string_view text) {
  Put(text);
  Put("\n");
  // The result is the line's zero-based index, counted since the list was last emptied.
  return lines_++;
}

}  // namespace tessik
