#include "search/file_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <cstdint>
#include <cstring>

#include "platform/file_descriptor.h"
#include "search/line_matcher.h"
#include "search/messages.h"
#include "search/wait_watch.h"

namespace tessik {

namespace {

std::string_view UpToNul(std::string_view piece) {
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  return nul == nullptr ? piece : piece.substr(0, static_cast<const char*>(nul) - piece.data());
}

bool IsExcluded(const SearchState& state, const struct stat& status) {
  return state.excludedFile.has_value() && state.excludedFile->device == status.st_dev &&
         state.excludedFile->inode == status.st_ino;
}

// Tells the sink about the matching pieces of one file.
class MatchReporter {
 public:
  MatchReporter(SearchState& state, ResultSink& sink) : state_(state), sink_(sink) {}

  // Looks at the piece numbered `pieceNumber`: kGoOn to read on, or why reading ends.
  [[nodiscard]] SinkAnswer Take(long pieceNumber, std::string_view piece) {
    const SearchOptions& options = state_.options;
    // The piece's text ends at a NUL byte; the rest of the piece is passed over.
    std::string_view display = UpToNul(piece);
    if (!display.empty() && display.back() == '\n')
      display.remove_suffix(1);
    std::string_view search = display;
    if (options.caseSensitive == 0) {
      std::memcpy(searchCopy_, display.data(), display.size());
      FoldToUpper(std::span<char>(searchCopy_, display.size()));
      search = std::string_view(searchCopy_, display.size());
    }
    if (!MatchLine(search, state_.pattern))
      return SinkAnswer::kGoOn;
    state_.noMatchesYet = 0;
    ++state_.summary.linesListed;
    if (!matched_) {
      matched_ = true;
      ++state_.summary.filesListed;
    }
    const SinkAnswer answer = sink_.MatchedLine(pieceNumber, display);
    // With File Names Only nothing in the rest of the file can change anything: it ends as
    // a file read to its end.
    if (answer == SinkAnswer::kGoOn && options.fileNamesOnly != 0)
      finishedEarly_ = true;
    return answer;
  }

  bool FinishedEarly() const { return finishedEarly_; }

 private:
  SearchState& state_;
  ResultSink& sink_;
  bool finishedEarly_ = false;
  bool matched_ = false;  // a piece of the file has matched
  char searchCopy_[kPieceBufferSize];
};

}  // namespace

ScanOutcome ScanFile(SearchState& state, const FoundFile& found, ResultSink& sink) {
  const std::string_view path = found.path;
  assert(path.data()[path.size()] == '\0' && path.size() < kWalkBufferSize);
  assert(found.nameOffset <= path.size());
  // What a wait for the file system's server is a wait for, from its open to its last read.
  NoteWaitSubject(path);
  return ScanOpenedFile(
      state, path, os::OpenFile(found.directoryFd, path.data() + found.nameOffset, kScanOpenFlags),
      sink);
}

ScanOutcome ScanOpenedFile(SearchState& state, std::string_view path,
                           os::Result<os::FileDescriptor> opened, ResultSink& sink,
                           os::FileDescriptor* done, const FileAhead* ahead) {
  assert(path.data()[path.size()] == '\0' && path.size() < kWalkBufferSize);
  os::FileDescriptor& file = opened.value;
  os::Error error = opened.error;
  // Only a stored regular file is read: the walk lists no other kind, and whatever has
  // taken a listed file's place since (a device, a FIFO, a directory, a link to a file that
  // the kernel makes up) could be endless or block; the system gives no reason for that.
  // The verdict on the file's device is kept, so asking costs no system call once its
  // directory has been opened. A status asked ahead, after the file's bytes were read, is
  // as fresh as the scan's own.
  os::Result<struct stat> status;
  if (file.IsOpen()) {
    if (ahead != nullptr && ahead->status != nullptr)
      status.value = *ahead->status;
    else
      status = os::StatusOf(file.get());
    error = status.error;
    if (!status.Ok() || !S_ISREG(status.value.st_mode) ||
        os::IsGeneratedFileSystem(status.value.st_dev, file.get())) {
      file.Close();
    }
  }
  if (!file.IsOpen()) {
    ++state.summary.filesNotOpened;
    sink.CannotOpenFile(path, error.number);
    return ScanOutcome::kGoOn;
  }
  if (IsExcluded(state, status.value)) {
    ++state.summary.filesExcluded;
    ShowAboutPath(sink, state.excludedFile->message, path);
    return ScanOutcome::kGoOn;
  }
  sink.SetStatusText(path);
  SinkAnswer answer = sink.BeginFile(path);

  MatchReporter reporter(state, sink);
  PieceReader& reader = state.reader;
  if (ahead != nullptr && ahead->start != nullptr && ahead->startBytes <= reader.Capacity() &&
      static_cast<std::uint64_t>(status.value.st_size) == ahead->startBytes) {
    reader.ResetWithWhole(std::string_view(ahead->start, ahead->startBytes), &sink);
  } else {
    reader.Reset(file.get(), &sink);
  }
  // Pieces that cannot hold the finder's chain cannot match: they are only counted, and
  // only when their numbers are shown.
  const bool skipping = state.finder.Usable();
  long pieceCounter = 0;
  long* const counter = state.options.displayLineNumbers != 0 ? &pieceCounter : nullptr;
  std::string_view piece;
  while (answer == SinkAnswer::kGoOn && !reporter.FinishedEarly() &&
         (!skipping || reader.SkipToCandidate(state.finder, counter)) && reader.Next(piece)) {
    ++pieceCounter;
    answer = reporter.Take(pieceCounter, piece);
  }
  if (answer == SinkAnswer::kGoOn) {
    if (done != nullptr)
      *done = std::move(file);
    else
      file.Close();
    answer = sink.EndFile();
  }
  // A file the sink did not want ends here, its status text left as it is.
  return answer == SinkAnswer::kStop ? ScanOutcome::kStop : ScanOutcome::kGoOn;
}

}  // namespace tessik
