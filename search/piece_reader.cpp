#include "search/piece_reader.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/os.h"

namespace tessik {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kPageSize = 4096;

std::size_t RoundUpToPage(std::size_t bytes) {
  return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}

// The number of pieces in [from, to); both are piece starts and no byte between them is
// still to be read.
long CountPieces(const char* from, const char* to) {
  long pieces = 0;
  const char* line = from;
  while (line < to) {
    const char* newline = static_cast<const char*>(std::memchr(line, '\n', to - line));
    if (newline == nullptr) {
      // Part of one long line: whole pieces of 255 characters up to `to`.
      pieces += (to - line) / static_cast<long>(kMaxPieceChars);
      break;
    }
    // A line of n characters (its CR LF read as one LF) gives n / 255 + 1 pieces.
    long characters = newline - line;
    if (characters > 0 && newline[-1] == '\r')
      --characters;
    pieces += characters / static_cast<long>(kMaxPieceChars) + 1;
    line = newline + 1;
  }
  return pieces;
}

}  // namespace

static_assert(kPieceBufferSize <= 4096, "the headroom must hold an unread tail");

PieceReader::PieceReader(std::size_t capacity)
    : capacity_(capacity < kPieceBufferSize ? kPieceBufferSize : capacity) {
  char* storage =
      static_cast<char*>(std::aligned_alloc(kPageSize, RoundUpToPage(kHeadroom + capacity_)));
  if (storage == nullptr)
    throw std::bad_alloc();
  storage_.reset(storage);
  begin_ = end_ = storage_.get() + kHeadroom;
}

void PieceReader::Reset(int fd) {
  fd_ = fd;
  begin_ = end_ = storage_.get() + kHeadroom;
  ended_ = false;
  failed_ = false;
}

void PieceReader::Fill() {
  char* const readArea = storage_.get() + kHeadroom;
  const std::size_t tail = static_cast<std::size_t>(end_ - begin_);
  assert(tail < kPieceBufferSize);
  std::memmove(readArea - tail, begin_, tail);
  begin_ = readArea - tail;
  end_ = readArea;
  char* const limit = readArea + capacity_;
  while (static_cast<std::size_t>(end_ - begin_) < kPieceBufferSize) {
    const ssize_t got = os::Current().read(fd_, end_, static_cast<std::size_t>(limit - end_));
    if (got > 0) {
      end_ += got;
    } else if (got == 0) {
      ended_ = true;
      // Only now is the buffered last byte known to be the file's last byte.
      if (end_ > begin_ && end_[-1] == kCtrlZ)
        --end_;
      return;
    } else if (errno != EINTR) {
      ended_ = true;
      failed_ = true;
      return;
    }
  }
}

bool PieceReader::Next(std::string_view& piece) {
  if (!ended_ && static_cast<std::size_t>(end_ - begin_) < kPieceBufferSize)
    Fill();
  const std::size_t available = static_cast<std::size_t>(end_ - begin_);
  if (available == 0)
    return false;
  // Unless the file has ended, `available` >= kPieceBufferSize here, so every byte the
  // decision below looks at (up to index kMaxPieceChars) is buffered.
  const std::size_t scan = available < kPieceBufferSize ? available : kPieceBufferSize;
  const char* const newline = static_cast<const char*>(std::memchr(begin_, '\n', scan));
  std::size_t length;    // characters the piece delivers
  std::size_t consumed;  // bytes of the file it takes
  if (newline != nullptr) {
    const std::size_t at = static_cast<std::size_t>(newline - begin_);
    if (at > 0 && begin_[at - 1] == '\r') {
      begin_[at - 1] = '\n';  // CR LF arrives as LF: at most 254 characters and the LF
      length = at;
      consumed = at + 1;
    } else if (at < kMaxPieceChars) {
      length = consumed = at + 1;
    } else {
      length = consumed = kMaxPieceChars;  // 255 characters; the LF starts the next piece
    }
  } else if (available >= kMaxPieceChars) {
    length = consumed = kMaxPieceChars;
  } else {
    // The last characters of the file, with no newline. After a read error they belong to a
    // piece that was never finished.
    assert(ended_);
    if (failed_) {
      begin_ = end_;
      return false;
    }
    length = consumed = available;
  }
  piece = std::string_view(begin_, length);
  begin_ += consumed;
  return true;
}

}  // namespace tessik

namespace tessik {

const char* PieceReader::PieceStartOf(const char* at) const {
  const void* newline = memrchr(begin_, '\n', static_cast<std::size_t>(at - begin_));
  const char* anchor = newline == nullptr ? begin_ : static_cast<const char*>(newline) + 1;
  return anchor + (at - anchor) / static_cast<long>(kMaxPieceChars) * kMaxPieceChars;
}

const char* PieceReader::LastSettledPieceStart() const {
  // A newline ends a piece whatever follows it. Along a line, a piece of 255 characters is
  // settled only once the byte after it has been read (a CR LF there would end it one byte
  // later), so the piece start chosen lies before end_.
  const void* newline = memrchr(begin_, '\n', static_cast<std::size_t>(end_ - begin_));
  const char* anchor = newline == nullptr ? begin_ : static_cast<const char*>(newline) + 1;
  if (end_ - anchor < static_cast<long>(kPieceBufferSize))
    return anchor;
  return anchor + (end_ - anchor - 1) / static_cast<long>(kMaxPieceChars) * kMaxPieceChars;
}

bool PieceReader::SkipToCandidate(const LiteralFinder& finder, long* skipped) {
  for (;;) {
    if (!ended_ && static_cast<std::size_t>(end_ - begin_) < kPieceBufferSize)
      Fill();
    if (begin_ == end_)
      return false;
    const char* const hit = finder.Find(begin_, end_);
    const char* start;
    if (hit != nullptr) {
      start = PieceStartOf(hit);
    } else if (ended_) {
      begin_ = end_;  // nothing left can match; the count no longer matters
      return false;
    } else {
      start = LastSettledPieceStart();
    }
    if (skipped != nullptr)
      *skipped += CountPieces(begin_, start);
    begin_ += start - begin_;
    // The candidate's piece is delivered once all of it (and the byte after it) is here.
    if (hit != nullptr && (ended_ || static_cast<std::size_t>(end_ - begin_) >= kPieceBufferSize)) {
      return true;
    }
  }
}

}  // namespace tessik
