#include "tools/console_sink.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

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
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

}  // namespace

ConsoleSink::ConsoleSink(int outputFd, int errorFd)
    : outputFd_(outputFd), errorFd_(errorFd), flushEachGroup_(::isatty(outputFd) == 1) {}

void ConsoleSink::Flush() {
  const std::size_t size = std::exchange(used_, 0);
  Write(buffer_, size);
}

void ConsoleSink::Write(const char* bytes, std::size_t size) {
  if (const int error = WriteAll(outputFd_, bytes, size); error != 0)
    WriteFailed(error);
}

void ConsoleSink::WriteFailed(int error) {
  std::string line = "tessik-batch: cannot write the results: ";
  line.append(std::strerror(error)).push_back('\n');
  WriteAll(errorFd_, line.data(), line.size());
  std::exit(kWriteFailedStatus);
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

void ConsoleSink::ClearStatusSelection() {
  if (flushEachGroup_ && used_ > 0)
    Flush();
}

void ConsoleSink::ShowMessage(std::string_view text) {
  // What was listed before the message comes before it on a shared terminal.
  Flush();
  messagesShown_ = true;
  std::string line(text);
  line.push_back('\n');
  WriteAll(errorFd_, line.data(), line.size());
}

void ConsoleSink::ListingFailed(std::string_view path, int error) {
  std::string line = "tessik-batch: cannot read directory ";
  line.append(path).append(": ").append(std::strerror(error));
  ShowMessage(line);
}

int ConsoleSink::AppendLine(std::string_view text) {
  Put(text);
  Put("\n");
  return lines_++;
}

}  // namespace tessik
