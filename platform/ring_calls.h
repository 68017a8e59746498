// The calls of the seam that wait for a file's server (opens, status, reads and closes),
// carried through a submission ring while a search reads a tree served from elsewhere.
// There a server that stops answering holds a plain call in the kernel, where nothing of
// the thread's can run; through the ring the thread waits in the ring instead, telling the
// watcher in force (RingWaitWatcherInForce) every tick, so that the window is still served
// and the wait can be named. A directory's listing has no such form and stays a plain call.
#pragma once

#include <memory>
#include <optional>

#include "platform/io_ring.h"
#include "platform/os.h"

namespace tessik::os {

class ScopedRingCalls {
 public:
  // Puts the ring's calls in force over the calls in force now, for its lifetime. Only
  // the system's own calls are replaced: a stand-in a test has put in force stays. Null
  // when no ring can be had (the calls then stay plain).
  static std::unique_ptr<ScopedRingCalls> Start();

  ~ScopedRingCalls();
  ScopedRingCalls(const ScopedRingCalls&) = delete;
  ScopedRingCalls& operator=(const ScopedRingCalls&) = delete;

  // The calls under the ring's: the plain ones, for a call made while the ring already
  // waits (from the window's events served meanwhile).
  const Calls& Under() const { return *under_; }
  IoRing& Ring() { return *ring_; }
  // Whether the ring waits for a request now.
  bool busy = false;
  // Whether a wait failed: the calls are plain from then on.
  bool broken = false;

 private:
  explicit ScopedRingCalls(std::unique_ptr<IoRing> ring);

  std::unique_ptr<IoRing> ring_;
  const Calls* under_;
  Calls calls_;
  std::optional<ScopedCalls> scoped_;
};

}  // namespace tessik::os
