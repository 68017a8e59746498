#include "search/directory_look_ahead.h"

#include <dirent.h>
#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/dos_find.h"
#include "search/limits.h"

namespace tessik {
namespace {

// The name looked up in each directory. Whether it is there or not (it hardly ever is),
// the lookup has read the directory's entries.
constexpr std::string_view kProbeName = "\x01look-ahead";

constexpr std::size_t kLengthBytes = 2;
static_assert(kMaxPathBytes < (1u << (8 * kLengthBytes)));

constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

struct DirectoryLookAhead::Slot {
  // A path relative to the start, then "/" and the probe name while it is looked up.
  char path[kMaxPathBytes + 1 + kProbeName.size() + 1];
  std::size_t length = 0;  // of the directory's path alone
  bool busy = false;
};

DirectoryLookAhead::DirectoryLookAhead() = default;
DirectoryLookAhead::~DirectoryLookAhead() = default;

bool DirectoryLookAhead::Start(int startFd) {
  assert(!Running());
  try {
    slots_ = std::make_unique<Slot[]>(kLookups);
    pending_ = std::make_unique_for_overwrite<char[]>(kPendingBytes);
    listing_ = std::make_unique_for_overwrite<char[]>(kListingBytes);
  } catch (const std::bad_alloc&) {
    Stop();
    return false;
  }
  start_ = os::FileDescriptor(os::Current().duplicate(startFd));
  if (!start_.IsOpen()) {
    Stop();
    return false;
  }
  issued_ = entered_ = 0;
  readyCount_ = 0;
  pendingTop_ = 0;
  // The walk has listed the start directory already: its subdirectories are known.
  Expand(".", 1);
  return true;
}

void DirectoryLookAhead::Stop() {
  start_.Close();
  slots_.reset();
  pending_.reset();
  listing_.reset();
  readyCount_ = 0;
  pendingTop_ = 0;
}

void DirectoryLookAhead::Handle(const os::RingCompletion& completion) {
  const auto index = static_cast<unsigned>(completion.tag & ~kTagBit);
  assert(slots_ != nullptr && index < kLookups && slots_[index].busy);
  if (completion.result >= 0)
    os::Current().close(completion.result);  // the probe name exists: nothing to keep
  if (completion.result >= 0 || completion.result == -ENOENT) {
    assert(readyCount_ < kLookups);
    ready_[readyCount_++] = index;
    return;
  }
  // Anything else (the directory gone or replaced, a link, another file system) is not
  // looked into; a kernel whose rings cannot make such lookups is not asked again.
  if (completion.result == -EINVAL)
    unsupported_ = true;
  slots_[index].busy = false;
}

void DirectoryLookAhead::Step(os::IoRing& ring) {
  if (!Running())
    return;
  while (readyCount_ > 0) {
    Slot& slot = slots_[ready_[--readyCount_]];
    slot.path[slot.length] = '\0';
    Expand(slot.path, slot.length);
    slot.busy = false;
  }
  bool queued = false;
  for (unsigned index = 0; index < kLookups && !unsupported_; ++index) {
    if (pendingTop_ == 0 || issued_ >= entered_ + kMaxAhead)
      break;
    Slot& slot = slots_[index];
    if (slot.busy)
      continue;
    // Pops the top record into the slot.
    std::uint16_t length;
    std::memcpy(&length, pending_.get() + pendingTop_ - kLengthBytes, kLengthBytes);
    assert(length + kLengthBytes <= pendingTop_);
    pendingTop_ -= kLengthBytes + length;
    std::memcpy(slot.path, pending_.get() + pendingTop_, length);
    slot.length = length;
    slot.path[length] = '/';
    std::memcpy(slot.path + length + 1, kProbeName.data(), kProbeName.size());
    slot.path[length + 1 + kProbeName.size()] = '\0';
    if (!ring.QueueLookup(start_.get(), slot.path, kTagBit | index))
      break;
    slot.busy = true;
    ++issued_;
    queued = true;
  }
  if (queued)
    ring.Submit();
}

void DirectoryLookAhead::Expand(const char* path, std::size_t length) {
  const os::Calls& calls = os::Current();
  os::FileDescriptor directory(calls.openatBeneath(start_.get(), path, kListFlags));
  if (!directory.IsOpen())
    return;
  const bool atStart = length == 1 && path[0] == '.';
  const std::size_t from = pendingTop_;
  bool room = true;
  while (room) {
    const ssize_t filled = calls.getdents(directory.get(), listing_.get(), kListingBytes);
    if (filled <= 0)
      break;
    for (ssize_t at = 0; at < filled && room;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing_.get() + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      if (entry->d_type != DT_DIR || os::IsDotOrDotDot(name))
        continue;
      // Without room, the rest go without a look-ahead.
      room = Push(path, atStart ? 0 : length, name, std::strlen(name));
    }
  }
  Reverse(from);
}

bool DirectoryLookAhead::Push(const char* parent, std::size_t parentLength, const char* name,
                              std::size_t nameLength) {
  const std::size_t length = parentLength == 0 ? nameLength : parentLength + 1 + nameLength;
  if (length > kMaxPathBytes || pendingTop_ + length + kLengthBytes > kPendingBytes)
    return false;
  char* at = pending_.get() + pendingTop_;
  if (parentLength != 0) {
    std::memcpy(at, parent, parentLength);
    at[parentLength] = '/';
    at += parentLength + 1;
  }
  std::memcpy(at, name, nameLength);
  const auto stored = static_cast<std::uint16_t>(length);
  std::memcpy(pending_.get() + pendingTop_ + length, &stored, kLengthBytes);
  pendingTop_ += length + kLengthBytes;
  return true;
}

// Puts the records above `from` in the reverse order: all their bytes reversed, then each
// record's bytes reversed back. Its length, which ended it, now begins it (reversed).
void DirectoryLookAhead::Reverse(std::size_t from) {
  char* const base = pending_.get();
  std::reverse(base + from, base + pendingTop_);
  for (std::size_t at = from; at < pendingTop_;) {
    std::uint16_t length;
    char bytes[kLengthBytes] = {base[at + 1], base[at]};
    std::memcpy(&length, bytes, kLengthBytes);
    const std::size_t end = at + kLengthBytes + length;
    assert(end <= pendingTop_);
    std::reverse(base + at, base + end);
    at = end;
  }
}

}  // namespace tessik
