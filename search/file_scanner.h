// Reads one file found by the walk and tells the sink about each piece that matches (with
// File Names Only, the first), between the file's begin and end.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/file_descriptor.h"
#include "search/file_consumer.h"
#include "search/result_sink.h"
#include "search/search_state.h"

namespace tessik {

// How a file is opened for its scan. O_NONBLOCK: should a FIFO take the place of a listed
// file, opening it must not wait for a writer. It changes nothing for a regular file.
inline constexpr int kScanOpenFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Failures are shown through `sink` and never stop the walk.
ScanOutcome ScanFile(SearchState& state, const FoundFile& found, ResultSink& sink);

// What a read-ahead has of a file it opened: its status, asked after its bytes were read,
// and the bytes one read gave from its start. A file whose status says it holds exactly
// those bytes is scanned from them, not read again.
struct FileAhead {
  const struct stat* status = nullptr;  // null: not asked ahead
  const char* start = nullptr;          // null: nothing read ahead
  std::size_t startBytes = 0;
};

// ScanFile on the outcome of the file's open with kScanOpenFlags: a file that could not be
// opened is reported with the open's error. With `done`, a file read to its end is handed
// back there instead of closed, for the caller to close; with `ahead`, what a read-ahead
// has of it.
ScanOutcome ScanOpenedFile(SearchState& state, std::string_view path,
                           os::Result<os::FileDescriptor> opened, ResultSink& sink,
                           os::FileDescriptor* done = nullptr, const FileAhead* ahead = nullptr);

// The scanner as the walk's consumer: each file is scanned at once.
class FileScanner final : public FileConsumer {
 public:
  FileScanner(SearchState& state, ResultSink& sink) : state_(state), sink_(sink) {}

  ScanOutcome Take(const FoundFile& found) override { return ScanFile(state_, found, sink_); }

  // ScanOpenedFile, for a consumer in front of the scanner that opened the file itself.
  ScanOutcome TakeOpened(std::string_view path, os::Result<os::FileDescriptor> opened,
                         os::FileDescriptor* done = nullptr, const FileAhead* ahead = nullptr) {
    return ScanOpenedFile(state_, path, std::move(opened), sink_, done, ahead);
  }

  ResultSink& Sink() { return sink_; }

 private:
  SearchState& state_;
  ResultSink& sink_;
};

}  // namespace tessik
