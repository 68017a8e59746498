#include "search/file_scanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cassert>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/file_descriptor.h"
#include "search/line_matcher.h"
#include "search/messages.h"

namespace tessik {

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

namespace {

// Room for the widest line-number prefix: 19 digits of a long and the blank.
constexpr std::size_t kPrefixRoom = 24;

std::string_view UpToNul(std::string_view piece) {
  const void* nul = std::memchr(piece.data(), '\0', piece.size());
  return nul == nullptr ? piece : piece.substr(0, static_cast<const char*>(nul) - piece.data());
}

// Shows `message` followed by the file's path.
void ShowAboutFile(ResultSink& sink, std::string_view message, std::string_view path) {
  std::string text;
  text.reserve(message.size() + path.size());
  text.append(message).append(path);
  sink.ShowMessage(text);
}

bool IsExcluded(const SearchState& state, const struct stat& status) {
  return state.excludedFile.has_value() && state.excludedFile->device == status.st_dev &&
         state.excludedFile->inode == status.st_ino;
}

// Turns the matching pieces of one file into its group of lines.
class GroupWriter {
 public:
  GroupWriter(SearchState& state, std::string_view path, ResultSink& sink)
      : state_(state), path_(path), sink_(sink) {}

  enum class Next : int {
    kGoOn = 0,
    kDone = 1,     // File Names Only: nothing in the rest of the file can change anything
    kAbandon = 2,  // no memory for the file's entry: the scan ends here
  };

  // Looks at the piece numbered `pieceNumber`.
  [[nodiscard]] Next Take(long pieceNumber, std::string_view piece) {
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
      return Next::kGoOn;

    state_.noMatchesYet = 0;
    if (firstMatchInFile_) {
      if (state_.firstFile == 0 && options.fileNamesOnly == 0) {
        sink_.AppendLine(kSeparatorLine);
      } else {
        state_.firstFile = 0;
      }
      firstMatchInFile_ = false;
      char header[kHeaderPrefix.size() + kWalkBufferSize];
      std::memcpy(header, kHeaderPrefix.data(), kHeaderPrefix.size());
      std::memcpy(header + kHeaderPrefix.size(), path_.data(), path_.size());
      lastListIndex_ =
          sink_.AppendLine(std::string_view(header, kHeaderPrefix.size() + path_.size()));
      if (state_.keepFileIndex) {
        entry_ = AppendFileEntry(state_.fileIndex, path_, lastListIndex_);
        if (entry_ == nullptr) {
          sink_.ShowMessage(kUnableToAllocate);
          return Next::kAbandon;  // the header stays without an entry
        }
      }
    }
    if (options.fileNamesOnly != 0)
      return Next::kDone;
    std::size_t length = 0;
    if (options.displayLineNumbers != 0)
      length = FormatLineNumber(pieceNumber, resultLine_);
    std::memcpy(resultLine_ + length, display.data(), display.size());
    length += display.size();
    lastListIndex_ = sink_.AppendLine(std::string_view(resultLine_, length));
    return Next::kGoOn;
  }

  // Closes the group: its entry covers every line appended for the file.
  void Finish() {
    if (entry_ != nullptr)
      entry_->lastIndex = lastListIndex_;
  }

 private:
  SearchState& state_;
  std::string_view path_;
  ResultSink& sink_;
  bool firstMatchInFile_ = true;
  int lastListIndex_ = 0;  // the last line appended for this file (not the separator)
  FileEntry* entry_ = nullptr;
  char searchCopy_[kPieceBufferSize];
  char resultLine_[kPrefixRoom + kPieceBufferSize];
};

}  // namespace

os::FileDescriptor OpenForScan(const FoundFile& found) {
  const std::string_view path = found.path;
  assert(path.data()[path.size()] == '\0' && path.size() < kWalkBufferSize);
  assert(found.nameOffset <= path.size());
  return os::FileDescriptor(
      os::Current().openat(found.directoryFd, path.data() + found.nameOffset, kScanOpenFlags));
}

void ScanFile(SearchState& state, const FoundFile& found, ResultSink& sink) {
  ScanOpenedFile(state, found.path, OpenForScan(found), sink);
}

void ScanOpenedFile(SearchState& state, std::string_view path, os::FileDescriptor file,
                    ResultSink& sink, os::FileDescriptor* done) {
  assert(path.data()[path.size()] == '\0' && path.size() < kWalkBufferSize);
  // Only a stored regular file is read: the walk lists no other kind, and whatever has
  // taken a listed file's place since (a device, a FIFO, a directory, a link to a file that
  // the kernel makes up) could be endless or block. The verdict on the file's device is
  // kept, so asking costs no system call once its directory has been opened.
  struct stat status;
  if (file.IsOpen() && (os::Current().fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
                        os::IsGeneratedFileSystem(status.st_dev, file.get()))) {
    file.Close();
  }
  if (!file.IsOpen()) {
    ShowAboutFile(sink, kErrorOpeningFile, path);
    return;
  }
  if (IsExcluded(state, status)) {
    ShowAboutFile(sink, state.excludedFile->message, path);
    return;
  }
  sink.SetStatusText(path);

  GroupWriter group(state, path, sink);
  PieceReader& reader = state.reader;
  reader.Reset(file.get(), &sink);
  // Pieces that cannot hold the finder's literal cannot match: they are only counted, and
  // only when their numbers are shown.
  const bool skipping = state.finder.Usable();
  long pieceCounter = 0;
  long* const counter = state.options.displayLineNumbers != 0 ? &pieceCounter : nullptr;
  std::string_view piece;
  GroupWriter::Next next = GroupWriter::Next::kGoOn;
  while ((!skipping || reader.SkipToCandidate(state.finder, counter)) && reader.Next(piece)) {
    ++pieceCounter;
    next = group.Take(pieceCounter, piece);
    if (next != GroupWriter::Next::kGoOn)
      break;
  }
  if (next == GroupWriter::Next::kAbandon)
    return;  // the status field is left as it is
  if (done != nullptr)
    *done = std::move(file);
  else
    file.Close();
  sink.ClearStatusSelection();
  group.Finish();
}

}  // namespace tessik
