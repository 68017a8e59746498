// Reads a file as text, in the pieces that a 256-byte line read of a text-mode stream
// yields:
//   - a piece holds at most 255 characters and ends after the first newline, after the
//     255th character, or at the end of the file;
//   - a CR LF pair arrives as one LF (also when the pair straddles two reads); a lone CR
//     arrives unchanged; a Ctrl-Z that is the file's very last byte is not delivered;
//   - a read error ends the file, and the characters of the unfinished piece are dropped.
// NUL bytes are delivered like any other; the scanner decides what they mean.
//
// The file is read with read(2) into one large buffer that lives as long as the reader;
// pieces are views into it. No allocation and no system call happens per piece.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>

#include "search/limits.h"
#include "search/literal_finder.h"
#include "search/result_sink.h"

namespace tessik {

class PieceReader {
 public:
  static constexpr std::size_t kDefaultCapacity = std::size_t{256} * 1024;
  // The first read of a file asks for no more than this: a search that stops at a file's
  // first match (file names only) then copies no more of a long file than its start, and
  // most files end well within it anyway.
  static constexpr std::size_t kFirstFillBytes = std::size_t{64} * 1024;
  // The most reading time between two turns of the pacer (see Reset). Half the time within
  // which the dialog must show a change, so that a change made just after a repaint still
  // shows in time.
  static constexpr std::chrono::milliseconds kPacingInterval{25};

  // `capacity` is how many bytes one read asks for; at least kPieceBufferSize. Throws
  // std::bad_alloc when there is no memory for the buffer.
  explicit PieceReader(std::size_t capacity = kDefaultCapacity);
  // The same without an exception: without memory for it the reader has no buffer
  // (HasBuffer() false) and must not be used. For start-up, where the runtime may not even
  // have the memory to throw.
  PieceReader(std::size_t capacity, std::nothrow_t) noexcept;

  bool HasBuffer() const { return storage_ != nullptr; }

  // Starts on `fd` (not owned) at its current position, forgetting any earlier file. With a
  // `pacer`, its ReadingGoesOn() is called between two buffers whenever kPacingInterval has
  // passed since its last turn, also across files; the clock is read once per buffer.
  void Reset(int fd, ResultSink* pacer = nullptr);

  // Reset, for a file whose every byte is `whole`, read already (by a read-ahead): the
  // pieces come from a copy of it, and the file is not read again. At most the capacity.
  void ResetWithWhole(std::string_view whole, ResultSink* pacer = nullptr);

  // The next piece; false at the end of the file or after a read error. The view stays
  // valid until the next call of Next() or Reset().
  bool Next(std::string_view& piece);

  // Passes over the pieces in which `finder`'s chain does not stand, so that the next
  // Next() delivers the first piece that may hold it; false when no such piece is left.
  // When `skipped` is given and a piece is found, the number of pieces passed over is added
  // to it.
  bool SkipToCandidate(LiteralFinder& finder, long* skipped);

  // The most bytes one read asks for, and the most ResetWithWhole takes.
  std::size_t Capacity() const { return capacity_; }

  // Whether reading stopped on an error rather than at the end of the file.
  bool Failed() const { return failed_; }

 private:
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };

  // Reads until the buffer is full or the file has ended, so that at least a piece's worth
  // of bytes (which covers the look-ahead a CR or a final Ctrl-Z needs) is buffered.
  void Fill();

  // Gives the pacer its turn when one is due.
  void Pace();

  // Where the piece that holds `at` begins: pieces begin at begin_, after every newline,
  // and every 255 characters along a line.
  const char* PieceStartOf(const char* at) const;

  // The start of the last piece in the buffer that no byte still to be read can change.
  const char* LastSettledPieceStart() const;

  // The unread tail of one buffer-full is moved to just below the read area, so that every
  // read(2) lands on a page boundary. kHeadroom covers the longest such tail.
  static constexpr std::size_t kHeadroom = 4096;

  std::unique_ptr<char[], FreeDeleter> storage_;
  std::size_t capacity_;
  int fd_ = -1;
  // Invariant: storage_ <= begin_ <= end_ <= storage_ + kHeadroom + capacity_.
  // [begin_, end_) is read but not yet delivered.
  char* begin_ = nullptr;
  char* end_ = nullptr;
  std::size_t fillBytes_ = 0;  // what the next Fill reads up to, at most capacity_
  bool ended_ = true;          // read(2) returned 0 or failed: nothing more will come
  bool failed_ = false;
  ResultSink* pacer_ = nullptr;
  long long lastPaceNs_ = 0;  // CLOCK_MONOTONIC_COARSE at the pacer's last turn
};

}  // namespace tessik
