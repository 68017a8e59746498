// A file descriptor owned by one object. Closed state: -1 (default-constructed, moved from,
// or after Close()). Closing goes through the OS seam like every other call.
#pragma once

#include <utility>

#include "platform/os.h"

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

// A directory stream owned by one object. Closed state: nullptr.
class DirStream {
 public:
  DirStream() = default;
  explicit DirStream(DIR* stream) : stream_(stream) {}
  DirStream(DirStream&& other) noexcept : stream_(std::exchange(other.stream_, nullptr)) {}
  DirStream& operator=(DirStream&& other) noexcept {
    if (this != &other) {
      Close();
      stream_ = std::exchange(other.stream_, nullptr);
    }
    return *this;
  }
  DirStream(const DirStream&) = delete;
  DirStream& operator=(const DirStream&) = delete;
  ~DirStream() { Close(); }

  bool IsOpen() const { return stream_ != nullptr; }
  DIR* get() const { return stream_; }
  void Close() {
    if (stream_ != nullptr) {
      Current().closedir(stream_);
      stream_ = nullptr;
    }
  }

 private:
  DIR* stream_ = nullptr;
};

}  // namespace tessik::os
