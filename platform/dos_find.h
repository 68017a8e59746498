// Directory enumeration with the OS/2 find calls, over opendir/readdir.
//
// What an entry's attribute word holds on this host:
//   FILE_DIRECTORY  a directory reached without a symbolic link ("." and ".." included);
//   FILE_HIDDEN     a name that begins with "." (other than "." and "..");
//   FILE_SYSTEM     anything that is neither a regular file nor a directory after links are
//                   followed (FIFO, socket, device, dangling link), and every link to a
//                   directory, so a walk never follows one and never opens a device;
//   read-only and archived are never set. A link to a regular file is an ordinary file.
// An entry is yielded when its directory, hidden and system bits are all in the search
// attribute, and its name matches the last component of the file specification: "*.*"
// matches every name, any other text is an fnmatch(3) pattern without flags, and an empty
// one matches nothing. Entries come one per call, in the order readdir gives them.
#pragma once

#include "platform/os2_types.h"

inline constexpr HDIR HDIR_CREATE = 0xFFFFFFFFu;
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
APIRET DosFindFirst(PCSZ fileSpec, HDIR* handle, ULONG attribute, void* buffer, ULONG bufferLength,
                    ULONG* count, ULONG level);

// The next entry of the enumeration, or ERROR_NO_MORE_FILES when none is left.
APIRET DosFindNext(HDIR handle, void* buffer, ULONG bufferLength, ULONG* count);

// Ends the enumeration and releases its handle.
APIRET DosFindClose(HDIR handle);

namespace tessik::os {
// How many enumerations are open now (for tests: every DosFindFirst that succeeded must be
// matched by a DosFindClose).
int OpenFindHandles();

// The descriptor of the directory an open enumeration lists, so that its files can be
// opened relative to it; -1 for a handle that names none.
int FindDirectoryFd(HDIR handle);
}  // namespace tessik::os
