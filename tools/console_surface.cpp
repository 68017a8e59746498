#include "tools/console_surface.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/utf8.h"
#include "resources/tessik.h"

namespace tessik {
namespace {

// Writes all of `bytes`, across short writes and interruptions.
bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

ConsoleSurface::ConsoleSurface(std::string_view searchString, std::string_view fileSpec,
                               const SearchOptions& options, int outputFd, int errorFd)
    : searchString_(searchString),
      fileSpec_(fileSpec),
      options_(options),
      outputFd_(outputFd),
      errorFd_(errorFd) {}

ConsoleSurface::~ConsoleSurface() {
  Flush();
}

bool ConsoleSurface::Flush() {
  if (used_ > 0 && !outputFailed_)
    outputFailed_ = !WriteAll(outputFd_, buffer_, used_);
  used_ = 0;
  return !outputFailed_;
}

void ConsoleSurface::Put(std::string_view bytes) {
  if (bytes.size() > kBufferSize - used_) {
    Flush();
    if (bytes.size() > kBufferSize) {
      if (!outputFailed_)
        outputFailed_ = !WriteAll(outputFd_, bytes.data(), bytes.size());
      return;
    }
  }
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void ConsoleSurface::ShowMessage(std::string_view text) {
  // What was listed before the message comes before it on a shared terminal.
  Flush();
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
  return lines_++;
}

}  // namespace tessik
