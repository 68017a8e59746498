#include "platform/dos_find.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/allocation.h"
#include "platform/directory_entries.h"
#include "platform/file_descriptor.h"
#include "platform/os.h"

namespace {

using tessik::os::Current;
using tessik::os::Directory;
using tessik::os::Error;
using tessik::os::FileDescriptor;
using tessik::os::FindResult;
using tessik::os::IsDotOrDotDot;
using tessik::os::Result;

// The first handle number given out; 0 and 1 mean something else to callers of the calls.
constexpr HDIR kFirstHandle = 2;

struct FindSlot {
  int fd = -1;           // the directory being listed; -1 for a free slot
  FileDescriptor owned;  // that directory, when the enumeration opened it itself
  tessik::os::DirectoryEntries entries;
  ULONG attribute = 0;
  bool matchesAll = false;  // the pattern was "*.*"
  // The number the table gave this enumeration when it began (FindTable::begun).
  std::uint64_t begunAs = 0;
  char pattern[CCHMAXPATHCOMP] = {};
};

// Slots live as long as the process and are reused, so an enumeration allocates nothing
// once the deepest level of a walk has been reached.
struct FindTable {
  std::vector<FindSlot> slots;
  std::vector<HDIR> free;
  int open = 0;
  // Enumerations begun so far: an enumeration that ends while this still holds the number it
  // began as saw no other begin while it was open.
  std::uint64_t begun = 0;
  // The slot of the enumeration that ended last, when its listing came whole in one read and
  // no other enumeration began while it was open, kept until the next enumeration begins: a
  // second enumeration of the same directory hands that listing out again instead of reading
  // the directory anew. A listing held open while other directories were listed (a walk
  // went down into them) may have changed since it was read, and is never handed out again.
  HDIR parked = HDIR_CREATE;
  int parkedFd = -1;
};

// Gives the parked slot back to the free list.
void Unpark(FindTable& table) {
  if (table.parked != HDIR_CREATE)
    table.free.push_back(std::exchange(table.parked, HDIR_CREATE));
  table.parkedFd = -1;
}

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
  return slot.fd >= 0 ? &slot : nullptr;
}

// The type bits of an entry that is not hidden: directory, ordinary (0) or system. A file
// counts as ordinary only where its contents are stored; the directory being listed is on
// such a file system (OpenDirectory saw to that), so only an entry whose status was looked
// up anyway (a link, or a type the listing does not give) may have to be asked about.
ULONG TypeAttribute(int directoryFd, const dirent64* entry) {
  const auto storedFile = [&](const struct stat& status) {
    return S_ISREG(status.st_mode) &&
                   !tessik::os::IsGeneratedFileSystemAt(status.st_dev, directoryFd, entry->d_name)
               ? FILE_NORMAL
               : FILE_SYSTEM;
  };
  unsigned char type = entry->d_type;
  struct stat status;
  if (type == DT_UNKNOWN) {
    if (Current().fstatat(directoryFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0)
      return FILE_SYSTEM;
    if (S_ISDIR(status.st_mode))
      return FILE_DIRECTORY;
    if (!S_ISLNK(status.st_mode))
      return storedFile(status);
    type = DT_LNK;
  }
  switch (type) {
    case DT_DIR:
      return FILE_DIRECTORY;
    case DT_REG:
      return FILE_NORMAL;
    case DT_LNK:
      // Only a link that ends at a stored regular file is an ordinary file; a link to a
      // directory is never walked, a dangling link is never opened.
      if (Current().fstatat(directoryFd, entry->d_name, &status, 0) != 0)
        return FILE_SYSTEM;
      return storedFile(status);
    default:
      return FILE_SYSTEM;
  }
}

// fnmatch(3) reads the thread's locale: in a UTF-8 locale (which the toolkit sets up in the
// dialog) "?" would match a character of several bytes, and the two programs would pick
// different files. Names are bytes here, so patterns are matched in the C locale, put in
// force for the thread while an enumeration that matches by pattern reads its entries.
class ByteLocale {
 public:
  ByteLocale() : previous_(uselocale(CLocale())) {}
  ~ByteLocale() { uselocale(previous_); }
  ByteLocale(const ByteLocale&) = delete;
  ByteLocale& operator=(const ByteLocale&) = delete;

 private:
  static locale_t CLocale() {
    // The C locale is built into the C library: making it allocates nothing.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
  }
  locale_t previous_;
};

// Whether the enumeration's names are matched by fnmatch (not "*.*", not empty).
bool UsesPattern(const FindSlot& slot) {
  return !slot.matchesAll && slot.pattern[0] != '\0';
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
FindResult NextEntry(FindSlot& slot, FILEFINDBUF3& buffer) {
  std::optional<ByteLocale> byteLocale;
  if (UsesPattern(slot))
    byteLocale.emplace();
  for (;;) {
    const dirent64* entry = slot.entries.Next();
    if (entry == nullptr) {
      const Error failure = slot.entries.Failure();
      return {failure.Failed() ? ERROR_READ_FAULT : ERROR_NO_MORE_FILES, failure};
    }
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
      attribute |= TypeAttribute(slot.fd, entry);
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
    return {};
  }
}

// How a directory is opened to be listed. O_NONBLOCK as opendir(3) has it: should something
// other than a directory be met, the open must not wait for it.
constexpr int kListFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

// A system call's failure as the enumeration's result: the one place where an errno is
// given its return code.
FindResult Failure(Error error) {
  switch (error.number) {
    case EACCES:
    case EPERM:
      return {ERROR_ACCESS_DENIED, error};
    case EMFILE:
    case ENFILE:
      return {ERROR_TOO_MANY_OPEN_FILES, error};
    case ENOMEM:
      return {ERROR_NOT_ENOUGH_MEMORY, error};
    case ENAMETOOLONG:
      return {ERROR_FILENAME_EXCED_RANGE, error};
    default:
      return {ERROR_PATH_NOT_FOUND, error};
  }
}

// Checks the arguments that every way of beginning an enumeration takes.
FindResult CheckFirstArguments(PCSZ spec, HDIR* handle, void* buffer, ULONG bufferLength,
                               ULONG* count) {
  if (spec == nullptr || handle == nullptr || buffer == nullptr || count == nullptr ||
      *count == 0 || *handle != HDIR_CREATE) {
    return {ERROR_INVALID_PARAMETER};
  }
  if (bufferLength < sizeof(FILEFINDBUF3))
    return {ERROR_BUFFER_OVERFLOW};
  return {};
}

// Fills in a slot whose entries are ready to be read for an enumeration of the directory
// `fd` (which `owned` holds, or which the caller keeps when `owned` is closed) and yields
// its first entry.
FindResult Enumerate(HDIR newHandle, int fd, FileDescriptor owned, std::string_view pattern,
                     HDIR* handle, ULONG attribute, void* buffer, ULONG* count) {
  FindTable& table = Table();
  FindSlot& slot = table.slots[newHandle - kFirstHandle];
  slot.fd = fd;
  slot.owned = std::move(owned);
  slot.attribute = attribute;
  slot.matchesAll = pattern == tessik::kEveryName;
  std::memcpy(slot.pattern, pattern.data(), pattern.size());
  slot.pattern[pattern.size()] = '\0';
  slot.begunAs = ++table.begun;
  ++table.open;

  const FindResult result = NextEntry(slot, *static_cast<FILEFINDBUF3*>(buffer));
  if (!result.Ok()) {
    static_cast<void>(DosFindClose(newHandle));  // the handle was just made: it closes
    return result;
  }
  *handle = newHandle;
  *count = 1;
  return result;
}

// Takes a slot for an enumeration of the directory `fd` (which `owned` holds, or which the
// caller keeps when `owned` is closed), reading it from its present position, and yields
// its first entry.
FindResult Begin(int fd, FileDescriptor owned, std::string_view pattern, HDIR* handle,
                 ULONG attribute, void* buffer, ULONG* count) {
  FindTable& table = Table();
  Unpark(table);
  HDIR newHandle;
  if (table.free.empty() && !tessik::MayAllocate(tessik::AllocationSite::kListing))
    return {ERROR_NOT_ENOUGH_MEMORY};
  try {
    // Room for the handle's return to the free list, so that closing never allocates.
    table.free.reserve(table.slots.size() + 1);
    if (!table.free.empty()) {
      newHandle = table.free.back();
      table.free.pop_back();
    } else {
      table.slots.emplace_back();
      newHandle = kFirstHandle + static_cast<HDIR>(table.slots.size() - 1);
    }
  } catch (const std::bad_alloc&) {
    return {ERROR_NOT_ENOUGH_MEMORY};
  }
  if (!table.slots[newHandle - kFirstHandle].entries.Start(fd)) {
    table.free.push_back(newHandle);
    return {ERROR_NOT_ENOUGH_MEMORY};
  }
  return Enumerate(newHandle, fd, std::move(owned), pattern, handle, attribute, buffer, count);
}

}  // namespace

APIRET DosFindFirst(PCSZ fileSpec, HDIR* handle, ULONG attribute, void* buffer, ULONG bufferLength,
                    ULONG* count, ULONG level) {
  if (const FindResult bad = CheckFirstArguments(fileSpec, handle, buffer, bufferLength, count);
      !bad.Ok()) {
    return bad.code;
  }
  if (level != FIL_STANDARD)
    return ERROR_INVALID_PARAMETER;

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

  Directory opened;
  if (const FindResult failed =
          tessik::os::OpenDirectory(AT_FDCWD, directoryPath, tessik::os::Reach::kByPath, opened);
      !failed.Ok()) {
    return failed.code;
  }
  const int fd = opened.get();
  return Begin(fd, opened.Release(), component, handle, attribute, buffer, count).code;
}

APIRET DosFindNext(HDIR handle, void* buffer, ULONG bufferLength, ULONG* count) {
  return tessik::os::FindNextIn(handle, buffer, bufferLength, count).code;
}

APIRET DosFindClose(HDIR handle) {
  FindSlot* slot = SlotFor(handle);
  if (slot == nullptr)
    return ERROR_INVALID_HANDLE;
  FindTable& table = Table();
  --table.open;
  // A listing that came whole, of a directory the caller keeps open, may serve the
  // directory's next enumeration, unless other directories were listed while it was open.
  if (!slot->owned.IsOpen() && slot->entries.CameWhole() && slot->begunAs == table.begun) {
    Unpark(table);
    table.parked = handle;
    table.parkedFd = std::exchange(slot->fd, -1);
    return NO_ERROR;
  }
  slot->owned.Close();
  slot->fd = -1;
  table.free.push_back(handle);
  return NO_ERROR;
}

namespace tessik::os {

FindResult OpenDirectory(int parentFd, const char* name, Reach reach, Directory& directory) {
  directory.Close();
  int flags = kListFlags;
  if (reach == Reach::kBelowParent)
    flags |= O_NOFOLLOW;
  Result<FileDescriptor> fd = OpenFile(parentFd, name, flags);
  if (!fd.Ok())
    return Failure(fd.error);
  const Result<struct stat> status = StatusOf(fd.value.get());
  if (!status.Ok())
    return Failure(status.error);
  if (IsGeneratedFileSystem(status.value.st_dev, fd.value.get()))
    return {ERROR_NO_MORE_FILES};
  directory = Directory(std::move(fd.value));
  return {};
}

FindResult FindFirstIn(Directory& directory, PCSZ pattern, HDIR* handle, ULONG attribute,
                       void* buffer, ULONG bufferLength, ULONG* count) {
  if (const FindResult bad = CheckFirstArguments(pattern, handle, buffer, bufferLength, count);
      !bad.Ok()) {
    return bad;
  }
  if (!directory.IsOpen())
    return {ERROR_INVALID_HANDLE};
  const std::string_view component(pattern);
  if (component.size() >= CCHMAXPATHCOMP)
    return {ERROR_NO_MORE_FILES};
  if (!directory.Listed()) {
    directory.MarkListed();
    return Begin(directory.get(), FileDescriptor(), component, handle, attribute, buffer, count);
  }
  // The listing the directory's last enumeration read whole, just now, serves again: a
  // directory is read once where it can be, which over a network file system saves a
  // round trip, and keeps the types of entries that a server's cached listing leaves out.
  FindTable& table = Table();
  if (table.parked != HDIR_CREATE && table.parkedFd == directory.get()) {
    const HDIR reused = std::exchange(table.parked, HDIR_CREATE);
    table.parkedFd = -1;
    table.slots[reused - kFirstHandle].entries.Replay();
    return Enumerate(reused, directory.get(), FileDescriptor(), component, handle, attribute,
                     buffer, count);
  }
  Result<FileDescriptor> again = OpenFile(directory.get(), ".", kListFlags | O_NOFOLLOW);
  if (!again.Ok()) {
    // With no descriptor left for a fresh open, the directory's own is read again from its
    // start: on a local disk that lists it as before, where skipping the listing would
    // lose its files without a word.
    if (!again.error.NoDescriptorLeft())
      return Failure(again.error);
    if (Current().seek(directory.get(), 0, SEEK_SET) != 0)
      return Failure(Error::Last());
    return Begin(directory.get(), FileDescriptor(), component, handle, attribute, buffer, count);
  }
  const int fd = again.value.get();
  return Begin(fd, std::move(again.value), component, handle, attribute, buffer, count);
}

FindResult FindNextIn(HDIR handle, void* buffer, ULONG bufferLength, ULONG* count) {
  FindSlot* slot = SlotFor(handle);
  if (slot == nullptr)
    return {ERROR_INVALID_HANDLE};
  if (buffer == nullptr || count == nullptr || *count == 0)
    return {ERROR_INVALID_PARAMETER};
  if (bufferLength < sizeof(FILEFINDBUF3))
    return {ERROR_BUFFER_OVERFLOW};
  const FindResult result = NextEntry(*slot, *static_cast<FILEFINDBUF3*>(buffer));
  *count = result.Ok() ? 1 : 0;
  return result;
}

void ForgetFindSlots() {
  FindTable& table = Table();
  assert(table.open == 0);
  Unpark(table);
  std::vector<FindSlot>().swap(table.slots);
  std::vector<HDIR>().swap(table.free);
}

int OpenFindHandles() {
  return Table().open;
}

}  // namespace tessik::os
