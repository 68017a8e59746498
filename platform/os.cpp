#include "platform/os.h"

#include <fcntl.h>
#include <unistd.h>

namespace tessik::os {
namespace {

int SystemOpen(const char* path, int flags) {
  return ::open(path, flags);
}

const Calls kSystemCalls = {
    .open = SystemOpen,
    .read = ::read,
    .close = ::close,
    .opendir = ::opendir,
    .readdir = ::readdir,
    .closedir = ::closedir,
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

}  // namespace tessik::os
