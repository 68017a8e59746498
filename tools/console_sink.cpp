#include "tools/console_sink.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "search/messages.h"

namespace tessik {
namespace {

// What every line on standard error begins with.
constexpr std::string_view kProgramPrefix = "tessik-batch: ";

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
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

ConsoleSink::ConsoleSink(int outputFd, int errorFd)
    : outputFd_(outputFd), errorFd_(errorFd), flushEachGroup_(::isatty(outputFd) == 1) {}

bool ConsoleSink::Flush() {
  const std::size_t size = std::exchange(used_, 0);
  Write(buffer_, size);
  return !failed_;
}

void ConsoleSink::Write(const char* bytes, std::size_t size) {
  if (failed_)
    return;
  if (const int error = WriteAll(outputFd_, bytes, size); error != 0) {
    failed_ = true;
    WriteMessage({"cannot write the results: ", std::strerror(error)});
  }
}

void ConsoleSink::Put(std::string_view bytes) {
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

SinkAnswer ConsoleSink::BeginFile(std::string_view path) {
  formatter_.BeginFile(path);
  return Answer();
}

SinkAnswer ConsoleSink::MatchedLine(long number, std::string_view text) {
  if (!formatter_.Grouped()) {
    if (formatter_.OpenGroup())
      PutLine(kSeparatorLine);
    PutLine(formatter_.Header());
  }
  if (formatter_.ListsLines())
    PutLine(formatter_.ResultLine(number, text));
  return Answer();
}

SinkAnswer ConsoleSink::EndFile() {
  if (flushEachGroup_ && used_ > 0)
    Flush();
  return Answer();
}

void ConsoleSink::NothingMatched() {
  PutLine(kNoMatchesLine);
}

void ConsoleSink::ShowMessage(std::string_view text) {
  WriteMessage({text});
}

void ConsoleSink::CannotOpenFile(std::string_view path, int error) {
  const std::string_view words = WordsOf(kErrorOpeningFile);
  if (error == 0)
    WriteMessage({words, " ", path});
  else
    WriteMessage({words, " ", path, ": ", std::strerror(error)});
}

void ConsoleSink::StartDirectoryUnreadable(std::string_view path, int error) {
  ListingFailed(path, error);
}

void ConsoleSink::ListingFailed(std::string_view path, int error) {
  WriteMessage({"cannot read directory ", path, ": ", std::strerror(error)});
}

void ConsoleSink::EndResults(const SearchSummary& summary) {
  summary_ = summary;
  if (!Flush())
    summary_->walk = WalkOutcome::kStopped;
}

void ConsoleSink::WriteMessage(std::initializer_list<std::string_view> parts) {
  // What was listed before the message comes before it where both streams go to one place.
  Flush();
  messagesShown_ = true;
  // One write of the whole line, put together without the heap: a message must get out
  // also when the heap is exhausted, and lines of two programs on one terminal stay whole.
  char line[kMaxMessageBytes];
  std::size_t used = 0;
  const auto add = [&](std::string_view part) {
    const std::size_t taken = std::min(part.size(), sizeof line - 1 - used);
    std::memcpy(line + used, part.data(), taken);
    used += taken;
  };
  add(kProgramPrefix);
  for (const std::string_view part : parts)
    add(part);
  line[used++] = '\n';
  WriteAll(errorFd_, line, used);
}

bool ConsoleSink::PutLine(std::string_view line) {
  Put(line);
  Put("\n");
  return !failed_;
}

}  // namespace tessik
