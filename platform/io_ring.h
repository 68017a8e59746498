// A kernel submission ring: opens and reads that the kernel carries out on its own workers
// while the thread goes on with other work. None of our code runs on those workers; the
// search stays on its one thread and only collects what they finish.
#pragma once

#include <cstdint>
#include <memory>

struct io_uring;
struct io_uring_sqe;
struct statx;

namespace tessik::os {

// What one finished request reports: the tag it was queued with, and its result (a
// descriptor or a byte count, or a negative errno).
struct RingCompletion {
  std::uint64_t tag = 0;
  int result = 0;
};

// How a ring hands its requests to the kernel.
enum class RingSubmission : int {
  // Each request as soon as it is queued, taken from the ring by the kernel's submission
  // thread where there is more than one CPU. That thread looks for requests without pause
  // while they keep coming: it spares a request's wait for the next batch, at the price of
  // a core for as long as requests keep coming.
  kAtOnce = 0,
  // In batches of kSubmitBatch, by the thread itself in one system call that also takes
  // in what has finished; the kernel then finishes requests only when the thread asks
  // (no submission thread, and no interruption of the thread per finished request). A
  // batch goes at once while the kernel has nothing else in hand, and whatever is queued
  // goes before a Wait.
  kBatched = 1,
};

class IoRing {
 public:
  // Requests handed over together by a batched ring.
  static constexpr unsigned kSubmitBatch = 32;

  // A ring with room for `entries` requests at a time, whose kernel workers are bounded to
  // `maxWorkers`. Null when the kernel has no such rings or refuses them (ENOSYS from an
  // old kernel, EPERM from a sandbox or a disabled setting): the caller then reads as
  // usual. Set up through the OS seam.
  static std::unique_ptr<IoRing> Open(unsigned entries, unsigned maxWorkers,
                                      RingSubmission submission = RingSubmission::kAtOnce);

  // Waits for every request still in flight, so that no buffer or name handed to the
  // kernel is written or read after the ring is gone.
  ~IoRing();
  IoRing(const IoRing&) = delete;
  IoRing& operator=(const IoRing&) = delete;

  // Queue one request; false when the submission queue is full. `name` and `buffer` must
  // stay valid until the request's completion has been taken.
  bool QueueOpen(int directoryFd, const char* name, int flags, std::uint64_t tag);
  // Reads `length` bytes of `fd` from `offset` (from its start unless told).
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
  // Asks for the status of the open file `fd` into `status`, as fstat does.
  bool QueueStatus(int fd, struct statx* status, std::uint64_t tag);

  // Hands the queued requests to the kernel.
  void Submit();

  // Takes one finished request, if any; Wait blocks until one has finished. False when
  // nothing is in flight (or, for Wait, when waiting fails).
  bool Peek(RingCompletion& completion);
  bool Wait(RingCompletion& completion);

  unsigned InFlight() const { return inFlight_; }

 private:
  IoRing(std::unique_ptr<io_uring> ring, RingSubmission submission);
  bool Take(RingCompletion& completion, bool wait);
  // Marks a prepared entry with its tag and counts it in flight.
  void Tag(io_uring_sqe* entry, std::uint64_t tag);

  std::unique_ptr<io_uring> ring_;
  RingSubmission submission_;
  unsigned inFlight_ = 0;  // queued or submitted, completion not yet taken
};

}  // namespace tessik::os
