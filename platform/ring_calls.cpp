#include "platform/ring_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <limits>
#include <new>
#include <optional>

namespace tessik::os {
namespace {

// The calls in force are plain functions: they find the ring of the one ScopedRingCalls
// alive here.
ScopedRingCalls* active = nullptr;

// Requests at a time: one, waited for; the room for a second spares a full queue's
// submission.
constexpr unsigned kEntries = 2;
// Kernel workers for requests that would block: one waits at a time.
constexpr unsigned kWorkers = 2;

// The one request's result: a descriptor, a byte count or 0, or -1 with errno set. With
// `carried` false the ring did not carry it (none in force, one waiting already, or no
// room): the caller makes the plain call.
template <typename Queue>
long Await(Queue queue, bool& carried) {
  carried = false;
  if (active == nullptr || active->busy || active->broken)
    return 0;
  IoRing& ring = active->Ring();
  if (!queue(ring))
    return 0;
  active->busy = true;
  ring.Submit();
  RingCompletion completion;
  const bool done = ring.Wait(completion);
  active->busy = false;
  if (!done) {
    // Waiting failed: the request may still be in flight, and its answer must not be taken
    // for another's. The ring carries nothing more; its end waits for what it holds.
    active->broken = true;
    return 0;
  }
  carried = true;
  if (completion.result < 0) {
    errno = -completion.result;
    return -1;
  }
  return completion.result;
}

int RingOpenat(int directoryFd, const char* path, int flags) {
  bool carried;
  const long result =
      Await([&](IoRing& ring) { return ring.QueueOpen(directoryFd, path, flags, 0); }, carried);
  return carried ? static_cast<int>(result) : active->Under().openat(directoryFd, path, flags);
}

int RingOpenatBeneath(int directoryFd, const char* path, int flags) {
  bool carried;
  const long result = Await(
      [&](IoRing& ring) { return ring.QueueOpenBeneath(directoryFd, path, flags, 0); }, carried);
  return carried ? static_cast<int>(result)
                 : active->Under().openatBeneath(directoryFd, path, flags);
}

ssize_t RingRead(int fd, void* buffer, size_t count) {
  // One request reads at most what its length field holds.
  const auto length = static_cast<unsigned>(
      count < std::numeric_limits<unsigned>::max() ? count : std::numeric_limits<unsigned>::max());
  bool carried;
  const long result = Await(
      [&](IoRing& ring) { return ring.QueueRead(fd, buffer, length, 0, IoRing::kAtPosition); },
      carried);
  return carried ? result : active->Under().read(fd, buffer, count);
}

int RingClose(int fd) {
  bool carried;
  const long result = Await([&](IoRing& ring) { return ring.QueueClose(fd, 0); }, carried);
  return carried ? static_cast<int>(result) : active->Under().close(fd);
}

// fstatat's answer, or nothing when the ring did not carry the request.
std::optional<int> StatusAt(int directoryFd, const char* name, int flags, struct stat* status) {
  struct statx extended {};
  bool carried;
  const long result = Await(
      [&](IoRing& ring) { return ring.QueueStatusAt(directoryFd, name, flags, &extended, 0); },
      carried);
  if (!carried)
    return std::nullopt;
  if (result == 0)
    StatFromStatx(extended, *status);
  return static_cast<int>(result);
}

int RingFstat(int fd, struct stat* status) {
  const std::optional<int> result = StatusAt(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, status);
  return result.has_value() ? *result : active->Under().fstat(fd, status);
}

int RingFstatat(int directoryFd, const char* name, struct stat* status, int flags) {
  const std::optional<int> result = StatusAt(directoryFd, name, flags, status);
  return result.has_value() ? *result : active->Under().fstatat(directoryFd, name, status, flags);
}

}  // namespace

std::unique_ptr<ScopedRingCalls> ScopedRingCalls::Start() {
  if (active != nullptr)
    return nullptr;
  std::unique_ptr<IoRing> ring = IoRing::Open(kEntries, kWorkers, RingMode::kOneAtATime);
  if (ring == nullptr)
    return nullptr;
  std::unique_ptr<ScopedRingCalls> calls(new (std::nothrow) ScopedRingCalls(std::move(ring)));
  return calls;
}

ScopedRingCalls::ScopedRingCalls(std::unique_ptr<IoRing> ring)
    : ring_(std::move(ring)), under_(&Current()), calls_(Current()) {
  // Only what is the system's own is replaced, so that a test's stand-in still answers.
  const Calls& system = SystemCalls();
  const auto replace = [](auto& slot, auto own, auto ring) {
    if (slot == own)
      slot = ring;
  };
  replace(calls_.openat, system.openat, RingOpenat);
  replace(calls_.openatBeneath, system.openatBeneath, RingOpenatBeneath);
  replace(calls_.read, system.read, RingRead);
  replace(calls_.close, system.close, RingClose);
  replace(calls_.fstat, system.fstat, RingFstat);
  replace(calls_.fstatat, system.fstatat, RingFstatat);
  active = this;
  scoped_.emplace(calls_);
}

ScopedRingCalls::~ScopedRingCalls() {
  scoped_.reset();
  active = nullptr;
  // The ring's end waits for a request still in flight (one whose wait failed).
  ring_.reset();
}

}  // namespace tessik::os
