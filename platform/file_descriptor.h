// A file descriptor owned by one object, and the calls that give one or ask about it,
// each returning its failure as a value (os_error.h). Closed state: -1 (default-constructed,
// moved from, or after Close()). Closing goes through the OS seam like every other call.
#pragma once

#include <sys/stat.h>

#include <utility>

#include "platform/os.h"
#include "platform/os_error.h"

namespace tessik::os {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Close();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { Close(); }

  bool IsOpen() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives the descriptor up to a new owner (a directory stream made of it).
  int Release() { return std::exchange(fd_, -1); }
  void Close() {
    if (fd_ >= 0) {
      Current().close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_ = -1;
};

// Opens `path` relative to the directory `directoryFd` (AT_FDCWD: the current one) like
// Current().openat. When that finds no descriptor left and the reclaimer in force gives
// some back, the open is made once more, so that descriptors held only to go faster never
// cost the search a file. A failure is the open's own.
[[nodiscard]] Result<FileDescriptor> OpenFile(int directoryFd, const char* path, int flags);

// The status of the open file `fd` (fstat).
[[nodiscard]] Result<struct stat> StatusOf(int fd);

// An open directory that a walk lists, perhaps more than once, and opens its entries from.
// Closed state: no descriptor (default-constructed, moved from, or after Close()). Its
// first listing reads the descriptor itself; its offset has then moved, and a directory's
// offset cannot be trusted to go back (a network file system may list nothing after a
// rewind), so a later listing reads it again only as a last resort (see FindFirstIn).
class Directory {
 public:
  Directory() = default;
  explicit Directory(FileDescriptor fd) : fd_(std::move(fd)) {}
  Directory(Directory&& other) noexcept
      : fd_(std::move(other.fd_)), listed_(std::exchange(other.listed_, false)) {}
  Directory& operator=(Directory&& other) noexcept {
    if (this != &other) {
      fd_ = std::move(other.fd_);
      listed_ = std::exchange(other.listed_, false);
    }
    return *this;
  }
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  bool IsOpen() const { return fd_.IsOpen(); }
  int get() const { return fd_.get(); }
  // Whether a listing has read the descriptor itself.
  bool Listed() const { return listed_; }
  void MarkListed() { listed_ = true; }
  // Gives the descriptor up to a new owner; the directory is closed then.
  FileDescriptor Release() {
    listed_ = false;
    return std::move(fd_);
  }
  void Close() {
    fd_.Close();
    listed_ = false;
  }

 private:
  FileDescriptor fd_;
  bool listed_ = false;
};

}  // namespace tessik::os
