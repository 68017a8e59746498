#include "platform/dos_find.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/os.h"

namespace {

using tessik::os::Current;
using tessik::os::DirStream;

// The first handle number given out; 0 and 1 mean something else to callers of the calls.
constexpr HDIR kFirstHandle = 2;

struct FindSlot {
  DirStream directory;
  ULONG attribute = 0;
  bool matchesAll = false;  // the pattern was "*.*"
  char pattern[CCHMAXPATHCOMP] = {};
};

// Slots live as long as the process and are reused, so an enumeration allocates nothing
// once the deepest level of a walk has been reached.
struct FindTable {
  std::vector<FindSlot> slots;
  std::vector<HDIR> free;
  int open = 0;
};

FindTable& Table() {
  static FindTable table;
  return table;
}

FindSlot* SlotFor(HDIR handle) {
  FindTable& table = Table();
  if (handle < kFirstHandle || handle - kFirstHandle >= table.slots.size()) {
    return nullptr;
  }
  FindSlot& slot = table.slots[handle - kFirstHandle];
  return slot.directory.IsOpen() ? &slot : nullptr;
}

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The type bits of an entry that is not hidden: directory, ordinary (0) or system.
ULONG TypeAttribute(DIR* directory, const dirent* entry) {
  unsigned char type = entry->d_type;
  struct stat status;
  if (type == DT_UNKNOWN) {
    if (Current().fstatat(Current().dirfd(directory), entry->d_name, &status,
                          AT_SYMLINK_NOFOLLOW) != 0) {
      return FILE_SYSTEM;
    }
    if (S_ISDIR(status.st_mode))
      return FILE_DIRECTORY;
    if (S_ISREG(status.st_mode))
      return FILE_NORMAL;
    if (!S_ISLNK(status.st_mode))
      return FILE_SYSTEM;
    type = DT_LNK;
  }
  switch (type) {
    case DT_DIR:
      return FILE_DIRECTORY;
    case DT_REG:
      return FILE_NORMAL;
    case DT_LNK:
      // Only a link that ends at a regular file is an ordinary file; a link to a directory
      // is never walked, a dangling link is never opened.
      if (Current().fstatat(Current().dirfd(directory), entry->d_name, &status, 0) == 0 &&
          S_ISREG(status.st_mode)) {
        return FILE_NORMAL;
      }
      return FILE_SYSTEM;
    default:
      return FILE_SYSTEM;
  }
}

bool NameMatches(const FindSlot& slot, const char* name) {
  if (slot.matchesAll)
    return true;
  if (slot.pattern[0] == '\0')
    return false;
  return fnmatch(slot.pattern, name, 0) == 0;
}

constexpr ULONG kMayHaveBits = FILE_DIRECTORY | FILE_HIDDEN | FILE_SYSTEM;

// Reads entries until one is yielded; fills `buffer` with it.
APIRET NextEntry(FindSlot& slot, FILEFINDBUF3& buffer) {
  for (;;) {
    errno = 0;
    const dirent* entry = Current().readdir(slot.directory.get());
    if (entry == nullptr)
      return ERROR_NO_MORE_FILES;
    const char* name = entry->d_name;
    if (!NameMatches(slot, name))
      continue;
    ULONG attribute = 0;
    if (IsDotOrDotDot(name)) {
      attribute = FILE_DIRECTORY;
    } else {
      if (name[0] == '.') {
        attribute |= FILE_HIDDEN;
        // A hidden entry that the caller does not ask for needs no further look.
        if ((slot.attribute & FILE_HIDDEN) == 0)
          continue;
      }
      attribute |= TypeAttribute(slot.directory.get(), entry);
    }
    if ((attribute & kMayHaveBits & ~slot.attribute) != 0)
      continue;
    const std::size_t length = std::strlen(name);
    if (length >= CCHMAXPATHCOMP)
      continue;
    buffer.oNextEntryOffset = 0;
    buffer.attrFile = attribute;
    buffer.cchName = static_cast<UCHAR>(length);
    std::memcpy(buffer.achName, name, length + 1);
    return NO_ERROR;
  }
}

APIRET FromErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    default:
      return ERROR_PATH_NOT_FOUND;
  }
}

}  // namespace

APIRET DosFindFirst(PCSZ fileSpec, HDIR* handle, ULONG attribute, void* buffer, ULONG bufferLength,
                    ULONG* count, ULONG level) {
  if (fileSpec == nullptr || handle == nullptr || buffer == nullptr || count == nullptr ||
      *count == 0 || level != FIL_STANDARD || *handle != HDIR_CREATE) {
    return ERROR_INVALID_PARAMETER;
  }
  if (bufferLength < sizeof(FILEFINDBUF3))
    return ERROR_BUFFER_OVERFLOW;

  const std::string_view spec(fileSpec);
  const std::size_t slash = spec.rfind('/');
  const std::string_view component =
      slash == std::string_view::npos ? spec : spec.substr(slash + 1);
  // The host has no drive letters: a stem that ends in ":" ('D:', 'dir/x:') names no
  // directory.
  if (component.find(':') != std::string_view::npos)
    return ERROR_PATH_NOT_FOUND;
  if (component.size() >= CCHMAXPATHCOMP)
    return ERROR_NO_MORE_FILES;

  char directoryPath[PATH_MAX];
  std::string_view directory = ".";
  if (slash != std::string_view::npos)
    directory = spec.substr(0, slash == 0 ? 1 : slash);
  if (directory.size() >= sizeof directoryPath)
    return ERROR_FILENAME_EXCED_RANGE;
  std::memcpy(directoryPath, directory.data(), directory.size());
  directoryPath[directory.size()] = '\0';

  DirStream stream(Current().opendir(directoryPath));
  if (!stream.IsOpen())
    return FromErrno(errno);

  FindTable& table = Table();
  HDIR newHandle;
  if (!table.free.empty()) {
    newHandle = table.free.back();
    table.free.pop_back();
  } else {
    table.slots.emplace_back();
    newHandle = kFirstHandle + static_cast<HDIR>(table.slots.size() - 1);
  }
  FindSlot& slot = table.slots[newHandle - kFirstHandle];
  slot.directory = std::move(stream);
  slot.attribute = attribute;
  slot.matchesAll = component == "*.*";
  std::memcpy(slot.pattern, component.data(), component.size());
  slot.pattern[component.size()] = '\0';
  ++table.open;

  const APIRET result = NextEntry(slot, *static_cast<FILEFINDBUF3*>(buffer));
  if (result != NO_ERROR) {
    DosFindClose(newHandle);
    return result;
  }
  *handle = newHandle;
  *count = 1;
  return NO_ERROR;
}

APIRET DosFindNext(HDIR handle, void* buffer, ULONG bufferLength, ULONG* count) {
  FindSlot* slot = SlotFor(handle);
  if (slot == nullptr)
    return ERROR_INVALID_HANDLE;
  if (buffer == nullptr || count == nullptr || *count == 0)
    return ERROR_INVALID_PARAMETER;
  if (bufferLength < sizeof(FILEFINDBUF3))
    return ERROR_BUFFER_OVERFLOW;
  const APIRET result = NextEntry(*slot, *static_cast<FILEFINDBUF3*>(buffer));
  *count = result == NO_ERROR ? 1 : 0;
  return result;
}

APIRET DosFindClose(HDIR handle) {
  FindSlot* slot = SlotFor(handle);
  if (slot == nullptr)
    return ERROR_INVALID_HANDLE;
  slot->directory.Close();
  FindTable& table = Table();
  table.free.push_back(handle);
  --table.open;
  return NO_ERROR;
}

namespace tessik::os {
int OpenFindHandles() {
  return Table().open;
}

int FindDirectoryFd(HDIR handle) {
  const FindSlot* slot = SlotFor(handle);
  return slot == nullptr ? -1 : Current().dirfd(slot->directory.get());
}
}  // namespace tessik::os
