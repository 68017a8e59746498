/*
 * Opens files and reads their status through Current(), turning a failed call's errno into a
 * returned Error.
 */
#include "platform/file_descriptor.h"

#include <cerrno>

namespace tessik::os {

Result<FileDescriptor> OpenFile(int directoryFd, const char* path, int flags) {
  FileDescriptor fd(Current().openat(directoryFd, path, flags));
  if (fd.IsOpen())
    return {std::move(fd), {}};
  // Taken before the reclaimer runs, since calls made there could overwrite errno.
  const Error error = Error::Last();
  const DescriptorReclaimer reclaimer = DescriptorReclaimerInForce();
  if (!error.NoDescriptorLeft() || reclaimer.function == nullptr ||
      !reclaimer.function(reclaimer.context)) {
    return {FileDescriptor(), error};
  }
  // Tried once more only: a second failure is returned even if descriptors have run out again.
  fd = FileDescriptor(Current().openat(directoryFd, path, flags));
  if (fd.IsOpen())
    return {std::move(fd), {}};
  return {FileDescriptor(), Error::Last()};
}

Result<struct stat> StatusOf(int fd) {
  Result<struct stat> status;
  if (Current().fstat(fd, &status.value) != 0)
    status.error = Error::Last();
  return status;
}

}  // namespace tessik::os
