// The one seam through which the engine reaches the operating system. Every system call
// the walk and the reader make goes through Os(), so that tests can stand in short reads,
// EINTR, EACCES or a file that vanishes between the listing and the open.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace tessik::os {

struct Calls {
  // Opens `path` relative to the directory `directoryFd` (AT_FDCWD: the current one).
  int (*openat)(int directoryFd, const char* path, int flags);
  ssize_t (*read)(int fd, void* buffer, size_t count);
  int (*close)(int fd);
  int (*fstat)(int fd, struct stat* status);
  DIR* (*opendir)(const char* path);
  dirent* (*readdir)(DIR* stream);
  int (*closedir)(DIR* stream);
  int (*dirfd)(DIR* stream);
  int (*fstatat)(int directoryFd, const char* name, struct stat* status, int flags);
};

// The real calls of the C library.
const Calls& SystemCalls();

// The calls in force: the system's unless a ScopedCalls is alive.
const Calls& Current();

// Puts other calls in force for its lifetime (tests only; not nestable across threads).
class ScopedCalls {
 public:
  explicit ScopedCalls(const Calls& calls);
  ~ScopedCalls();
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  const Calls* previous_;
};

// Lifts the soft limit on open files to the hard one. A walk holds one directory open per
// level, so a deep tree needs more than the usual 1,024.
void RaiseOpenFileLimit();

// Lifts the soft limit on open files to the hard one. A walk holds one directory open per
// level, so a deep tree needs more than the usual 1,024.
void RaiseOpenFileLimit();

}  // namespace tessik::os
