// A kernel submission ring: opens and reads that the kernel carries out on its own workers
// while the thread goes on with other work. None of our code runs on those workers; the
// search stays on its one thread and only collects what they finish.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include <linux/openat2.h>

#include "platform/scoped_override.h"

struct io_uring;
struct io_uring_sqe;
struct stat;
struct statx;

namespace tessik::os {

// What one finished request reports: the tag it was queued with, and its result (a
// descriptor or a byte count, or a negative errno).
struct RingCompletion {
  std::uint64_t tag = 0;
  int result = 0;
};

// Told while the thread waits for a ring's request, so that the waiter can serve the window
// meanwhile and say what is waited for.
class RingWaitWatcher {
 public:
  // How often a wait that goes on is told of: often enough for the window to follow.
  static constexpr std::chrono::milliseconds kTick{25};

  virtual ~RingWaitWatcher() = default;
  // The wait has lasted `waited` so far; called every kTick while it lasts.
  virtual void StillWaiting(std::chrono::milliseconds waited) = 0;
  // The wait that StillWaiting was told of has ended.
  virtual void Answered() = 0;
};

// The watcher in force; none unless one has put itself there. Without one, a wait blocks
// until its request finishes.
RingWaitWatcher*& RingWaitWatcherInForce();

class ScopedRingWaitWatcher : public ScopedOverride<RingWaitWatcher*> {
 public:
  explicit ScopedRingWaitWatcher(RingWaitWatcher& watcher)
      : ScopedOverride(RingWaitWatcherInForce(), &watcher) {}
};

// How a ring carries out its requests.
enum class RingMode : int {
  // Every request goes straight to a kernel worker, taken from the ring by the kernel's
  // submission thread where there is more than one CPU: many requests at once, ahead of
  // the thread.
  kAhead = 0,
  // One request at a time, waited for: the kernel first tries it at once (a read the page
  // cache holds costs no worker), and hands it to a worker only where it would block.
  kOneAtATime = 1,
  // As kAhead, but handed over in batches of kSubmitBatch by the thread itself, in one
  // system call that also takes in what has finished; the kernel then completes requests
  // only when the thread asks (no submission thread, which looks for requests without
  // pause while they keep coming, a core for as long as they do; and no interruption of
  // the thread per finished request). A batch goes at once while the kernel has nothing
  // else in hand, and whatever is queued goes before a wait.
  kAheadBatched = 2,
};

// What fstat gives, from what a status request gave.
void StatFromStatx(const struct statx& from, struct stat& to);

class IoRing {
 public:
  // Requests handed over together by a batched ring.
  static constexpr unsigned kSubmitBatch = 32;

  // A ring with room for `entries` requests at a time, whose kernel workers are bounded to
  // `maxWorkers`. Null when the kernel has no such rings or refuses them (ENOSYS from an
  // old kernel, EPERM from a sandbox or a disabled setting): the caller then reads as
  // usual. Set up through the OS seam.
  static std::unique_ptr<IoRing> Open(unsigned entries, unsigned maxWorkers,
                                      RingMode mode = RingMode::kAhead);

  // Waits for every request still in flight, so that no buffer or name handed to the
  // kernel is written or read after the ring is gone.
  ~IoRing();
  IoRing(const IoRing&) = delete;
  IoRing& operator=(const IoRing&) = delete;

  // Queue one request; false when the submission queue is full. `name` and `buffer` must
  // stay valid until the request's completion has been taken.
  bool QueueOpen(int directoryFd, const char* name, int flags, std::uint64_t tag);
  // Opens like openatBeneath: below `directoryFd`, through no symbolic link, onto no
  // other mount. Only on a ring of one request at a time.
  bool QueueOpenBeneath(int directoryFd, const char* name, int flags, std::uint64_t tag);
  // Reads `length` bytes of `fd` from `offset` (from its start unless told; kAtPosition:
  // from the file's own offset, which moves on as read(2)'s does).
  static constexpr std::uint64_t kAtPosition = ~std::uint64_t{0};
  bool QueueRead(int fd, void* buffer, unsigned length, std::uint64_t tag,
                 std::uint64_t offset = 0);
  // Asks the kernel to bring `length` bytes of `fd` from `offset` into the page cache, as
  // posix_fadvise's WILLNEED does: the request ends once the device's reads have been
  // started, and nothing is copied out.
  bool QueueAdvise(int fd, std::uint64_t offset, unsigned length, std::uint64_t tag);
  // Closes `fd`, which must not be used again (its number may be given out once the
  // request has finished).
  bool QueueClose(int fd, std::uint64_t tag);
  // Looks `path` up below `directoryFd` as openatBeneath does, opening nothing but the
  // path itself (O_PATH): it brings the directories on the way, and the listing of the
  // last one, into memory. The result is a descriptor to close when the name exists.
  bool QueueLookup(int directoryFd, const char* path, std::uint64_t tag);
  // Asks for the status of the open file `fd` into `status`, as fstat does, but for its
  // type and mode, inode, size and device only (the other fields may be out of date).
  bool QueueStatus(int fd, struct statx* status, std::uint64_t tag);
  // Asks for the status of `name` in `directoryFd`, as fstatat does with `flags`.
  bool QueueStatusAt(int directoryFd, const char* name, int flags, struct statx* status,
                     std::uint64_t tag);

  // Hands the queued requests to the kernel.
  void Submit();

  // Takes one finished request, if any; Wait blocks until one has finished, telling the
  // watcher in force while it lasts. False when nothing is in flight (or, for Wait, when
  // waiting fails).
  bool Peek(RingCompletion& completion);
  bool Wait(RingCompletion& completion);

  unsigned InFlight() const { return inFlight_; }

 private:
  IoRing(std::unique_ptr<io_uring> ring, RingMode mode);
  bool Take(RingCompletion& completion, bool wait);
  // Waits for the next completion, telling `watcher` while it lasts.
  bool Watch(RingCompletion& completion, RingWaitWatcher& watcher);
  // Marks a prepared entry with its tag and counts it in flight.
  void Tag(io_uring_sqe* entry, std::uint64_t tag);

  std::unique_ptr<io_uring> ring_;
  RingMode mode_;
  open_how beneathHow_{};  // the open QueueOpenBeneath asks for, until the kernel has read it
  unsigned inFlight_ = 0;  // queued or submitted, completion not yet taken
};

}  // namespace tessik::os
