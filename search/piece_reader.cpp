#include "search/piece_reader.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/os.h"
#include "search/vector_width.h"

namespace tessik {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kPageSize = 4096;

std::size_t RoundUpToPage(std::size_t bytes) {
  return (bytes + kPageSize - 1) / kPageSize * kPageSize;
}

// Counts the lines and long-line pieces of [from, to) into `pieces`, where `lineStart` is
// where the current line (or piece run) began.
struct PieceCount {
  long pieces = 0;
  const char* lineStart;

  // The line that ends at `newline`: n characters (its CR LF read as one LF) give n / 255 + 1
  // pieces.
  void Line(const char* newline) {
    long characters = newline - lineStart;
    if (characters >= static_cast<long>(kMaxPieceChars)) {
      if (newline[-1] == '\r')
        --characters;
      pieces += characters / static_cast<long>(kMaxPieceChars);
    }
    ++pieces;
    lineStart = newline + 1;
  }

  // A chunk whose newlines `mask` marks, starting at `at`. Within one chunk only the line
  // that its first newline ends can be long, so a chunk costs one count and one rarely
  // taken test.
  void Chunk(const char* at, unsigned mask, int count) {
    Line(at + __builtin_ctz(mask));
    pieces += count - 1;
    lineStart = at + (31 - __builtin_clz(mask)) + 1;
  }
};

#if defined(__x86_64__)
__attribute__((target("avx2,popcnt"))) const char* CountWide(const char* at, const char* to,
                                                             PieceCount& count) {
  const __m256i newlines = _mm256_set1_epi8('\n');
  for (; to - at >= 32; at += 32) {
    const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), newlines)));
    if (mask != 0)
      count.Chunk(at, mask, __builtin_popcount(mask));
  }
  return at;
}
#endif

// The number of pieces in [from, to); both are piece starts and no byte between them is
// still to be read.
long CountPieces(const char* from, const char* to) {
  PieceCount count{0, from};
  const char* at = from;
#if defined(__x86_64__)
  if (WideVectorsEnabled())
    at = CountWide(at, to, count);
#endif
  for (; at < to; ++at) {
    if (*at == '\n')
      count.Line(at);
  }
  // Part of one long line: whole pieces of 255 characters up to `to`.
  return count.pieces + (to - count.lineStart) / static_cast<long>(kMaxPieceChars);
}

}  // namespace

static_assert(kPieceBufferSize <= 4096, "the headroom must hold an unread tail");

PieceReader::PieceReader(std::size_t capacity, std::nothrow_t) noexcept
    : capacity_(capacity < kPieceBufferSize ? kPieceBufferSize : capacity) {
  storage_.reset(
      static_cast<char*>(std::aligned_alloc(kPageSize, RoundUpToPage(kHeadroom + capacity_))));
  if (storage_ != nullptr)
    begin_ = end_ = storage_.get() + kHeadroom;
}

PieceReader::PieceReader(std::size_t capacity) : PieceReader(capacity, std::nothrow) {
  if (!HasBuffer())
    throw std::bad_alloc();
}

void PieceReader::Reset(int fd, ResultSink* pacer) {
  fd_ = fd;
  pacer_ = pacer;
  begin_ = end_ = storage_.get() + kHeadroom;
  fillBytes_ = capacity_ < kFirstFillBytes ? capacity_ : kFirstFillBytes;
  ended_ = false;
  failed_ = false;
}

void PieceReader::ResetWithWhole(std::string_view whole, ResultSink* pacer) {
  assert(whole.size() <= capacity_);
  Reset(-1, pacer);
  std::memcpy(end_, whole.data(), whole.size());
  end_ += whole.size();
  ended_ = true;
  // The file's last byte is known: a Ctrl-Z there is dropped as at the end of any read.
  if (end_ > begin_ && end_[-1] == kCtrlZ)
    --end_;
}

void PieceReader::Pace() {
  timespec now;
  if (os::Current().clockGettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
    return;
  const long long nowNs = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  if (nowNs - lastPaceNs_ < std::chrono::nanoseconds(kPacingInterval).count())
    return;
  lastPaceNs_ = nowNs;
  pacer_->ReadingGoesOn();
}

void PieceReader::Fill() {
  if (pacer_ != nullptr)
    Pace();
  char* const readArea = storage_.get() + kHeadroom;
  const std::size_t tail = static_cast<std::size_t>(end_ - begin_);
  assert(tail < kPieceBufferSize);
  std::memmove(readArea - tail, begin_, tail);
  begin_ = readArea - tail;
  end_ = readArea;
  char* const limit = readArea + fillBytes_;
  fillBytes_ = capacity_;
  // Reads on until the buffer is full or the file has ended: a short read usually means the
  // end is near, and knowing it early spares the search a look at the tail it would
  // otherwise have to keep for later.
  while (end_ < limit) {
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

bool PieceReader::SkipToCandidate(LiteralFinder& finder, long* skipped) {
  // Pieces passed over are counted only when the count is asked for, and only when it must
  // be: before their bytes leave the buffer, or once a candidate is found. A file in which
  // no candidate stands costs no count at all.
  const char* countFrom = begin_;
  for (;;) {
    if (!ended_ && static_cast<std::size_t>(end_ - begin_) < kPieceBufferSize) {
      if (skipped != nullptr)
        *skipped += CountPieces(countFrom, begin_);
      Fill();
      countFrom = begin_;
    }
    if (begin_ == end_)
      return false;
    const char* const hit = finder.Find(begin_, end_);
    const char* start;
    if (hit != nullptr) {
      start = PieceStartOf(hit);
    } else if (ended_) {
      begin_ = end_;
      return false;
    } else {
      start = LastSettledPieceStart();
    }
    begin_ += start - begin_;
    // The candidate's piece is delivered once all of it (and the byte after it) is here.
    if (hit != nullptr && (ended_ || static_cast<std::size_t>(end_ - begin_) >= kPieceBufferSize)) {
      if (skipped != nullptr)
        *skipped += CountPieces(countFrom, begin_);
      return true;
    }
  }
}

}  // namespace tessik
