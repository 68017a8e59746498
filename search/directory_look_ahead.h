// Brings the listings of the directories the walk will come to into memory ahead of it. In
// a tree that is not in memory, every directory the walk lists is a wait of its own, taken
// one after another on the search's thread. Here the kernel's workers look a name up in
// each directory found below the start: the lookup reads the directory's entries, so that
// the walk's own listing of it later comes from memory. The thread lists each directory so
// brought in (from memory, without waiting) to learn the next ones, depth first in listing
// order as the walk goes, and keeps a bounded number of directories ahead of the walk.
//
// Nothing found here reaches the walk, which opens and lists every directory itself as
// before: the order, the names and what they are stay the walk's own. The look-ahead
// stays below the start directory, through no symbolic link and on its file system only;
// it opens no file and reads no file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_descriptor.h"
#include "platform/io_ring.h"

namespace tessik {

class DirectoryLookAhead {
 public:
  // Lookups in flight at most.
  static constexpr unsigned kLookups = 16;
  // How many directories it may have looked up beyond those the walk has opened.
  static constexpr unsigned kMaxAhead = 512;
  // Room for the paths of the directories found and not looked up yet; a directory whose
  // subdirectories do not fit has only those that do looked up ahead.
  static constexpr std::size_t kPendingBytes = std::size_t{64} * 1024;
  // One read of a directory's entries.
  static constexpr std::size_t kListingBytes = std::size_t{32} * 1024;
  // The bit that marks this look-ahead's requests among the others on the ring.
  static constexpr std::uint64_t kTagBit = std::uint64_t{1} << 63;

  DirectoryLookAhead();
  ~DirectoryLookAhead();
  DirectoryLookAhead(const DirectoryLookAhead&) = delete;
  DirectoryLookAhead& operator=(const DirectoryLookAhead&) = delete;

  // Starts below the open directory `startFd` (duplicated: the caller keeps its own), from
  // its subdirectories. False when it cannot (no memory, no descriptor): the walk then
  // simply goes without it.
  bool Start(int startFd);
  // Gives back the descriptor and the buffers. The requests on the ring must be finished
  // (the ring gone, or every completion handed to Handle).
  void Stop();
  bool Running() const { return start_.IsOpen(); }

  // The walk has opened one more directory.
  void Entered() { ++entered_; }
  // A finished request whose tag carries kTagBit.
  void Handle(const os::RingCompletion& completion);
  // Lists what has been brought in and queues the next lookups on `ring`.
  void Step(os::IoRing& ring);

  // Directories looked up since Start (for tests).
  std::uint64_t LookedUp() const { return issued_; }

 private:
  struct Slot;

  void Expand(const char* path, std::size_t length);
  bool Push(const char* parent, std::size_t parentLength, const char* name, std::size_t nameLength);
  void Reverse(std::size_t from);

  os::FileDescriptor start_;
  bool unsupported_ = false;  // the kernel cannot make these lookups: none are queued
  std::uint64_t issued_ = 0;
  std::uint64_t entered_ = 0;

  std::unique_ptr<Slot[]> slots_;
  // Slots whose lookup has finished, newest last: listed first, as the walk, going depth
  // first, comes to the newest soonest.
  unsigned ready_[kLookups] = {};
  unsigned readyCount_ = 0;
  // Paths still to look up, as a stack of records: the path's bytes, then its length in
  // two bytes. A directory's subdirectories go on in reverse, so the first comes off
  // first. Invariant: pendingTop_ <= kPendingBytes, and the bytes below it are whole
  // records.
  std::unique_ptr<char[]> pending_;
  std::size_t pendingTop_ = 0;
  std::unique_ptr<char[]> listing_;
};

}  // namespace tessik
