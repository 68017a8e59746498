// Directory enumeration with the OS/2 find calls, over getdents64 (DirectoryEntries).
//
// What an entry's attribute word holds on this host:
//   FILE_DIRECTORY  a directory reached without a symbolic link ("." and ".." included);
//   FILE_HIDDEN     a name that begins with "." (other than "." and "..");
//   FILE_SYSTEM     anything that is neither a regular file nor a directory after links are
//                   followed (FIFO, socket, device, dangling link), every link to a
//                   directory, so a walk never follows one and never opens a device, and a
//                   link to a file on a file system whose files the kernel makes up
//                   (os::IsGeneratedFileSystem);
//   read-only and archived are never set. A link to a regular file is an ordinary file.
// A directory on such a file system is never enumerated at all: its entries are all system
// entries, which no walk wants.
// An entry is yielded when its directory, hidden and system bits are all in the search
// attribute, and its name matches the last component of the file specification: "*.*"
// matches every name, any other text is an fnmatch(3) pattern without flags, matched byte
// for byte whatever the locale, and an empty one matches nothing. Entries come one per call,
// in the order the file system lists them.
// A listing that fails part-way (an I/O error, a lost connection) is not its end: the call
// that meets it returns ERROR_READ_FAULT, and the enumeration has nothing more to give. The
// calls of tessik::os below give the failed system call's errno with the code.
#pragma once

#include <string_view>
#include <utility>

#include "platform/file_descriptor.h"
#include "platform/os2_types.h"
#include "platform/os_error.h"

inline constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;

namespace tessik {
// The last component of a file specification that names every entry of its directory.
inline constexpr std::string_view kEveryName = "*.*";
}  // namespace tessik
inline constexpr ULONG FIL_STANDARD = 1;

inline constexpr ULONG FILE_NORMAL = 0x0000;
inline constexpr ULONG FILE_READONLY = 0x0001;
inline constexpr ULONG FILE_HIDDEN = 0x0002;
inline constexpr ULONG FILE_SYSTEM = 0x0004;
inline constexpr ULONG FILE_DIRECTORY = 0x0010;
inline constexpr ULONG FILE_ARCHIVED = 0x0020;

inline constexpr ULONG CCHMAXPATHCOMP = 256;

struct FILEFINDBUF3 {
  ULONG oNextEntryOffset;  // always 0: one entry per call
  ULONG attrFile;
  UCHAR cchName;
  char achName[CCHMAXPATHCOMP];  // zero-terminated, at most 255 bytes
};

// Begins an enumeration of the entries that `fileSpec` ("dir/pattern") names. *handle must
// be HDIR_CREATE; it receives the new handle on success. *count must be at least 1 and
// receives 1. The first entry goes into `buffer`. Any result but NO_ERROR means that no
// entry was found and no handle is open.
[[nodiscard]] APIRET DosFindFirst(PCSZ fileSpec, HDIR* handle, ULONG attribute, void* buffer,
                                  ULONG bufferLength, ULONG* count, ULONG level);

// The next entry of the enumeration, or ERROR_NO_MORE_FILES when none is left, or
// ERROR_READ_FAULT when reading the rest of the listing failed (os::FindNextIn says why).
[[nodiscard]] APIRET DosFindNext(HDIR handle, void* buffer, ULONG bufferLength, ULONG* count);

// Ends the enumeration and releases its handle.
[[nodiscard]] APIRET DosFindClose(HDIR handle);

namespace tessik::os {

// What a call of the enumeration came to: its return code and, where a system call failed
// on the way, that call's errno (none for NO_ERROR, for ERROR_NO_MORE_FILES and for a
// refused argument or allocation).
struct [[nodiscard]] FindResult {
  APIRET code = NO_ERROR;
  Error error;

  FindResult() = default;
  FindResult(APIRET returned, Error failed = {}) : code(returned), error(failed) {}

  bool Ok() const { return code == NO_ERROR; }
};

// An enumeration's handle, owned: its destructor ends the enumeration (DosFindClose). It
// starts as HDIR_CREATE, and DosFindFirst fills it through Receive().
class FindHandle {
 public:
  FindHandle() = default;
  FindHandle(FindHandle&& other) noexcept : handle_(std::exchange(other.handle_, HDIR_CREATE)) {}
  FindHandle& operator=(FindHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, HDIR_CREATE);
    }
    return *this;
  }
  FindHandle(const FindHandle&) = delete;
  FindHandle& operator=(const FindHandle&) = delete;
  ~FindHandle() { Close(); }

  // Where DosFindFirst writes the new handle; the enumeration must not be open.
  HDIR* Receive() { return &handle_; }
  HDIR get() const { return handle_; }

  void Close() {
    if (handle_ != HDIR_CREATE)
      static_cast<void>(DosFindClose(std::exchange(handle_, HDIR_CREATE)));  // cannot fail
  }

 private:
  HDIR handle_ = HDIR_CREATE;
};

// "." or "..": the two entries every directory lists that a walk never descends into.
inline bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// How a directory to enumerate is reached.
enum class Reach : int {
  kByPath = 0,       // a path as the user typed it, links followed
  kBelowParent = 1,  // a name in an open directory, never through a link
};

// Opens the directory `name` (relative to `parentFd`, AT_FDCWD for the current directory)
// into `directory`. It must be a directory when it is opened, and not one whose files the
// kernel makes up; with kBelowParent it must not be a symbolic link either, so whatever
// took the place of a listed subdirectory (a link out of the tree, a file) is refused. On
// failure `directory` stays closed and the result says why (ERROR_NO_MORE_FILES for a
// directory of made-up files; otherwise the failed call's errno and its code).
FindResult OpenDirectory(int parentFd, const char* name, Reach reach, Directory& directory);

// Begins an enumeration of the open `directory` from its first entry, with `pattern` as the
// last component of the file specification; otherwise as DosFindFirst. The directory stays
// the caller's and must outlive the enumeration; DosFindNext and DosFindClose take the
// handle. Two enumerations of one directory, one after the other, read the very same
// directory: the first reads its descriptor; a later one that comes right after an
// enumeration whose listing came whole in one read, while which no other enumeration began
// (a walk went into no subdirectory between the two: the listing was read just before),
// hands out that listing again; any other reads a fresh open made through the descriptor
// (never through a path, which could have been swapped since), so that nothing depends on
// rewinding a directory; only where no descriptor is left for that open is the directory's
// own read again from its start.
FindResult FindFirstIn(Directory& directory, PCSZ pattern, HDIR* handle, ULONG attribute,
                       void* buffer, ULONG bufferLength, ULONG* count);

// DosFindNext, with the errno of a listing that failed part-way.
FindResult FindNextIn(HDIR handle, void* buffer, ULONG bufferLength, ULONG* count);

// Gives back the memory of the enumerations' slots, which are otherwise kept for the next
// walk; none may be open.
void ForgetFindSlots();

// How many enumerations are open now (for tests: every DosFindFirst that succeeded must be
// matched by a DosFindClose).
int OpenFindHandles();

}  // namespace tessik::os
