// Stand-ins for system calls, put in force with os::ScopedCalls.
#pragma once

#include <cerrno>
#include <cstddef>

#include "platform/os.h"

namespace tessik::testing {

// read(2) that returns at most `limit` bytes a call, fails with EINTR every
// `interruptEvery`-th call, and fails with EIO once `failAfter` bytes have been read.
struct ReadFaults {
  static inline std::size_t limit = 0;  // 0: no limit
  static inline int interruptEvery = 0;
  static inline long failAfter = -1;
  static inline int calls = 0;
  static inline long delivered = 0;

  static void Reset() {
    limit = 0;
    interruptEvery = 0;
    failAfter = -1;
    calls = 0;
    delivered = 0;
  }

  static ssize_t Read(int fd, void* buffer, size_t count) {
    ++calls;
    if (interruptEvery > 0 && calls % interruptEvery == 0) {
      errno = EINTR;
      return -1;
    }
    if (failAfter >= 0 && delivered >= failAfter) {
      errno = EIO;
      return -1;
    }
    if (limit > 0 && count > limit)
      count = limit;
    if (failAfter >= 0 && static_cast<long>(count) > failAfter - delivered) {
      count = static_cast<size_t>(failAfter - delivered);
    }
    const ssize_t got = os::SystemCalls().read(fd, buffer, count);
    if (got > 0)
      delivered += got;
    return got;
  }

  static os::Calls Calls() {
    os::Calls calls = os::SystemCalls();
    calls.read = Read;
    return calls;
  }
};

}  // namespace tessik::testing
