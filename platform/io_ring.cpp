#include "platform/io_ring.h"

#include <fcntl.h>
#include <liburing.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cassert>
#include <cerrno>
#include <new>

#include "platform/os.h"

namespace tessik::os {
namespace {

// How long the kernel's submission thread keeps looking for new requests before it sleeps
// (it is woken again by the next submission).
constexpr unsigned kSubmitThreadIdleMs = 50;

// How the ring is set up; a kernel that refuses one asks for the next, down to kPlain.
enum class Setup : int {
  // A kernel thread that takes the requests from the ring spares the search a system call
  // per request.
  kSubmitThread = 0,
  // Finished requests are completed when the one thread that submits asks for them.
  kDeferred = 1,
  kPlain = 2,
};

int SetUp(unsigned entries, io_uring& ring, Setup setup) {
  io_uring_params params{};
  if (setup == Setup::kSubmitThread) {
    params.flags = IORING_SETUP_SQPOLL;
    params.sq_thread_idle = kSubmitThreadIdleMs;
  } else if (setup == Setup::kDeferred) {
    params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  }
  return Current().ringSetup(entries, &ring, &params);
}

struct timespec FromStatx(const statx_timestamp& time) {
  struct timespec converted {};
  converted.tv_sec = time.tv_sec;
  converted.tv_nsec = time.tv_nsec;
  return converted;
}

}  // namespace

void StatFromStatx(const struct statx& from, struct stat& to) {
  to = {};
  to.st_dev = makedev(from.stx_dev_major, from.stx_dev_minor);
  to.st_ino = from.stx_ino;
  to.st_mode = from.stx_mode;
  to.st_nlink = from.stx_nlink;
  to.st_uid = from.stx_uid;
  to.st_gid = from.stx_gid;
  to.st_rdev = makedev(from.stx_rdev_major, from.stx_rdev_minor);
  to.st_size = static_cast<off_t>(from.stx_size);
  to.st_blksize = static_cast<blksize_t>(from.stx_blksize);
  to.st_blocks = static_cast<blkcnt_t>(from.stx_blocks);
  to.st_atim = FromStatx(from.stx_atime);
  to.st_mtim = FromStatx(from.stx_mtime);
  to.st_ctim = FromStatx(from.stx_ctime);
}

RingWaitWatcher*& RingWaitWatcherInForce() {
  static RingWaitWatcher* watcher = nullptr;
  return watcher;
}

std::unique_ptr<IoRing> IoRing::Open(unsigned entries, unsigned maxWorkers, RingMode mode) {
  std::unique_ptr<io_uring> ring;
  try {
    ring = std::make_unique<io_uring>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // The submission thread runs where the process may run: with a single CPU it would only
  // take turns with the search itself. A ring that carries one request at a time submits
  // and waits in one call, and has no use for it; nor has a batched one.
  const Setup first = mode == RingMode::kAheadBatched                 ? Setup::kDeferred
                      : mode == RingMode::kAhead && AllowedCpus() > 1 ? Setup::kSubmitThread
                                                                      : Setup::kPlain;
  if (SetUp(entries, *ring, first) != 0 &&
      (first == Setup::kPlain || SetUp(entries, *ring, Setup::kPlain) != 0)) {
    return nullptr;
  }
  // Bounded and unbounded workers alike; a kernel without the bound keeps its own.
  unsigned workers[2] = {maxWorkers, maxWorkers};
  io_uring_register_iowq_max_workers(ring.get(), workers);
  std::unique_ptr<IoRing> opened(new (std::nothrow) IoRing(std::move(ring), mode));
  if (opened == nullptr)
    io_uring_queue_exit(ring.get());  // never moved: the allocation came first and failed
  return opened;
}

IoRing::IoRing(std::unique_ptr<io_uring> ring, RingMode mode)
    : ring_(std::move(ring)), mode_(mode) {}

IoRing::~IoRing() {
  io_uring_submit(ring_.get());
  RingCompletion ignored;
  while (inFlight_ > 0 && Wait(ignored)) {
  }
  io_uring_queue_exit(ring_.get());
}

namespace {

io_uring_sqe* NextEntry(io_uring* ring) {
  io_uring_sqe* entry = io_uring_get_sqe(ring);
  if (entry == nullptr) {
    // The submission thread may not have taken the earlier entries yet.
    io_uring_submit(ring);
    if ((ring->flags & IORING_SETUP_SQPOLL) != 0)
      io_uring_sqring_wait(ring);
    entry = io_uring_get_sqe(ring);
  }
  return entry;
}

}  // namespace

bool IoRing::QueueOpen(int directoryFd, const char* name, int flags, std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  io_uring_prep_openat(entry, directoryFd, name, flags, 0);
  Tag(entry, tag);
  return true;
}

bool IoRing::QueueOpenBeneath(int directoryFd, const char* name, int flags, std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  // The kernel reads `how` when it takes the request; one request at a time, it is the
  // ring's own until then.
  assert(mode_ == RingMode::kOneAtATime);
  beneathHow_ = open_how{};
  beneathHow_.flags = static_cast<unsigned>(flags);
  beneathHow_.resolve = kResolveBeneath;
  io_uring_prep_openat2(entry, directoryFd, name, &beneathHow_);
  Tag(entry, tag);
  return true;
}

namespace {

// How QueueLookup resolves its path. The kernel copies it when it takes the request, which
// with a submission thread is some time after QueueLookup returns: it lives for the
// program's life.
open_how lookupHow = {
    .flags = O_PATH | O_NOFOLLOW | O_CLOEXEC,
    .mode = 0,
    .resolve = kResolveBeneath,
};

}  // namespace

bool IoRing::QueueClose(int fd, std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  io_uring_prep_close(entry, fd);
  Tag(entry, tag);
  return true;
}

bool IoRing::QueueLookup(int directoryFd, const char* path, std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  io_uring_prep_openat2(entry, directoryFd, path, &lookupHow);
  Tag(entry, tag);
  return true;
}

bool IoRing::QueueStatus(int fd, struct statx* status, std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  // Only what the scan looks at (the device is always given). A FUSE file system answers
  // these from the kernel's copy of the status after a read too, where asking for the
  // access time as well would be a wait for the server for every file.
  io_uring_prep_statx(entry, fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW,
                      STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE, status);
  Tag(entry, tag);
  return true;
}

bool IoRing::QueueStatusAt(int directoryFd, const char* name, int flags, struct statx* status,
                           std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  io_uring_prep_statx(entry, directoryFd, name, flags, STATX_BASIC_STATS, status);
  Tag(entry, tag);
  return true;
}

bool IoRing::QueueRead(int fd, void* buffer, unsigned length, std::uint64_t tag,
                       std::uint64_t offset) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  io_uring_prep_read(entry, fd, buffer, length, offset);
  Tag(entry, tag);
  return true;
}

bool IoRing::QueueAdvise(int fd, std::uint64_t offset, unsigned length, std::uint64_t tag) {
  io_uring_sqe* entry = NextEntry(ring_.get());
  if (entry == nullptr)
    return false;
  io_uring_prep_fadvise(entry, fd, offset, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  Tag(entry, tag);
  return true;
}

void IoRing::Tag(io_uring_sqe* entry, std::uint64_t tag) {
  // Straight to a worker. Otherwise whoever submits (the submission thread) first tries
  // each request without blocking, and for a file not in memory that try already allocates
  // the pages and starts the device's reads: one request after another on one core, which
  // then holds back the whole look-ahead.
  if (mode_ != RingMode::kOneAtATime)
    entry->flags |= IOSQE_ASYNC;
  io_uring_sqe_set_data64(entry, tag);
  ++inFlight_;
}

void IoRing::Submit() {
  if (mode_ != RingMode::kAheadBatched) {
    io_uring_submit(ring_.get());
    return;
  }
  const unsigned queued = io_uring_sq_ready(ring_.get());
  if (queued >= kSubmitBatch || (queued > 0 && queued == inFlight_))
    io_uring_submit_and_get_events(ring_.get());
}

bool IoRing::Take(RingCompletion& completion, bool wait) {
  if (inFlight_ == 0)
    return false;
  // A batched ring may still hold what is waited for.
  if (wait && io_uring_sq_ready(ring_.get()) > 0)
    io_uring_submit(ring_.get());
  io_uring_cqe* done = nullptr;
  int result;
  do {
    result = wait ? io_uring_wait_cqe(ring_.get(), &done) : io_uring_peek_cqe(ring_.get(), &done);
  } while (wait && result == -EINTR);
  if (result != 0 || done == nullptr)
    return false;
  completion.tag = io_uring_cqe_get_data64(done);
  completion.result = done->res;
  io_uring_cqe_seen(ring_.get(), done);
  --inFlight_;
  return true;
}

bool IoRing::Peek(RingCompletion& completion) {
  return Take(completion, false);
}

bool IoRing::Wait(RingCompletion& completion) {
  if (RingWaitWatcher* watcher = RingWaitWatcherInForce(); watcher != nullptr)
    return Watch(completion, *watcher);
  return Take(completion, true);
}

namespace {

std::chrono::nanoseconds Now() {
  timespec now{};
  Current().clockGettime(CLOCK_MONOTONIC, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

bool IoRing::Watch(RingCompletion& completion, RingWaitWatcher& watcher) {
  if (Take(completion, false))
    return true;
  if (inFlight_ == 0)
    return false;
  // A batched ring may still hold what is waited for.
  if (io_uring_sq_ready(ring_.get()) > 0)
    io_uring_submit(ring_.get());
  const std::chrono::nanoseconds start = Now();
  bool told = false;
  for (;;) {
    __kernel_timespec tick{};
    tick.tv_nsec = std::chrono::nanoseconds(RingWaitWatcher::kTick).count();
    io_uring_cqe* done = nullptr;
    const int result = io_uring_wait_cqe_timeout(ring_.get(), &done, &tick);
    if (result == 0 && done != nullptr) {
      completion.tag = io_uring_cqe_get_data64(done);
      completion.result = done->res;
      io_uring_cqe_seen(ring_.get(), done);
      --inFlight_;
      if (told)
        watcher.Answered();
      return true;
    }
    if (result != -ETIME && result != -EINTR) {
      if (told)
        watcher.Answered();
      return false;
    }
    told = true;
    watcher.StillWaiting(std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start));
  }
}

}  // namespace tessik::os
