// Why a call to the operating system failed, as a value. The seam's calls (os.h) keep the
// shape of the system calls they stand for, errno and all; every function above them
// returns its failure instead of leaving it in errno for its caller to fetch: errno is read
// once, right after the system call that failed (Error::Last), and travels on as a value.
#pragma once

#include <cerrno>

namespace tessik::os {

// The errno of a system call that failed; 0 for none.
struct Error {
  int number = 0;

  // The errno of the seam call that has just failed, taken before anything else can
  // change it.
  static Error Last() { return Error{errno}; }

  bool Failed() const { return number != 0; }
  // The process or the system has no descriptor left (EMFILE, ENFILE).
  bool NoDescriptorLeft() const { return number == EMFILE || number == ENFILE; }
};

// What a call that can fail gives back: its value, or why it failed. When `error` has
// failed, `value` is in its empty state (a closed descriptor) and means nothing.
template <typename T>
struct Result {
  T value{};
  Error error;

  bool Ok() const { return !error.Failed(); }
};

}  // namespace tessik::os
