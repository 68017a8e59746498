// Reads the entries of an open directory through the OS seam's getdents, a buffer at a
// time, and hands them out one by one. One reader serves many listings one after another:
// its buffer is made at the first Start and kept, so that a walk allocates nothing once it
// has reached its deepest level.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>

#include "platform/os_error.h"

namespace tessik::os {

class DirectoryEntries {
 public:
  // What one getdents call may fill: as much as the C library's own directory streams read
  // at a time, so that a large directory costs as few calls.
  static constexpr std::size_t kBufferBytes = std::size_t{32} * 1024;

  // Begins reading the open directory `fd` (the caller's) from its present position; false
  // when the buffer cannot be made (the heap is exhausted).
  [[nodiscard]] bool Start(int fd);

  // The next entry, valid until the following call; nullptr at the end of the listing or
  // when reading it failed (Error() then says why).
  const dirent64* Next();

  // Why the read that ended the listing failed; none when the listing came to its end.
  os::Error Failure() const { return error_; }

  // Whether the listing has come to its end and came whole in one read: its bytes are all
  // still in the buffer, and Replay can hand them out again without reading the directory.
  bool CameWhole() const { return fd_ < 0 && !error_.Failed() && reads_ == 1; }

  // Hands out the entries of the listing that came whole once more, from its first.
  void Replay();

 private:
  // Positions in buffer_: next_ <= filled_ <= kBufferBytes. The bytes [next_, filled_) are
  // whole records that getdents gave and that have not been handed out yet.
  std::unique_ptr<char[]> buffer_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
  std::size_t reads_ = 0;  // reads that gave entries since Start
  std::size_t whole_ = 0;  // the bytes the first of them gave
  int fd_ = -1;            // -1 once the listing has ended
  os::Error error_;
};

}  // namespace tessik::os
