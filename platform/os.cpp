#include "platform/os.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tessik::os {
namespace {

int SystemOpenat(int directoryFd, const char* path, int flags) {
  return ::openat(directoryFd, path, flags);
}

const Calls kSystemCalls = {
    .openat = SystemOpenat,
    .read = ::read,
    .close = ::close,
    .fstat = ::fstat,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
    .dirfd = ::dirfd,
    .fstatat = ::fstatat,
};

const Calls* current = &kSystemCalls;

}  // namespace

const Calls& SystemCalls() {
  return kSystemCalls;
}
const Calls& Current() {
  return *current;
}

ScopedCalls::ScopedCalls(const Calls& calls) : previous_(current) {
  current = &calls;
}
ScopedCalls::~ScopedCalls() {
  current = previous_;
}

void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace tessik::os
