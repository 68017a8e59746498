#include "platform/directory_entries.h"

#include <cassert>
#include <cerrno>
#include <new>

#include "platform/allocation.h"
#include "platform/os.h"

namespace tessik::os {

bool DirectoryEntries::Start(int fd) {
  next_ = filled_ = reads_ = whole_ = 0;
  error_ = {};
  fd_ = -1;
  if (buffer_ == nullptr) {
    // The kernel writes 8-byte aligned records from the buffer's start: the heap aligns
    // to at least that.
    if (!MayAllocate(AllocationSite::kListing))
      return false;
    try {
      buffer_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  fd_ = fd;
  return true;
}

void DirectoryEntries::Replay() {
  assert(CameWhole());
  next_ = 0;
  filled_ = whole_;
}

const dirent64* DirectoryEntries::Next() {
  assert(next_ <= filled_ && filled_ <= kBufferBytes);
  if (next_ == filled_) {
    if (fd_ < 0)
      return nullptr;
    ssize_t got;
    do {
      got = Current().getdents(fd_, buffer_.get(), kBufferBytes);
      error_ = got < 0 ? Error::Last() : Error();
    } while (error_.number == EINTR);
    next_ = filled_ = 0;
    if (got <= 0) {
      // Either its end or a failure part-way: the rest of the listing cannot be had.
      fd_ = -1;
      return nullptr;
    }
    filled_ = static_cast<std::size_t>(got);
    assert(filled_ <= kBufferBytes);
    if (++reads_ == 1)
      whole_ = filled_;
  }
  const auto* entry = reinterpret_cast<const dirent64*>(buffer_.get() + next_);
  assert(entry->d_reclen > 0 && next_ + entry->d_reclen <= filled_);
  next_ += entry->d_reclen;
  return entry;
}

}  // namespace tessik::os
